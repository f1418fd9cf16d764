/*
 * Assigns a replacement-policy name to each set of one cache by set dueling. Create reads the
 * Global section of the config, requires at least two policies, one training-set list per policy,
 * a default among them and a known reward comparator, and splits the set numbers into training
 * sets mapped to their policy and a sorted list of follower sets. get_set_policy then answers a
 * follower with the currently active policy and a training set with its own. Each policy has a
 * signed monitor starting at 0, and a reward calculator scores an access by its request and
 * outcome.
 */
#pragma once

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine/Config.h"
#include "core/logic/coherence/single/CacheAccessOutcome.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/utils/Log.h"
#include "core/utils/NonCopyable.h"

namespace sim::logic::memory::policy {

namespace set_dueling {

// Parses one training-set number: leading blanks skipped, the number ends at
// the first character that is not a digit, a leading minus negates modulo
// 2^64. Fatal (status 1) when no digit starts the number or it overflows.
std::uint64_t parse_training_set(const std::string& piece, const std::string& policy);

// Ends the run with status 1 after message.
[[noreturn]] void fail(const std::string& message);

}  // namespace set_dueling

// Chooses the replacement policy of each set of one cache. With set dueling
// enabled, training sets are dedicated to one of the competing policies and
// follower sets take the currently active policy; disabled, the cache gives
// every set its default policy.
template <typename CacheSet, template <typename> class Cache>
class SetDueling : private utils::NonCopyable {
public:
    using set_dueling_monitors_t = std::unordered_map<std::string, std::int64_t>;
    using training_map_t = std::unordered_map<std::uint64_t, std::string>;

    // The reward of one access event for a policy's monitor.
    struct EventRewardCalculator {
        using function_t =
            std::function<std::int64_t(coherence::single::req_op_t, coherence::single::cache_access_outcome_t)>;

        // Used when set dueling is disabled, and selectable by the name "dummy".
        static std::int64_t dummy(coherence::single::req_op_t, coherence::single::cache_access_outcome_t)
        {
            return 0;
        }

        // Scores -1 for a miss and 0 otherwise, whatever the request kind.
        static std::int64_t less_misses(coherence::single::req_op_t,
                                        coherence::single::cache_access_outcome_t outcome)
        {
            return outcome == coherence::single::cache_access_outcome_t::MISS ? -1 : 0;
        }
    };

    // The reward calculators by comparator name.
    inline static const std::unordered_map<std::string, typename EventRewardCalculator::function_t>
        event_reward_calculators_ = {
            {"dummy", &EventRewardCalculator::dummy},
            {"less-misses", &EventRewardCalculator::less_misses},
    };

    // Takes the tables Create has validated; both current_best_ and current_active_ start at the
    // default policy's monitor.
    SetDueling(bool enabled, Cache<CacheSet>* cache, std::size_t num_sets, std::uint64_t update_interval,
               set_dueling_monitors_t sdms, std::string default_policy, training_map_t set_num_to_policy,
               std::vector<std::uint64_t> follower_sets,
               typename EventRewardCalculator::function_t event_reward_calculator)
        : enabled_(enabled),
          cache_(cache),
          update_interval_(update_interval),
          update_countdown_(update_interval),
          sdms_(std::move(sdms)),
          set_num_to_policy_(std::move(set_num_to_policy)),
          follower_sets_(std::move(follower_sets)),
          event_reward_calculator_(std::move(event_reward_calculator))
    {
        (void)num_sets;
        assert(cache != nullptr);
        // These iterators point into sdms_, so an insertion that rehashes it would invalidate
        // them. Disabled, sdms_ and default_policy are empty and both are end(); print_status,
        // which dereferences them, runs only when enabled.
        current_best_ = sdms_.find(default_policy);
        current_active_ = current_best_;
        if (enabled_) {
            print_status();
        }
    }

    virtual ~SetDueling() = default;

    static std::unique_ptr<SetDueling> Create(Cache<CacheSet>* cache, std::size_t num_sets,
                                              const engine::Config& config);

    // The policy section of a set; asked only while enabled.
    std::string get_set_policy(std::size_t set) const
    {
        // follower_sets_ stays ascending because Create only erases from an ascending list, which
        // binary_search needs.
        if (std::binary_search(follower_sets_.begin(), follower_sets_.end(), set)) {
            return current_active_->first;
        }
        // A set that is neither a follower nor a training set makes at() throw std::out_of_range.
        const auto it = sdms_.find(set_num_to_policy_.at(set));
        assert(it != sdms_.end());
        return it->first;
    }

    const typename EventRewardCalculator::function_t& get_event_reward_calculator() const
    {
        return event_reward_calculator_;
    }
    const std::vector<std::uint64_t>& get_follower_sets() const { return follower_sets_; }
    const set_dueling_monitors_t& get_monitors() const { return sdms_; }

    bool enabled_;

private:
    void print_status() const;

    Cache<CacheSet>* cache_;
    std::uint64_t update_interval_;
    std::uint64_t update_countdown_;
    set_dueling_monitors_t sdms_;
    typename set_dueling_monitors_t::iterator current_best_;
    typename set_dueling_monitors_t::iterator current_active_;
    training_map_t set_num_to_policy_;
    std::vector<std::uint64_t> follower_sets_;
    typename EventRewardCalculator::function_t event_reward_calculator_;
    engine::Config config_;
};

template <typename CacheSet, template <typename> class Cache>
std::unique_ptr<SetDueling<CacheSet, Cache>> SetDueling<CacheSet, Cache>::Create(Cache<CacheSet>* cache,
                                                                                  std::size_t num_sets,
                                                                                  const engine::Config& config)
{
    // An invalid config leaves set dueling disabled; the enable flag is read outside the Global
    // section, every other key inside it.
    bool enabled = false;
    if (config.is_valid()) {
        enabled = config.get_value_with_default<bool>("set-dueling-enabled", false);
    }
    // Holds num_sets zeros; only the enabled path replaces them with 0..num_sets-1, so a disabled
    // object keeps the zeros.
    std::vector<std::uint64_t> followers(num_sets, 0);
    set_dueling_monitors_t monitors;
    std::string default_policy;
    training_map_t training;
    std::uint64_t update_interval = 0;
    // The disabled path keeps these: no monitors, an empty default and the dummy reward.
    typename EventRewardCalculator::function_t reward = event_reward_calculators_.at("dummy");

    if (enabled) {
        update_interval = config.get_value<std::uint64_t>("Global", "set-dueling-update-interval");
        const auto policies = config.get_values<std::string>("Global", "set-dueling-policies");
        const auto training_lists = config.get_values<std::string>("Global", "set-dueling-training-sets");
        if (policies.size() < 2) {
            set_dueling::fail("At least 2 policies should be specified for parameter 'set-dueling-policies' "
                              "when Set Dueling is enabled.");
        }
        if (training_lists.size() != policies.size()) {
            set_dueling::fail("Number of set dueling policies has to be the same as the number of training "
                              "set sequences.");
        }
        std::cout << "Follower sets" << std::endl;
        // Every set starts as a follower in ascending order; each training set is then erased from
        // this list.
        for (std::size_t set = 0; set < num_sets; ++set) {
            followers[set] = set;
            std::cout << set << " " << std::endl;
        }
        for (std::size_t i = 0; i < policies.size(); ++i) {
            monitors.emplace(policies[i], 0);
            std::cout << "training sets " << training_lists[i] << std::endl;
            std::istringstream pieces(training_lists[i]);
            std::string piece;
            // Each comma-separated piece is one set number; an empty piece, as in "1,,2", fails in
            // parse_training_set.
            while (std::getline(pieces, piece, ',')) {
                const std::uint64_t n = set_dueling::parse_training_set(piece, policies[i]);
                std::cout << "training set " << n << std::endl;
                // The mapping is recorded before the check; emplace leaves an existing number's
                // first policy in place, and the check below ends the run anyway.
                training.emplace(n, policies[i]);
                // A number missing from followers was either taken already or is not below
                // num_sets, and both give the same message: with 4 sets and lists "0,1" and "1",
                // the second policy's 1 is not found, and neither is a listed 5.
                const auto follower = std::lower_bound(followers.begin(), followers.end(), n);
                if (follower == followers.end() || *follower != n) {
                    std::ostringstream message;
                    message << "Set number " << n << " is being specified as training set for the policy "
                            << policies[i] << " but has already been specified as training set for another policy.";
                    set_dueling::fail(message.str());
                }
                followers.erase(follower);
            }
        }
        followers.shrink_to_fit();
        default_policy = config.get_value<std::string>("Global", "default-policy");
        // The default must be one of the dueling policies, since the constructor points both
        // iterators at its monitor.
        if (monitors.count(default_policy) == 0) {
            set_dueling::fail("Default policy does not belong to the list of Set Dueling policies.");
        }
        // The comparator picks the reward calculator by name, "dummy" or "less-misses".
        const std::string comparator = config.get_value<std::string>("Global", "set-dueling-policy-comparator");
        const auto found = event_reward_calculators_.find(comparator);
        if (found == event_reward_calculators_.end()) {
            set_dueling::fail(comparator + " is not a valid Set Dueling Policy Comparator");
        }
        reward = found->second;
    }
    return std::make_unique<SetDueling>(enabled, cache, num_sets, update_interval, std::move(monitors),
                                        default_policy, std::move(training), std::move(followers),
                                        std::move(reward));
}

template <typename CacheSet, template <typename> class Cache>
void SetDueling<CacheSet, Cache>::print_status() const
{
    // Dumps the whole state to std::cout; when built by Create it runs only after the default
    // policy was checked, so both iterators dereference a real monitor.
    std::cout << "---- Initialization of SetDueling ----" << std::endl;
    std::cout << "enabled " << enabled_ << std::endl;
    std::cout << "cache   " << static_cast<const void*>(cache_) << std::endl;
    std::cout << "update_interval " << update_interval_ << std::endl;
    std::cout << "sdms" << std::endl;
    for (const auto& [name, value] : sdms_) {
        std::cout << '\t' << name << " " << value << std::endl;
    }
    std::cout << "current best " << current_best_->first << " " << current_best_->second << std::endl;
    std::cout << "current_active " << current_active_->first << " " << current_active_->second << std::endl;
    std::cout << "set_num_to_policy" << std::endl;
    for (const auto& [set, name] : set_num_to_policy_) {
        std::cout << '\t' << set << " " << name << std::endl;
    }
    std::cout << "follower sets" << std::endl;
    for (const std::uint64_t set : follower_sets_) {
        std::cout << '\t' << set << std::endl;
    }
    std::cout << "=======================================" << std::endl;
}

}  // namespace sim::logic::memory::policy
