#pragma once

#include <cstdint>

#include "core/engine/TaskDependence.h"

namespace sim::logic::memory {

// The plainest line the cache storage can hold (the TLB's page entries): it
// carries no state, is never locked or dirty and has no dependence kind of
// its own. Its one word is read as the line's task type.
struct CacheLineBase {
    std::uint64_t task_type_ = 0;

    CacheLineBase() = default;
    explicit CacheLineBase(std::uint64_t task_type) : task_type_(task_type) {}

    bool locked() const { return false; }
    bool dirty() const { return false; }
    runtime::task_dep_t get_dep_type() const { return runtime::NON_IN_OUT; }
};

}  // namespace sim::logic::memory
