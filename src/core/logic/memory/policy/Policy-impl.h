#pragma once

// The policy factory: builds the policy a set configuration names. Include
// this header (it brings every policy) wherever policies are created.

#include <cassert>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/Config.h"
#include "core/engine/TaskDependence.h"
#include "core/logic/memory/policy/LRU.h"
#include "core/logic/memory/policy/NRU.h"
#include "core/logic/memory/policy/Policy.h"
#include "core/logic/memory/policy/Random.h"
#include "core/logic/memory/policy/SRRIP.h"
#include "core/logic/memory/policy/TDAKE.h"
#include "core/logic/memory/policy/TreePLRU.h"
#include "core/utils/Log.h"

namespace sim::logic::memory::policy {

namespace factory {

// A dependence-kind name of a TDAKE key; an unknown name is fatal (status 1).
inline runtime::task_dep_t dependence_kind(const engine::Config& config, const std::string& key)
{
    const std::string name = config.get_value<std::string>("Global", key);
    const auto found = runtime::string_to_task_dep.find(name);
    if (found == runtime::string_to_task_dep.end()) {
        std::cerr << "[ERROR] Unknown dependence type " << name << " for TDAKE parameter " << key << "."
                  << std::endl;
        utils::fatal_exit(1);
    }
    return found->second;
}

inline hit_promotion_policy_t hit_promotion_policy(const engine::Config& config)
{
    const std::string name = config.get_value<std::string>("Global", "hit_promotion_policy");
    const auto found = string_to_hpp.find(name);
    if (found == string_to_hpp.end()) {
        std::cerr << "[ERROR] Unknown SRRIP hit_promotion_policy " << name
                  << ". It has to be HIT_PRIORITY or FREQUENCY_PRIORITY." << std::endl;
        utils::fatal_exit(1);
    }
    return found->second;
}

// The SRRIP parameters in the order the keys are read.
inline SRRIP_Parameters srrip_parameters(std::uint32_t ways, const engine::Config& config)
{
    SRRIP_Parameters params(ways);
    params.seed_given_ = config.key_exists("Global", "rnd_seed");
    if (params.seed_given_) {
        params.rnd_seed_ = config.get_value<float>("Global", "rnd_seed");
        // The seed becomes an unsigned 64-bit integer: anything else has no
        // such value.
        if (!std::isfinite(params.rnd_seed_) || params.rnd_seed_ < 0.0F || params.rnd_seed_ >= 18446744073709551616.0F) {
            std::cerr << "[ERROR] SRRIP rnd_seed is set to " << config.get_value<std::string>("Global", "rnd_seed")
                      << ". It has to be a finite number in [0, 2^64)." << std::endl;
            utils::fatal_exit(1);
        }
    }
    params.brrip_long_probabilities_ =
        std::make_shared<brrip_probability_table_t>(SRRIP_Parameters::init_brrip_probs(config));
    params.insert_policies_ = std::make_shared<const insert_policy_table_t>(SRRIP_Parameters::init_IPs(config));
    params.hit_promotion_policy_ = hit_promotion_policy(config);
    params.rrpv_width_ = static_cast<std::uint8_t>(config.get_value<std::uint32_t>("Global", "rrpv_width"));
    return params;
}

}  // namespace factory

// What the policies of sets built from equal configurations can share: the
// parameters read from the configuration once, for the first such set. A
// cache keeps one per set configuration while it builds its sets.
class SharedPolicyParameters {
public:
    // The SRRIP parameters of config, read (and checked) on the first call.
    const SRRIP_Parameters& srrip(std::uint32_t ways, const engine::Config& config)
    {
        if (!srrip_) {
            srrip_.emplace(factory::srrip_parameters(ways, config));
        }
        assert(srrip_->size_ == ways);
        return *srrip_;
    }

private:
    std::optional<SRRIP_Parameters> srrip_;
};

// The policy that the configuration's "type" names. Parameters that shared
// already holds, read for an equal configuration, are reused as they are.
template <typename CacheSet>
std::unique_ptr<Policy<CacheSet>> create_policy(CacheSet* set, std::uint32_t ways, const engine::Config& config,
                                                SharedPolicyParameters& shared)
{
    assert(ways >= 1);
    const std::string type = config.get_value<std::string>("Global", "type");
    const Parameters params(ways);
    if (type == "LRU") {
        return std::make_unique<LRU<CacheSet>>(set, params);
    }
    if (type == "NRU") {
        return std::make_unique<NRU<CacheSet>>(set, params);
    }
    if (type == "TreePLRU") {
        return std::make_unique<TreePLRU<CacheSet>>(set, params);
    }
    if (type == "Random") {
        return std::make_unique<Random<CacheSet>>(set, params);
    }
    if (type == "SRRIP") {
        return std::make_unique<SRRIP<CacheSet>>(set, shared.srrip(ways, config));
    }
    if (type == "TDAKE") {
        const runtime::task_dep_t insert_on_LRU = factory::dependence_kind(config, "insert_on_LRU");
        const runtime::task_dep_t evict_type = factory::dependence_kind(config, "evict_type");
        const runtime::task_dep_t keep_type = factory::dependence_kind(config, "keep_type");
        return std::make_unique<TDAKE<CacheSet>>(set, TDAKE_Parameters(ways, keep_type, evict_type, insert_on_LRU));
    }
    std::cerr << "Unknown cache replacement policy type " << type << std::endl;
    utils::fatal_exit(1);
}

template <typename CacheSet>
std::unique_ptr<Policy<CacheSet>> Policy<CacheSet>::Create(CacheSet* set, std::uint32_t ways,
                                                           const engine::Config& config)
{
    SharedPolicyParameters unshared;
    return create_policy(set, ways, config, unshared);
}

}  // namespace sim::logic::memory::policy
