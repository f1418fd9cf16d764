/*
 * Defines the writing end of a port, which owns the bounded queue. write copies a message in and
 * wakes the reading module through the owner's simulator; consume, called by the reader, drops the
 * oldest message and wakes the writer. connect must run before write or consume, both of which
 * assert a peer.
 */
#pragma once

#include <cassert>
#include <utility>

#include "core/engine/OutPort.h"
#include "core/engine/Simulator.h"

namespace sim::engine {

template <typename T>
OutPort<T>::OutPort(Module& owner, std::uint32_t capacity) : capacity_(capacity), owner_(&owner)
{
}

template <typename T>
OutPort<T>::~OutPort()
{
    assert(is_empty());
}

template <typename T>
void OutPort<T>::wake(Module& module) const
{
    owner_->get_simulator().wake_up_module(module);
}

template <typename T>
bool OutPort<T>::write(const T& message)
{
    assert(peer_ != nullptr);
    // A capacity of 0 refuses every write.
    if (queue_.size() >= capacity_) {
        return false;
    }
    queue_.push_back(message);
    wake(peer_->get_owner());
    return true;
}

template <typename T>
void OutPort<T>::consume()
{
    assert(peer_ != nullptr);
    assert(not is_empty());
    queue_.pop_front();
    if (wake_on_consume_) {
        wake(*owner_);
    }
}

template <typename T>
Module& OutPort<T>::get_peer() const
{
    assert(peer_ != nullptr);
    return peer_->get_owner();
}

template <typename T>
void OutPort<T>::connect(InPort<T>& peer)
{
    peer_ = &peer;
    peer.peer_ = this;
    connected_ = true;
}

}  // namespace sim::engine
