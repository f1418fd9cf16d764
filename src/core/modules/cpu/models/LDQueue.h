#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>

#include "core/engine/types.h"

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
    using waiting_t = std::deque<std::pair<std::uint32_t, rob_entry_t*>>;
    // An address is present only while its queue is not empty.
    std::unordered_map<engine::addr_t, waiting_t> pending_;
};

}  // namespace sim::cpu::timing_models
