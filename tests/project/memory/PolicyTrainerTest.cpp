/*
 * Tests the policy trainer that the cache configuration attaches to a cache of SRRIP sets. Task
 * start and end signals per cpu, with event counters set in between as the task's cost, drive the
 * trainer through the candidate BRRIP long probabilities of each task type. An optional test
 * period then applies the cheapest candidate. Further tests cover filtering of costly candidates,
 * the output on destruction, the history and counter helpers, and the settings and signals that
 * end the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/CacheRig.h"
#include "support/SinkCapture.h"

namespace {

using sim::test::CacheRig;
using sim::test::StateCache;
using sim::test::StateSet;
namespace dynamic = sim::logic::memory::policy::dynamic;
using Trainer = StateCache::trainer_t;

// By default there is no test period, two tasks per candidate, a history of four costs, no
// discarding and two cpus. Clearing forward_end produces a configuration that the trainer rejects.
struct TrainerSettings {
    std::string test_period = "0";
    std::string training_period = "2";
    std::string history = "4";
    std::string discard = "false";
    std::string ncpus = "2";
    std::string forward_end = "forward_task_end_to_cpu = true\n";
};

// DL1Cache names S as its default SRRIP policy and PT as its trainer; the trainer's parameters
// come from the settings.
std::string trainer_config(const TrainerSettings& s)
{
    return "forward_task_start_to_cpu = true\n" + s.forward_end + "ncpus = " + s.ncpus +
           "\n"
           "[DL1Cache]\ndefault-policy = S\ntrainer = PT\n"
           "[S]\ntype = SRRIP\ninsert_policy = BIMODAL\nhit_promotion_policy = HIT_PRIORITY\nrrpv_width = 2\n"
           "[PT]\ntest_period_length = " +
           s.test_period + "\ntraining_period_length_per_policy = " + s.training_period +
           "\nhistory_length = " + s.history + "\ndiscard_bad_policies = " + s.discard + "\n";
}

// A cache of four SRRIP sets with a trainer, and its stdout while built.
class TrainerRig {
public:
    // The trainer prints while the cache is being built, so stdout is captured around
    // construction.
    explicit TrainerRig(const TrainerSettings& settings) : rig_(trainer_config(settings))
    {
        ::testing::internal::CaptureStdout();
        cache_ = rig_.make_cache(16, 4, 64);
        setup_output_ = ::testing::internal::GetCapturedStdout();
    }

    Trainer& trainer() { return *cache_->get_policy_trainer(); }
    StateCache& cache() { return *cache_; }
    const std::string& setup_output() const { return setup_output_; }

    // One task of type t on cpu 0 with the given cost; returns its stdout.
    std::string task(std::uint32_t type, std::uint32_t cost = 0)
    {
        ::testing::internal::CaptureStdout();
        trainer().signal_task_start(0, type);
        // The cost is split over the first and fourth counters. Cost 5 gives {2, 0, 0, 3}, and
        // cost 0 gives all zeros.
        trainer().get_cpu_event_counters(0) = {cost / 2, 0, 0, cost - cost / 2};
        trainer().signal_task_end(0, type);
        return ::testing::internal::GetCapturedStdout();
    }

    // The BRRIP long probability of task type t in every list of every set.
    void expect_probability(std::uint16_t type, double probability)
    {
        for (StateSet& set : cache_->get_sets()) {
            auto& srrip = dynamic_cast<sim::logic::memory::policy::SRRIP<StateSet>&>(*set.get_policy());
            for (const auto& [kind, list] : srrip.get_brrip_long_probabilities()) {
                ASSERT_GT(list.size(), type);
                EXPECT_EQ(list[type], static_cast<float>(probability)) << "kind " << kind;
            }
        }
    }

    void destroy() { cache_.reset(); }

private:
    CacheRig rig_;
    std::unique_ptr<StateCache> cache_;
    std::string setup_output_;
};

TEST(PolicyTrainerTest, CreationPreparesEverySRRIPSet)
{
    TrainerRig rig{TrainerSettings{}};
    EXPECT_NE(rig.setup_output().find("PT CREATED\n"), std::string::npos);
    EXPECT_NE(rig.setup_output().find("PolicyTrainer: Initializing policies\n"), std::string::npos);
    // Every one of the 100 task types starts at probability 0.0 in every list.
    for (std::uint16_t type = 0; type < 100; ++type) {
        rig.expect_probability(type, 0.0);
    }
    EXPECT_EQ(rig.trainer().get_name(), "PolicyTrainer");
}

TEST(PolicyTrainerTest, NoTrainerKeyNoTrainer)
{
    CacheRig rig("[DL1Cache]\ndefault-policy = A\n[A]\ntype = LRU\n");
    ::testing::internal::CaptureStdout();
    auto cache = rig.make_cache(16, 4, 64);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("PT CREATED"), std::string::npos);
    EXPECT_EQ(cache->get_policy_trainer(), nullptr);
}

TEST(PolicyTrainerTest, TrainingWalksTheCandidatesWithoutTestPeriods)
{
    TrainerRig rig{TrainerSettings{}};
    ::testing::internal::CaptureStdout();
    // A start on cpu 1 puts that cpu in state 1. The tasks below run on cpu 0, which returns to
    // state 0 after each end.
    rig.trainer().signal_task_start(1, 3);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.trainer().get_cpu_state(1), 1u);
    const std::vector<double> candidates = dynamic::trainer::candidate_probabilities;
    std::string output;
    for (int end = 1; end <= 20; ++end) {
        output += rig.task(3);
        // With two tasks per candidate, ends 1 to 19 select candidate end / 2, for example end 7
        // selects index 3. After end 20 the probability is 0.0 again, one training period is
        // counted, and the type stays in training.
        const double expected = end == 20 ? 0.0 : candidates[static_cast<std::size_t>(end / 2)];
        EXPECT_EQ(rig.trainer().get_current_probability(3), expected) << "after end " << end;
        rig.expect_probability(3, expected);
        EXPECT_EQ(rig.trainer().get_cpu_state(0), 0u);
    }
    EXPECT_TRUE(rig.trainer().is_in_training(3));
    EXPECT_EQ(rig.trainer().get_training_periods().get_value(3), 1u);
    EXPECT_EQ(rig.trainer().get_task_instances().get_value(3), 20u);
    EXPECT_EQ(output.find("TEST tt="), std::string::npos);
}

TEST(PolicyTrainerTest, TestPeriodAppliesTheBestCandidateThenTrainsAgain)
{
    TrainerSettings settings;
    settings.test_period = "5";
    TrainerRig rig{settings};
    std::string output;
    for (int end = 1; end <= 20; ++end) {
        // The first two tasks cost 50 and the rest 20, so the first candidate is the costliest.
        // After 20 ends the best candidate is applied and a test period begins.
        output += rig.task(4, end <= 2 ? 50 : 20);
    }
    EXPECT_FALSE(rig.trainer().is_in_training(4));
    EXPECT_NE(output.find("TEST tt=4 prob="), std::string::npos);
    const double best = rig.trainer().get_current_probability(4);
    EXPECT_NE(best, 0.0);  // probability 0 cost the most
    rig.expect_probability(4, best);
    EXPECT_EQ(rig.trainer().get_training_periods().get_value(4), 1u);
    ::testing::internal::CaptureStdout();
    // A start during the test period puts the cpu in state 2.
    rig.trainer().signal_task_start(0, 4);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.trainer().get_cpu_state(0), 2u);
    // Five test-period tasks end the test period. Training then restarts at 0.0 and the test
    // period is counted.
    for (int end = 1; end <= 5; ++end) {
        EXPECT_FALSE(rig.trainer().is_in_training(4));
        rig.task(4);
    }
    EXPECT_TRUE(rig.trainer().is_in_training(4));
    EXPECT_EQ(rig.trainer().get_current_probability(4), 0.0);
    EXPECT_EQ(rig.trainer().get_test_periods().get_value(4), 1u);
    rig.expect_probability(4, 0.0);
}

TEST(PolicyTrainerTest, FilteringDropsCandidatesFarWorseThanTheBest)
{
    TrainerSettings settings;
    settings.training_period = "1";
    settings.discard = "true";
    TrainerRig rig{settings};
    std::string output;
    for (std::uint32_t index = 0; index < 10; ++index) {
        // Each candidate runs one task costing 10, except index 1 at 22 and index 2 at 23. Only
        // the 23 candidate is removed, which leaves 9 and sets the training counter limit to 9.
        output += rig.task(7, index == 1 ? 22 : index == 2 ? 23 : 10);
    }
    EXPECT_NE(output.find("Before filter, there are 10 policies for tt=7 Min quality is 10\n"), std::string::npos);
    EXPECT_NE(output.find("Removing policy 0.06 (23) for task_type=7\n"), std::string::npos);
    EXPECT_EQ(output.find("Removing policy 0.02"), std::string::npos);
    EXPECT_EQ(rig.trainer().get_used_policies(7).size(), 9u);
    EXPECT_EQ(rig.trainer().get_training_counter(7).limit_, 9u);
}

TEST(PolicyTrainerTest, DestructionPrintsHistoriesAndStatistics)
{
    TrainerSettings settings;
    settings.training_period = "1";
    TrainerRig rig{settings};
    for (std::uint32_t index = 0; index < 10; ++index) {
        // The lowest cost, 5, falls on index 7, which destruction reports as 0.96 in the history
        // and as 96 in the statistics.
        rig.task(5, index == 7 ? 5 : 10);
    }
    // Type 6 has a start but no end, so destruction prints no records for it.
    rig.trainer().signal_task_start(0, 6);  // started, never ended: no records
    sim::test::SinkCapture sink;
    ::testing::internal::CaptureStdout();
    rig.destroy();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find(":5_sampled_records:PolicyTrainer:0\n"), std::string::npos);
    EXPECT_NE(output.find("0.96:5"), std::string::npos);
    EXPECT_EQ(output.find("6_sampled_records"), std::string::npos);
    EXPECT_EQ(sink.text(),
              "5:96:best_policy_per_task_type:PolicyTrainer:0\n"
              "5:10:task_instances_per_task_type:PolicyTrainer:0\n"
              "5:1:training_periods:PolicyTrainer:0\n"
              ":test_periods:PolicyTrainer:0\n");
}

TEST(PolicyTrainerUtilsTest, HistoryKeepsTheNewestCosts)
{
    // A history of length 2 keeps the newest costs, 20 and 30, and averages them to 25. The 0.7
    // list then averages 24, so it becomes the minimum.
    dynamic::RecordProbability record(2);
    record.add(0.5, 10);
    record.add(0.5, 20);
    record.add(0.5, 30);
    const auto& list = record.get_lists().at(0.5);
    EXPECT_EQ(list.values_, (std::list<std::uint32_t>{20, 30}));
    EXPECT_EQ(list.average(), 25u);
    record.add(0.7, 24);
    EXPECT_EQ(record.get_min(), (std::pair<std::uint32_t, double>{24, 0.7}));
}

TEST(PolicyTrainerUtilsTest, CounterWrapsAtItsLimit)
{
    // A limit of 3 is reached on the third increment, and the count wraps to 0. set_limit asserts
    // that the limit has not been reached.
    dynamic::Counter counter(3);
    counter.increment(1);
    counter.increment(1);
    EXPECT_FALSE(counter.reached_limit_);
    counter.increment(1);
    EXPECT_TRUE(counter.reached_limit_);
    EXPECT_EQ(counter.count_, 0u);
    EXPECT_DEATH(counter.set_limit(2), "reached_limit_ == false");
}

struct TrainerError {
    TrainerSettings settings;
    std::uint16_t cpu;
    std::uint32_t type;
    const char* message;
};

class PolicyTrainerError : public ::testing::TestWithParam<TrainerError> {};

TEST_P(PolicyTrainerError, EndsTheRun)
{
    const TrainerError& c = GetParam();
    // The rig and the task start both run in the child process; every case here exits with status
    // 255.
    auto run = [&c] {
        TrainerRig rig{c.settings};
        rig.trainer().signal_task_start(c.cpu, c.type);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(255), c.message);
}

TrainerSettings with(std::string TrainerSettings::*field, std::string value)
{
    // Starts from the default settings and replaces one field through the member pointer.
    TrainerSettings settings;
    settings.*field = std::move(value);
    return settings;
}

// The cases reject a missing forward_task_end_to_cpu, task type 100 when types must be below 100,
// cpu 2 when ncpus is 2, and ncpus above 65535. A zero history or training length and a test
// period of 4294967296 are rejected as well.
INSTANTIATE_TEST_SUITE_P(
    Errors, PolicyTrainerError,
    ::testing::Values(
        TrainerError{with(&TrainerSettings::forward_end, ""), 0, 0,
                     "Cannot find key forward_task_end_to_cpu.*\nError: Policy Trainer requires parameters "
                     "forward_task_start_to_cpu and forward_task_end_to_cpu in the global section to be set to "
                     "'true'\\.\n$"},
        TrainerError{TrainerSettings{}, 0, 100,
                     "Error: Policy Trainer got a task start of task type 100, but task types have to be below 100"},
        TrainerError{TrainerSettings{}, 2, 1, "Error: Policy Trainer got a task start on cpu 2, but ncpus is 2"},
        TrainerError{with(&TrainerSettings::ncpus, "70000"), 0, 0, "at most 65535 cpus, but ncpus is 70000"},
        TrainerError{with(&TrainerSettings::history, "0"), 0, 0, "parameter history_length is 0"},
        TrainerError{with(&TrainerSettings::training_period, "0"), 0, 0,
                     "parameter training_period_length_per_policy is 0"},
        TrainerError{with(&TrainerSettings::test_period, "4294967296"), 0, 0,
                     "parameter test_period_length is 4294967296"}));

TEST(PolicyTrainerDeathTest, TaskEndMustMatchTheStartOnItsCpu)
{
    TrainerRig rig{TrainerSettings{}};
    ::testing::internal::CaptureStdout();
    // Cpu 0 is running type 3, so ending type 4 breaks the match assertion. An end on cpu 9,
    // outside ncpus, exits with status 255.
    rig.trainer().signal_task_start(0, 3);
    ::testing::internal::GetCapturedStdout();
    EXPECT_DEATH(rig.trainer().signal_task_end(0, 4), "current_task_types_\\[cpu_id\\] == task_type");
    EXPECT_EXIT(rig.trainer().signal_task_end(9, 3), ::testing::ExitedWithCode(255), "task end on cpu 9");
}

}  // namespace
