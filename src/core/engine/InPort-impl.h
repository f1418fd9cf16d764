/*
 * Defines InPort's reading operations; the port holds no queue, so read copies the oldest message
 * from its OutPort's queue and then consumes it there.
 */
#pragma once

#include <cassert>

#include "core/engine/InPort.h"
#include "core/engine/OutPort.h"

namespace sim::engine {

template <typename T>
bool InPort<T>::read(T& out)
{
    assert(peer_ != nullptr);
    if (peer_->is_empty()) {
        return false;
    }
    out = peer_->front();
    peer_->consume();  // wakes the writer
    return true;
}

template <typename T>
bool InPort<T>::is_empty() const
{
    return peer_ == nullptr || peer_->is_empty();
}

}  // namespace sim::engine
