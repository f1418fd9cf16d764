/*
 * Gives one fixed answer for all accesses, chosen by the filter flag at construction, and
 * announces that choice on standard output when built.
 */
#include "core/logic/cpu/reuse_predictor/StaticReusePredictor.h"

#include <iostream>

StaticReusePredictor::StaticReusePredictor(uint64_t line_size, bool generate_stats, bool filter)
    : ReusePredictor(line_size, generate_stats), filter(filter)
{
    std::cout << "Using static reuse predictor. Filter is " << (filter ? "active." : "not active.")
              << std::endl;
}

bool StaticReusePredictor::is_cacheable(uint64_t, uint64_t, uint64_t, bool)
{
    return !filter;
}
