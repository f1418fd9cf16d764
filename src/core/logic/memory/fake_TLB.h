#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine/Config.h"
#include "core/logic/memory/Cache.h"
#include "core/logic/memory/CacheLineBase.h"
#include "core/logic/memory/CacheSet.h"
#include "core/stats/Counter.h"

namespace sim::engine {
class Simulator;
}

namespace sim::logic::memory {

// Timing-only TLB of one cache module: it remembers which pages were used
// recently (an LRU set-associative cache of page numbers) and tells whether a
// request's page was present. No address is translated.
class fake_TLB {
public:
    using page_cache_t = Cache<CacheSet<unsigned long, CacheLineBase>>;

    // Keys tlb_page_size (default 4096), tlb_size (4096 entries) and
    // tlb_associativity (4 ways) of the cache module's configuration.
    fake_TLB(engine::Simulator& simulator, const engine::Config& config);
    ~fake_TLB();
    fake_TLB(const fake_TLB&) = delete;
    fake_TLB& operator=(const fake_TLB&) = delete;

    // True when address's page was present; a missing page is brought in.
    bool inspect(unsigned long address);

    // Owner identity of the two counters.
    std::string get_name() const { return "TLB"; }
    std::uint32_t get_id() const { return 0; }

    std::uint64_t get_page_size() const { return page_size_; }
    std::uint64_t get_hits() const { return hits_.get_total(); }
    std::uint64_t get_misses() const { return misses_.get_total(); }
    const page_cache_t& get_page_cache() const { return *page_cache_; }

private:
    // A value of key, or fallback when absent; 0 is a configuration error.
    static std::uint64_t read_positive(const engine::Config& config, const std::string& key,
                                       std::uint64_t fallback);

    std::unique_ptr<page_cache_t> page_cache_;
    std::uint64_t page_size_;
    // log2 of page_size_ when it is a power of two (the page number is then a
    // shift, not a division); -1 otherwise.
    int page_shift_;
    stats::Counter hits_;
    stats::Counter misses_;
};

}  // namespace sim::logic::memory
