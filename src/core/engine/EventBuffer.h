#pragma once

#include <cassert>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <utility>

namespace sim::engine {

// Bounded producer-consumer queue of owned items (instructions on their way
// to a cpu model). Producers push while there is room; a consumer that finds
// the buffer empty asks for a refill once.
template <typename T>
class EventBuffer {
public:
    using refill_t = std::function<void(EventBuffer<T>&)>;

    EventBuffer(refill_t refill, std::uint64_t capacity) : refill_(std::move(refill)), capacity_(capacity) {}
    EventBuffer(const EventBuffer&) = delete;
    EventBuffer& operator=(const EventBuffer&) = delete;
    // Items left over are reported, then released.
    ~EventBuffer()
    {
        if (!items_.empty()) {
            std::cerr << "Error: EventBuffer not empty, " << items_.size() << " elements remaining" << std::endl;
        }
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::uint64_t get_capacity() const { return capacity_; }
    bool full() const { return items_.size() >= capacity_; }

    // Appends the item when there is room and returns true; on a full buffer
    // returns false and the item stays with the caller.
    bool push(T&& item)
    {
        if (full()) {
            return false;
        }
        items_.push_back(std::move(item));
        return true;
    }

    // The next item; the consumer takes it by moving it out, then pops.
    T& front()
    {
        assert(!items_.empty());
        return items_.front();
    }
    void pop()
    {
        assert(!items_.empty());
        items_.pop_front();
    }

    // Asks the producer to add items.
    void refill()
    {
        assert(refill_ && "an event buffer needs a refill callable before it is consumed");
        refill_(*this);
    }

private:
    refill_t refill_;
    std::uint64_t capacity_;
    std::deque<T> items_;
};

}  // namespace sim::engine
