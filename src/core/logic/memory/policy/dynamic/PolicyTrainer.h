/*
 * Tunes the SRRIP sets' BRRIP long probability per task type, driven by task start and end
 * signals. Create builds the trainer from configuration, and init_policies must then run once
 * before any signal. A task start initializes its type on first sight and marks the cpu busy. The
 * matching end sums the cpu's four event counters into a cost, files it under the probability
 * applied now, and advances the type's training or test counter, which switches candidates or
 * periods through set_policy. The destructor prints each type's histories and records its best
 * probability.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "core/engine/Config.h"
#include "core/logic/memory/policy/SRRIP.h"
#include "core/logic/memory/policy/dynamic/PolicyTrainerUtils.h"
#include "core/stats/CounterMap.h"
#include "core/stats/Stat.h"
#include "core/utils/Log.h"

namespace sim::logic::memory::policy::dynamic {

namespace trainer {

// Task types the trainer keeps tables for: 0 .. task_types - 1.
inline constexpr std::uint32_t task_types = 100;

// The candidate BRRIP long probabilities, tried in this order.
inline const std::vector<double> candidate_probabilities = {0, 0.02, 0.06, 0.1, 0.5, 0.7, 0.9, 0.96, 0.98, 1};

// Ends the run (status -1) after message on standard error.
[[noreturn]] void fail(const std::string& message);

// A trainer-section value that must lie in [1, 2^32 - 1] (or [0, ...] when
// zero_allowed); fatal otherwise.
std::uint32_t period_value(const engine::Config& section, const std::string& key, bool zero_allowed);

}  // namespace trainer

// Tunes the BRRIP long probability of the cache's SRRIP sets per task type.
// Each type alternates training periods, in which the ten candidates are
// tried one after the other, and test periods, in which the candidate with
// the smallest average task cost is applied. Task costs come from per-cpu
// event counters summed at each task end.
template <typename CacheSet, template <typename> class Cache>
class PolicyTrainer {
public:
    using event_counters_t = std::array<std::uint32_t, 4>;
    using stat_t = stats::CounterMap<unsigned short, unsigned long>;

    // Every per-cpu table is sized to ncpus and every per-type flag to the 100 task types. The
    // four statistics are built with this trainer as their owner.
    PolicyTrainer(Cache<CacheSet>* cache, std::uint16_t ncpus, std::uint32_t test_period_length,
                  std::uint32_t training_period_length_per_policy, std::uint32_t history_length,
                  bool discard_bad_policies, const std::string& sampling_policy)
        : initialized_(trainer::task_types, false),
          cache_(cache),
          test_period_length_(test_period_length),
          training_period_length_per_policy_(training_period_length_per_policy),
          history_length_(history_length),
          discard_bad_policies_(discard_bad_policies),
          cpu_states_(ncpus, 0),
          current_task_types_(ncpus, 0),
          cpu_event_counters_(ncpus, event_counters_t{}),
          candidate_probabilities_(trainer::candidate_probabilities),
          test_periods_(*this, "test_periods"),
          training_periods_(*this, "training_periods"),
          task_instances_per_task_type_(*this, "task_instances_per_task_type"),
          best_policy_per_task_type_(*this, "best_policy_per_task_type"),
          sampling_policy_(sampling_policy)
    {
    }

    PolicyTrainer(const PolicyTrainer&) = delete;
    PolicyTrainer& operator=(const PolicyTrainer&) = delete;

    // Prints the cost histories and records the best probability per type.
    ~PolicyTrainer();

    // Null when the section is invalid or names no trainer section.
    static std::unique_ptr<PolicyTrainer> Create(Cache<CacheSet>* cache, const engine::Config& config,
                                                 const engine::Config& simulator_config);

    void init_policies();
    void signal_task_start(std::uint16_t cpu_id, std::uint32_t task_type);
    void signal_task_end(std::uint16_t cpu_id, std::uint32_t task_type);
    void init(std::uint16_t task_type);
    void set_policy(unsigned short task_type, const double& probability);
    void filter_policies(std::size_t task_type);

    // Owner identity of the trainer's statistics.
    std::string get_name() const { return stats::demangle(typeid(PolicyTrainer).name()); }
    std::uint32_t get_id() const { return 0; }

    // The cost counters of the task running on a cpu, for their writer.
    event_counters_t& get_cpu_event_counters(std::uint16_t cpu_id) { return cpu_event_counters_.at(cpu_id); }

    std::uint32_t get_cpu_state(std::uint16_t cpu_id) const { return cpu_states_.at(cpu_id); }
    // at throws std::out_of_range for a type that has not started yet, and so do the other
    // per-type getters below.
    bool is_in_training(std::uint16_t task_type) const { return in_training_.at(task_type); }
    double get_current_probability(std::uint16_t task_type) const
    {
        return candidate_probabilities_[current_policy_index_.at(task_type)];
    }
    const std::vector<double>& get_used_policies(std::uint16_t task_type) const
    {
        return used_policies_.at(task_type);
    }
    const Counter& get_training_counter(std::uint16_t task_type) const { return training_counters_.at(task_type); }
    const RecordProbability& get_record(std::uint16_t task_type) const { return records_.at(task_type); }
    const stat_t& get_test_periods() const { return test_periods_; }
    const stat_t& get_training_periods() const { return training_periods_; }
    const stat_t& get_task_instances() const { return task_instances_per_task_type_; }

private:
    // A task signal naming a cpu or task type beyond the trainer's tables.
    void check_signal(std::uint16_t cpu_id, std::uint32_t task_type, const char* signal) const;
    // The end of a training period of task_type.
    void end_training_period(std::uint16_t task_type);

    // Set once by init_policies; every signal asserts it.
    bool policies_in_cache_initialized_ = false;
    // One flag per task type 0..99, set by init. The per-type maps below hold entries only for
    // flagged types.
    std::vector<bool> initialized_;
    Cache<CacheSet>* cache_;
    std::uint64_t test_period_length_;
    std::uint64_t training_period_length_per_policy_;
    std::uint64_t history_length_;
    bool discard_bad_policies_;
    // 0 while the cpu runs no task, 1 during a task of a type in training, and 2 during a task of
    // a type in a test period.
    std::vector<std::uint32_t> cpu_states_;
    std::vector<std::uint16_t> current_task_types_;
    // Filled through get_cpu_event_counters while a task runs; signal_task_end sums and zeroes
    // them.
    std::vector<event_counters_t> cpu_event_counters_;
    std::unordered_map<std::uint16_t, RecordProbability> records_;
    // A copy of the candidate list. The indices in current_policy_index_ point into this list, not
    // into used_policies_.
    std::vector<double> candidate_probabilities_;
    // The candidates still kept per type. filter_policies erases from these lists and sets the
    // training counter's limit to the remaining size.
    std::unordered_map<std::uint16_t, std::vector<double>> used_policies_;
    std::unordered_map<std::uint16_t, std::uint64_t> current_policy_index_;
    std::unordered_map<std::uint16_t, Counter> training_counters_;
    std::unordered_map<std::uint16_t, Counter> test_counters_;
    std::unordered_map<std::uint16_t, bool> in_training_;
    stat_t test_periods_;
    stat_t training_periods_;
    stat_t task_instances_per_task_type_;
    stat_t best_policy_per_task_type_;
    std::string sampling_policy_;
};

// Returns null only when there is no trainer key. Any bad trainer setting ends the run instead of
// returning null.
template <typename CacheSet, template <typename> class Cache>
std::unique_ptr<PolicyTrainer<CacheSet, Cache>> PolicyTrainer<CacheSet, Cache>::Create(
    Cache<CacheSet>* cache, const engine::Config& config, const engine::Config& simulator_config)
{
    if (!config.is_valid() || !config.key_exists("Global", "trainer")) {
        return nullptr;
    }
    // Both flags default to false, so each must be set explicitly or the run ends.
    const bool start = simulator_config.get_value_with_default<bool>("forward_task_start_to_cpu", false);
    const bool end = simulator_config.get_value_with_default<bool>("forward_task_end_to_cpu", false);
    if (!(start && end)) {
        trainer::fail("Error: Policy Trainer requires parameters forward_task_start_to_cpu and "
                      "forward_task_end_to_cpu in the global section to be set to 'true'.");
    }
    std::cout << "PT CREATED" << std::endl;
    const std::string sampling_policy =
        engine::Config(simulator_config, "Lumetra").get_value<std::string>("Global", "sampling_policy");
    // The trainer's own section is the section of the simulator configuration named by the cache
    // configuration's trainer value.
    const engine::Config section(simulator_config, config.get_value<std::string>("Global", "trainer"));
    const std::uint64_t ncpus = simulator_config.get_value<std::uint64_t>("Global", "ncpus");
    if (ncpus > std::numeric_limits<std::uint16_t>::max()) {
        trainer::fail("Error: Policy Trainer supports at most 65535 cpus, but ncpus is " + std::to_string(ncpus) +
                      ".");
    }
    // Only the test length may be 0. end_training_period then keeps the type in training, because
    // a test counter with limit 0 would trip the assertion in increment.
    const std::uint32_t test_period_length = trainer::period_value(section, "test_period_length", true);
    const std::uint32_t training_period_length =
        trainer::period_value(section, "training_period_length_per_policy", false);
    const std::uint32_t history_length = trainer::period_value(section, "history_length", false);
    // Any value other than the exact string true, including True or 1, leaves discarding off.
    const bool discard = section.get_value<std::string>("Global", "discard_bad_policies") == "true";
    return std::make_unique<PolicyTrainer>(cache, static_cast<std::uint16_t>(ncpus), test_period_length,
                                           training_period_length, history_length, discard, sampling_policy);
}

template <typename CacheSet, template <typename> class Cache>
PolicyTrainer<CacheSet, Cache>::~PolicyTrainer()
{
    for (const auto& [task_type, record] : records_) {
        const char* separator = "";
        for (const auto& [probability, list] : record.get_lists()) {
            std::cout << separator << probability << ":";
            const char* blank = "";
            for (const std::uint32_t cost : list.values_) {
                std::cout << blank << cost;
                blank = " ";
            }
            separator = ":";
        }
        std::cout << ":" << task_type << "_sampled_records:" << "PolicyTrainer" << ":0" << std::endl;
        best_policy_per_task_type_[task_type] = static_cast<unsigned long>(100 * record.get_min().second);
    }
}

// Applies the first candidate to all task types in every set whose policy is SRRIP. Sets with
// another policy fail the dynamic_cast and are left alone. Must run exactly once, before any task
// signal.
template <typename CacheSet, template <typename> class Cache>
void PolicyTrainer<CacheSet, Cache>::init_policies()
{
    assert(not policies_in_cache_initialized_);
    std::cout << "PolicyTrainer: Initializing policies" << std::endl;
    for (CacheSet& set : cache_->get_sets()) {
        if (auto* srrip = dynamic_cast<SRRIP<CacheSet>*>(set.get_policy())) {
            for (std::uint16_t task_type = 0; task_type < trainer::task_types; ++task_type) {
                srrip->set_brrip_long_probability(task_type, candidate_probabilities_[0]);
            }
        }
    }
    policies_in_cache_initialized_ = true;
}

// Applies one probability to one task type in every SRRIP set of the cache, so all sets share one
// setting per type.
template <typename CacheSet, template <typename> class Cache>
void PolicyTrainer<CacheSet, Cache>::set_policy(unsigned short task_type, const double& probability)
{
    for (CacheSet& set : cache_->get_sets()) {
        if (auto* srrip = dynamic_cast<SRRIP<CacheSet>*>(set.get_policy())) {
            srrip->set_brrip_long_probability(task_type, probability);
        }
    }
}

template <typename CacheSet, template <typename> class Cache>
void PolicyTrainer<CacheSet, Cache>::check_signal(std::uint16_t cpu_id, std::uint32_t task_type,
                                                  const char* signal) const
{
    if (cpu_id >= cpu_states_.size()) {
        trainer::fail(std::string("Error: Policy Trainer got ") + signal + " on cpu " + std::to_string(cpu_id) +
                      ", but ncpus is " + std::to_string(cpu_states_.size()) + ".");
    }
    if (task_type >= trainer::task_types) {
        trainer::fail(std::string("Error: Policy Trainer got ") + signal + " of task type " +
                      std::to_string(task_type) + ", but task types have to be below " +
                      std::to_string(trainer::task_types) + ".");
    }
}

template <typename CacheSet, template <typename> class Cache>
void PolicyTrainer<CacheSet, Cache>::signal_task_start(std::uint16_t cpu_id, std::uint32_t task_type)
{
    assert(policies_in_cache_initialized_);
    // The range check runs before the narrowing cast, so type equals task_type from here on.
    check_signal(cpu_id, task_type, "a task start");
    const auto type = static_cast<std::uint16_t>(task_type);
    if (!initialized_[type]) {
        init(type);
    }
    assert(initialized_[task_type]);
    // The state reflects the period the type is in when the task starts; a period switch during
    // the task does not change it.
    cpu_states_[cpu_id] = in_training_.at(type) ? 1 : 2;
    current_task_types_[cpu_id] = type;
}

template <typename CacheSet, template <typename> class Cache>
void PolicyTrainer<CacheSet, Cache>::init(std::uint16_t task_type)
{
    assert(policies_in_cache_initialized_);
    assert(not initialized_[task_type]);
    used_policies_[task_type] = candidate_probabilities_;
    current_policy_index_[task_type] = 0;
    training_counters_.try_emplace(task_type, training_period_length_per_policy_);
    test_counters_.try_emplace(task_type, test_period_length_);
    in_training_[task_type] = true;
    initialized_[task_type] = true;
    // Training starts at candidate 0 with index 0, matching what init_policies already applied.
    set_policy(task_type, candidate_probabilities_[0]);
}

template <typename CacheSet, template <typename> class Cache>
void PolicyTrainer<CacheSet, Cache>::signal_task_end(std::uint16_t cpu_id, std::uint32_t task_type)
{
    assert(policies_in_cache_initialized_);
    check_signal(cpu_id, task_type, "a task end");
    const auto type = static_cast<std::uint16_t>(task_type);
    // A task end must match the type its cpu last started.
    assert(current_task_types_[cpu_id] == task_type);
    assert(initialized_[task_type]);
    task_instances_per_task_type_[type] += 1;
    // A type's history is created at its first end and holds up to history_length_ costs per
    // probability.
    records_.try_emplace(type, history_length_);
    assert(records_.find(task_type) != records_.end());

    // The cost is filed under the probability applied now, so costs from test periods also extend
    // the chosen candidate's history.
    const double probability = candidate_probabilities_[current_policy_index_.at(type)];
    event_counters_t& counters = cpu_event_counters_[cpu_id];
    // The four counters are summed in 32 bits and then cleared for the cpu's next task.
    std::uint32_t cost = 0;
    for (const std::uint32_t count : counters) {
        cost += count;
    }
    records_.at(type).add(probability, cost);
    counters.fill(0);

    training_counters_.at(type).increment(1);
    cpu_states_[cpu_id] = 0;
    // A training end may switch candidates and leaves the test counter untouched.
    if (in_training_.at(type)) {
        end_training_period(type);
        return;
    }
    Counter& test_counter = test_counters_.at(type);
    test_counter.increment(1);
    // After test_period_length_ ends of the type, training restarts from candidate 0 and the
    // finished test period is counted.
    if (test_counter.reached_limit_) {
        test_counter.reached_limit_ = false;
        current_policy_index_[type] = 0;
        in_training_[type] = true;
        test_periods_[type] += 1;
        set_policy(type, candidate_probabilities_[0]);
    }
}

// Acts only when the training counter has flagged the end of a candidate's period. Clearing the
// flag first keeps the next end from acting again.
template <typename CacheSet, template <typename> class Cache>
void PolicyTrainer<CacheSet, Cache>::end_training_period(std::uint16_t task_type)
{
    Counter& training_counter = training_counters_.at(task_type);
    if (!training_counter.reached_limit_) {
        return;
    }
    training_counter.reached_limit_ = false;
    std::uint64_t& index = current_policy_index_.at(task_type);
    // With ten candidates, index 9 becomes 10 after the last one, which ends the round. Any lower
    // index just applies the next candidate.
    ++index;
    if (index < candidate_probabilities_.size()) {
        set_policy(task_type, candidate_probabilities_[index]);
        return;
    }
    // Without test periods, the round restarts at candidate 0 at once and is counted as a training
    // period.
    if (test_period_length_ == 0) {
        index = 0;
        training_periods_[task_type] += 1;
        set_policy(task_type, candidate_probabilities_[0]);
    } else {
        in_training_[task_type] = false;
        // The best probability is the one with the smallest average cost over all histories,
        // including those filled during earlier test periods.
        const double best = records_.at(task_type).get_min().second;
        std::cout << "TEST tt=" << task_type << " prob=" << best << std::endl;
        // best is one of the map's keys, each taken from candidate_probabilities_, so an exact
        // double comparison finds it and index stays in range.
        index = static_cast<std::uint64_t>(
            std::find(candidate_probabilities_.begin(), candidate_probabilities_.end(), best) -
            candidate_probabilities_.begin());
        training_periods_[task_type] += 1;
        set_policy(task_type, best);
    }
    // Filtering runs only at the end of a full round, after the index has already been moved.
    if (discard_bad_policies_) {
        filter_policies(task_type);
    }
}

// Drops from used_policies_ every candidate whose average cost exceeds twice the smallest average
// plus 2. With a minimum of 10 the cut is 22, so an average of 23 is dropped and 22 is kept.
template <typename CacheSet, template <typename> class Cache>
void PolicyTrainer<CacheSet, Cache>::filter_policies(std::size_t task_type)
{
    // Types out of range or not yet initialized have no tables to filter and are ignored.
    if (task_type >= trainer::task_types || !initialized_[task_type]) {
        return;
    }
    const auto type = static_cast<std::uint16_t>(task_type);
    const RecordProbability& record = records_.at(type);
    const std::uint32_t minimum = record.get_min().first;
    std::vector<double>& used = used_policies_.at(type);
    std::cout << "Before filter, there are " << used.size() << " policies for tt=" << task_type
              << " Min quality is " << minimum << std::endl;
    for (const auto& [probability, list] : record.get_lists()) {
        const std::uint64_t average = list.average();
        // Empty histories are never dropped. The candidate giving the minimum always passes, since
        // its average is at most 2 * min + 2, so the assertion below holds.
        if (list.values_.empty() || average <= 2 * std::uint64_t{minimum} + 2) {
            continue;
        }
        const auto found = std::find(used.begin(), used.end(), probability);
        if (found != used.end()) {
            used.erase(found);
            std::cout << "Removing policy " << probability << " (" << average << ") for task_type=" << task_type
                      << std::endl;
        }
    }
    assert(used_policies_.at(task_type).size() != 0);
    // The training counter has just wrapped to 0 with a step of 1 and its flag was cleared, so the
    // preconditions of set_limit hold.
    training_counters_.at(type).set_limit(used.size());
}

}  // namespace sim::logic::memory::policy::dynamic
