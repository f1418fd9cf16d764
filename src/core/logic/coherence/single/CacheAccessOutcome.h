#pragma once

#include <cstdint>

namespace sim::logic::coherence::single {

// Outcome of one cache access, as seen by set dueling's reward functions.
enum class cache_access_outcome_t : std::uint32_t {
    HIT = 0,
    MISS = 1,
};

}  // namespace sim::logic::coherence::single
