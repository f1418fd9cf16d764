/*
 * Names the sampling policies and counter distributions and maps their configuration strings to
 * enum values; lookups are by exact, case-sensitive key.
 */
#pragma once

#include <string>
#include <unordered_map>

namespace sim::utils::instrumentation {

// When hardware counters are sampled.
enum class sampling_policy_t : unsigned {
    PERIODIC = 0,
    PER_TASK = 1,
    DISABLED = 2,
};

// How sampled counters are attributed.
enum class counter_distribution_t : unsigned {
    // These values start at 1, unlike sampling_policy_t.
    PER_MODULE = 1,
    PER_TASK = 2,
};

inline const std::unordered_map<std::string, sampling_policy_t> sampling_modes = {
    {"PERIODIC", sampling_policy_t::PERIODIC},
    {"PER_TASK", sampling_policy_t::PER_TASK},
    {"DISABLED", sampling_policy_t::DISABLED},
};

inline const std::unordered_map<std::string, counter_distribution_t> distribution_modes = {
    {"PER_MODULE", counter_distribution_t::PER_MODULE},
    {"PER_TASK", counter_distribution_t::PER_TASK},
};

}  // namespace sim::utils::instrumentation
