#pragma once

#include <cassert>
#include <cstdint>
#include <deque>

#include "core/logic/coherence/single/Messages.h"
#include "core/utils/PooledAllocator.h"

namespace sim::cpu::timing_models {

// First-in, first-out queue of the requests a reorder buffer produced and
// that have not left the core yet. It has no capacity of its own; a
// reference to a queued request stays valid until that request is popped.
class OutputBuffer {
public:
    using Request = logic::coherence::single::Request;

    OutputBuffer() = default;
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    // Warns on standard output about requests still queued.
    ~OutputBuffer();

    // Appends a copy; the stored copy is reached through back().
    void push(const Request& request) { requests_.push_back(request); }
    // The three accessors require a non-empty buffer; a caller that breaks
    // this stops at an assertion instead of reading or freeing nothing.
    Request& back()
    {
        assert(not requests_.empty());
        return requests_.back();
    }
    Request& front()
    {
        assert(not requests_.empty());
        return requests_.front();
    }
    const Request& front() const
    {
        assert(not requests_.empty());
        return requests_.front();
    }
    void pop()
    {
        assert(not requests_.empty());
        requests_.pop_front();
    }

    std::uint64_t size() const { return requests_.size(); }
    bool empty() const { return requests_.empty(); }

private:
    // Every request passes through: the blocks the front frees are reused
    // by the back.
    std::deque<Request, utils::BlockPoolAllocator<Request>> requests_;
};

}  // namespace sim::cpu::timing_models
