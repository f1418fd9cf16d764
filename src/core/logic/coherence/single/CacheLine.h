#pragma once

#include <cstdint>

#include "core/engine/TaskDependence.h"

namespace sim::logic::coherence::single {

// Payload of one line of the coherence controller's main and victim caches.
// The storage and its replacement policies read it through locked(), dirty()
// and get_dep_type(); SRRIP also reads task_type_ directly.
struct CacheLine {
    enum state_t : std::uint32_t {
        INVALID = 0,     // no line: the spare ways of a set
        VALID = 1,       // clean line
        DIRTY = 2,       // modified line, written back when it leaves
        ALLOCATED = 3,   // reserved for an outstanding miss; never a victim
        PREFETCHED = 4,  // filled by a prefetch and not yet used by a demand access
    };

    state_t state_ = INVALID;
    // Dependence and task type of the request that reserved the line; marking
    // a line (mark_line and friends) changes only state_.
    runtime::task_dep_t dep_type_ = runtime::NONE;
    std::uint64_t task_type_ = 0;

    CacheLine() = default;
    CacheLine(state_t state, runtime::task_dep_t dep_type, std::uint64_t task_type)
        : state_(state), dep_type_(dep_type), task_type_(task_type)
    {
    }

    bool locked() const { return state_ == ALLOCATED; }
    bool dirty() const { return state_ == DIRTY; }
    runtime::task_dep_t get_dep_type() const { return dep_type_; }
};

}  // namespace sim::logic::coherence::single
