/*
 * Keeps, for each request address, a list of waiting reorder-buffer entries with their sizes.
 * insert appends to the address's list, and retrieve removes the first entry of matching size,
 * dropping the address once its list is empty. print_status logs the whole map.
 */
#include "core/modules/cpu/models/LDQueue.h"

#include <cassert>
#include <ios>

#include "core/modules/cpu/models/ROB_entry_t.h"
#include "core/utils/Log.h"

namespace sim::cpu::timing_models {

bool LDQueue::insert(engine::addr_t address, unsigned size, rob_entry_t* entry)
{
    // try_emplace builds a new list only when the address is absent, giving it the shared node
    // pool so every list draws from that pool.
    const auto [it, added] = pending_.try_emplace(address, waiting_nodes_);
    waiting_t& q = it->second;
    if (!added) {
        assert(not q.empty());
    }
    q.emplace_back(size, entry);
    return true;
}

rob_entry_t* LDQueue::retrieve(engine::addr_t address, unsigned size)
{
    const auto it = pending_.find(address);
    if (it == pending_.end()) {
        utils::InfoLog() << "LDQueue::retrieve: cannot find READ Requests for address " << std::hex
                         << address;
        return nullptr;
    }
    waiting_t& q = it->second;
    for (auto pair = q.begin(); pair != q.end(); ++pair) {
        // The scan starts at the front, so of two waits with the same address and size, the older
        // one is returned first.
        if (pair->first == size) {
            rob_entry_t* entry = pair->second;
            q.erase(pair);
            if (q.empty()) {
                pending_.erase(it);
            }
            return entry;
        }
    }
    utils::ErrorLog() << "LDQueue::retrieve: cannot find Request for address " << std::hex
                      << address << std::dec << " and size " << size;
    return nullptr;
}

void LDQueue::print_status() const
{
    utils::InfoLog() << " - LDQueue elements: " << pending_.size();
    for (const auto& [address, q] : pending_) {
        utils::InfoLog() << " + Addr " << std::hex << address;
        for (const auto& [size, entry] : q) {
            utils::InfoLog() << "   - Size " << size << " req " << entry->to_string();
        }
    }
}

}  // namespace sim::cpu::timing_models
