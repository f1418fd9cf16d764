/*
 * Keeps the table of misses in flight, keyed by line address, and limits it to the configured
 * capacity. lookup_entry and allocate_entry both mask the address down to its line. An entry must
 * be emptied of waiting requests before remove_entry or clear_entries destroys it.
 */
#include "core/logic/memory/MSHR.h"

#include <cassert>
#include <ios>
#include <tuple>

#include "core/utils/Log.h"

namespace sim::logic::memory {

MSHR::entry_t::~entry_t()
{
    // Every path that destroys an entry must first drain its waiting requests.
    assert(list_.empty());
}

MSHR::MSHR(const engine::Config& config, std::uint64_t line_size)
    : size_(config.get_value<std::uint64_t>("size")), line_mask_(-line_size)
{
}

MSHR::~MSHR() = default;

MSHR::entry_t* MSHR::lookup_entry(const engine::addr_t& addr)
{
    if (data_.empty()) {
        return nullptr;  // no miss in flight: no hashing
    }
    const auto found = data_.find(addr & line_mask_);
    return found == data_.end() ? nullptr : &found->second;
}

MSHR::entry_t* MSHR::allocate_entry(const engine::addr_t& addr, const Request& request)
{
    // Allocation is refused once the entry count reaches the capacity.
    if (data_.size() >= size_) {
        return nullptr;
    }
    const engine::addr_t line_addr = addr & line_mask_;
    assert(data_.find(line_addr) == data_.end());
    const auto inserted = data_.emplace(std::piecewise_construct, std::forward_as_tuple(line_addr),
                                        std::forward_as_tuple(line_addr, request, subentry_pool_));
    return &inserted.first->second;
}

void MSHR::remove_entry(entry_t& entry)
{
    assert(entry.list_.empty() == true);
    const auto it = data_.find(entry.tag_);
    assert(it != data_.end());
    assert(&it->second == &entry);
    const auto removed = data_.erase(entry.tag_);
    assert(removed > 0);
}

void MSHR::clear_entries()
{
    for (auto& [tag, entry] : data_) {
        // Lists are emptied first, so each entry's destructor assertion holds during
        // data_.clear().
        entry.list_.clear();
    }
    data_.clear();
}

void MSHR::print_status() const
{
    utils::InfoLog() << " - MSHR has " << data_.size() << " entries of a limit of " << size_;
    for (const auto& [tag, entry] : data_) {
        utils::InfoLog() << "TAG 0x" << std::hex << tag;
    }
}

}  // namespace sim::logic::memory
