/*
 * Tells whether an address's page is cached. Each page number lives as a line of a set-associative
 * page cache with LRU sets, and a miss brings the page in. Each inspect call bumps exactly one of
 * two counters.
 */
#include "core/logic/memory/fake_TLB.h"

#include <bit>

#include "core/engine/Simulator.h"
#include "core/utils/Log.h"

namespace sim::logic::memory {

std::uint64_t fake_TLB::read_positive(const engine::Config& config, const std::string& key,
                                      std::uint64_t fallback)
{
    // A configuration without a Global label, or without the key, quietly takes the default.
    if (!config.label_exists("Global") || !config.key_exists(key)) {
        return fallback;
    }
    const auto value = config.get_value<std::uint64_t>(key);
    if (value == 0) {
        utils::ErrorLog() << "[ERROR] TLB " << key << " must be at least 1.";
        utils::ErrorLog() << "[ERROR] At configuration from section " << config.get_name();
        utils::fatal_exit(-1);
    }
    return value;
}

// page_size_ is declared before page_shift_, so page_shift_ can read it here. For example, 4096
// gives a shift of 12, while 3000 gives -1 and division.
fake_TLB::fake_TLB(engine::Simulator& simulator, const engine::Config& config)
    : page_size_(read_positive(config, "tlb_page_size", 4096)),
      page_shift_(std::has_single_bit(page_size_) ? std::countr_zero(page_size_) : -1),
      hits_(*this, "TLB hits"),
      misses_(*this, "TLB mises")
{
    const std::uint64_t entries = read_positive(config, "tlb_size", 4096);
    const std::uint64_t ways = read_positive(config, "tlb_associativity", 4);
    // An invalid policy configuration: every set gets the default LRU.
    page_cache_ = std::make_unique<page_cache_t>(simulator, entries, ways, 1, false, engine::Config());
}

fake_TLB::~fake_TLB()
{
    // The page cache goes first; the counters then print misses, then hits.
    page_cache_.reset();
}

bool fake_TLB::inspect(unsigned long address)
{
    // With 4096-byte pages, address 0x3456 falls in page 3.
    const unsigned long page = page_shift_ >= 0 ? address >> page_shift_ : address / page_size_;
    if (page_cache_->access(page, true) != nullptr) {
        hits_++;
        return true;
    }
    // Frees room in the page's set so that the insert below has a free way.
    if (page_cache_->is_full(page)) {
        page_cache_->evict(page, false);
    }
    page_cache_->insert(page, CacheLineBase());
    misses_++;
    return false;
}

}  // namespace sim::logic::memory
