#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/TaskDependence.h"
#include "core/logic/memory/CacheSet.h"
#include "core/logic/memory/policy/Policy-impl.h"
#include "support/TempDir.h"

namespace sim::test {

// A line with the coherence line's states and tests: locked while
// ALLOCATED, dirty while DIRTY.
struct StateLine {
    enum state_t : std::uint32_t { INVALID = 0, VALID = 1, DIRTY = 2, ALLOCATED = 3 };

    StateLine() = default;
    StateLine(state_t state, runtime::task_dep_t dep_type = runtime::NON_IN_OUT, unsigned long task_type = 0)
        : state_(state), dep_type_(dep_type), task_type_(task_type)
    {
    }

    bool locked() const { return state_ == ALLOCATED; }
    bool dirty() const { return state_ == DIRTY; }
    runtime::task_dep_t get_dep_type() const { return dep_type_; }

    state_t state_ = INVALID;
    runtime::task_dep_t dep_type_ = runtime::NON_IN_OUT;
    std::uint64_t task_type_ = 0;
};

using StateSet = logic::memory::CacheSet<std::uint64_t, StateLine>;
using StatePolicy = logic::memory::policy::Policy<StateSet>;

// A configuration holding key = value pairs under label Global.
inline engine::Config policy_config(const std::vector<std::pair<std::string, std::string>>& keys)
{
    engine::Config config;
    for (const auto& [key, value] : keys) {
        std::istringstream values(value);
        std::string word;
        while (values >> word) {
            config.add_value(word, key, "Global");
        }
    }
    return config;
}

// A set of ways with the policy the configuration names.
class PolicySet {
public:
    PolicySet(std::uint32_t ways, const engine::Config& config) : set_(ways)
    {
        set_.reset_policy(StatePolicy::Create(&set_, ways, config));
    }

    StateSet& set() { return set_; }
    StatePolicy& policy() { return *set_.get_policy(); }

    void insert(std::uint64_t tag, runtime::task_dep_t kind = runtime::NON_IN_OUT, std::uint64_t task_type = 0)
    {
        ASSERT_TRUE(set_.insert(tag, StateLine(StateLine::VALID, kind, task_type)));
    }
    void set_state(std::uint64_t tag, StateLine::state_t state)
    {
        ASSERT_NE(set_.find(tag), set_.end());
        set_.find(tag)->second.state_ = state;
    }
    std::uint64_t victim(bool clean_only = false) { return policy().inspect_evict(clean_only)->first; }
    // Evicts the victim from policy and set, as the cache does.
    std::uint64_t evict(bool clean_only = false)
    {
        const std::uint64_t tag = policy().evict(clean_only).first;
        set_.free_entry(tag);
        return tag;
    }
    std::size_t way_of(std::uint64_t tag) { return policy().get_storage().find(tag); }

private:
    StateSet set_;
};

// A configuration read from a temporary file, so that it counts as valid.
inline engine::Config config_from_text(const std::string& text)
{
    const TempFile file(text);
    return engine::Config(file.path());
}

}  // namespace sim::test
