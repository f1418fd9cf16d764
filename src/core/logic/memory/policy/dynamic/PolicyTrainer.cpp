/*
 * Defines the trainer's fatal-error helper and the range check for its period parameters.
 */
#include "core/logic/memory/policy/dynamic/PolicyTrainer.h"

namespace sim::logic::memory::policy::dynamic::trainer {

void fail(const std::string& message)
{
    std::cerr << message << std::endl;
    utils::fatal_exit(-1);
}

std::uint32_t period_value(const engine::Config& section, const std::string& key, bool zero_allowed)
{
    const std::uint64_t value = section.get_value<std::uint64_t>("Global", key);
    const std::uint64_t lowest = zero_allowed ? 0 : 1;
    // The upper bound keeps the later narrowing to 32 bits exact: 4294967295 is accepted and
    // 4294967296 is rejected. With zero_allowed the lower test can never fail.
    if (value < lowest || value > std::numeric_limits<std::uint32_t>::max()) {
        fail("Error: Policy Trainer parameter " + key + " is " + std::to_string(value) + ", but it has to be in [" +
             std::to_string(lowest) + ", 4294967295].");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace sim::logic::memory::policy::dynamic::trainer
