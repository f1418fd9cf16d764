#pragma once

#include <cstdint>

#include "core/engine/TaskDependence.h"

// The line type of the cache scenarios: one bit of payload that a scenario
// gives a line and reads back from an evicted line. Never locked, never
// dirty, always of dependence kind NON_IN_OUT and task type 0.
struct CacheLineTest {
    CacheLineTest() = default;
    explicit CacheLineTest(bool value) : value_(value) {}

    bool locked() const { return false; }
    bool dirty() const { return false; }
    sim::runtime::task_dep_t get_dep_type() const { return sim::runtime::NON_IN_OUT; }

    std::uint64_t task_type_ = 0;
    bool value_ = false;
};
