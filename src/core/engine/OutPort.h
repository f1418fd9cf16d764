#pragma once

#include <cstdint>

#include "core/engine/Module.h"
#include "core/engine/RingQueue.h"

namespace sim::engine {

template <typename T>
class InPort;

// Writing end of a port: a bounded first-in-first-out queue of message
// copies. A write wakes the reading module; a consumed message wakes the
// writer, so a writer blocked on a full queue runs again.
template <typename T>
class OutPort {
public:
    OutPort(Module& owner, std::uint32_t capacity);
    // A copy takes the capacity, the queued messages, both ends and the flags.
    OutPort(const OutPort&) = default;
    OutPort& operator=(const OutPort&) = default;
    // The queue must be empty: owners consume every message first.
    virtual ~OutPort();

    // False, with nothing changed, when the queue is full; otherwise the
    // queue holds a copy of message.
    bool write(const T& message);
    // Removes the oldest message.
    void consume();
    bool is_empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    // The oldest queued message.
    const T& front() const { return queue_.front(); }
    // The module that reads from this port.
    Module& get_peer() const;
    Module& get_owner() const { return *owner_; }
    std::uint32_t get_capacity() const { return capacity_; }
    void set_capacity(std::uint32_t capacity) { capacity_ = capacity; }
    bool is_connected() const { return connected_; }

    // Joins this port to its reading end.
    void connect(InPort<T>& peer);

private:
    void wake(Module& module) const;

    std::uint32_t capacity_;
    RingQueue<T> queue_;
    InPort<T>* peer_ = nullptr;
    Module* owner_;
    bool connected_ = false;
    bool wake_on_consume_ = true;
};

}  // namespace sim::engine

#include "core/engine/InPort.h"
#include "core/engine/OutPort-impl.h"
