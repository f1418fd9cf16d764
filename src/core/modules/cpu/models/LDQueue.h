#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

#include "core/engine/types.h"
#include "core/utils/PooledAllocator.h"

namespace sim::cpu::timing_models {

struct rob_entry_t;

// Which reorder-buffer entry waits for which request in flight: by request
// address, then by byte count, oldest first. The entries are not owned.
class LDQueue {
public:
    // Records that entry waits for a request of address and size; true.
    bool insert(engine::addr_t address, unsigned size, rob_entry_t* entry);
    // Takes out the oldest entry waiting for exactly (address, size); null,
    // with a log line, when there is none.
    rob_entry_t* retrieve(engine::addr_t address, unsigned size);
    bool empty() const { return pending_.empty(); }
    // The queue's contents as level-1 log lines.
    void print_status() const;

private:
    using waiting_entry_t = std::pair<std::uint32_t, rob_entry_t*>;
    // Every load passes through here: the waiting lists share one pool of
    // nodes and the map has its own, so a queue in steady use allocates
    // nothing.
    using waiting_t = std::list<waiting_entry_t, utils::PooledAllocator<waiting_entry_t>>;
    using pending_t = std::unordered_map<engine::addr_t, waiting_t, std::hash<engine::addr_t>,
                                         std::equal_to<engine::addr_t>,
                                         utils::PooledAllocator<std::pair<const engine::addr_t, waiting_t>>>;

    utils::PooledAllocator<waiting_entry_t> waiting_nodes_;
    // An address is present only while its queue is not empty.
    pending_t pending_;
};

}  // namespace sim::cpu::timing_models
