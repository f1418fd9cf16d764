/*
 * Keeps one set configuration per policy name. It also fills a set configuration with
 * per-benchmark SRRIP probabilities drawn from the global configuration.
 */
#include "core/logic/memory/policy/Policy.h"

#include <iostream>
#include <vector>

namespace sim::logic::memory::policy {

bool PolicyConfigRegister::add(std::string name, const engine::Config& config)
{
    // emplace never overwrites, so a second add under a known name returns false and keeps the
    // first configuration.
    return configs_.emplace(std::move(name), config).second;
}

engine::Config PolicyConfigRegister::get(std::string name) const
{
    const auto found = configs_.find(name);
    if (found == configs_.end()) {
        utils::ErrorLog() << "Policy " << name << " not registered in PolicyConfigRegister";
        utils::fatal_exit(1);
    }
    return found->second;
}

void inject_per_benchmark_config(engine::Config& set_config, const engine::Config& global_config,
                                 std::uint64_t cache_bytes)
{
    // A set configuration cut from a missing section has no label at all.
    if (!set_config.label_exists("Global") || !set_config.key_exists("Global", "inject-per-benchmark-config") ||
        set_config.get_value<std::string>("Global", "inject-per-benchmark-config") != "true") {
        return;
    }
    if (!global_config.is_valid()) {
        std::cerr << "Global configuration is not valid" << std::endl;
        return;
    }
    // A configuration without a type goes on. Only an explicit non-SRRIP type stops here.
    if (set_config.key_exists("Global", "type") && set_config.get_value<std::string>("Global", "type") != "SRRIP") {
        return;
    }
    if (!global_config.label_exists("Global") || !global_config.key_exists("Global", "benchmark")) {
        std::cerr << "Benchmark is not specified in the configuration file." << std::endl;
        return;
    }
    // For example, benchmark "fft" selects section "SRRIP_fft". A missing section makes the
    // configuration invalid, and the function returns silently.
    const engine::Config benchmark(global_config,
                                   "SRRIP_" + global_config.get_value<std::string>("Global", "benchmark"));
    if (!benchmark.is_valid()) {
        return;
    }
    static const std::vector<std::string> keys = {"IN_prob", "OUT_prob", "INOUT_prob", "NON_IN_OUT_prob"};
    for (const std::string& name : keys) {
        // For example, with 32768 cache bytes it reads "32768_IN_prob". Every value read is then
        // appended under the plain key "IN_prob".
        const std::string key = std::to_string(cache_bytes) + "_" + name;
        for (const float value : benchmark.get_values<float>("Global", key)) {
            set_config.add_value(value, name, "Global");
        }
    }
}

}  // namespace sim::logic::memory::policy
