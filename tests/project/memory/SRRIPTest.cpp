/*
 * Exercises the SRRIP replacement policy through one-set harnesses: the values a width fixes,
 * victim choice with ageing, hit promotion, and how the insertion value is picked from configured
 * lists and probabilities. It also covers sharing of per-configuration tables across a cache's
 * sets, the engine that bimodal insertion draws from, and injection of per-benchmark probabilities
 * into a set's configuration. FilledSet inserts tags and then overwrites the RRPVs, so each test
 * starts from exactly the values it lists. Runs that must end are checked against their exact
 * printed message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memory/CacheRig.h"
#include "memory/CacheSupport.h"

namespace {

using sim::runtime::IN;
using sim::runtime::NON_IN_OUT;
using sim::test::PolicySet;
using sim::test::StateLine;
using sim::test::StateSet;
using sim::test::policy_config;
namespace policy = sim::logic::memory::policy;
using Keys = std::vector<std::pair<std::string, std::string>>;

// Each extra pair replaces the baseline value of the same key or is appended if the key is new;
// for example {{"rrpv_width","8"}} keeps four keys, while {{"IN_ip","L I"}} gives five.
Keys srrip_keys(Keys extra = {})
{
    Keys keys = {{"type", "SRRIP"}, {"insert_policy", "LONG"}, {"hit_promotion_policy", "HIT_PRIORITY"},
                 {"rrpv_width", "2"}};
    for (const auto& [key, value] : extra) {
        bool replaced = false;
        for (auto& entry : keys) {
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
            }
        }
        if (!replaced) {
            keys.emplace_back(key, value);
        }
    }
    return keys;
}

policy::SRRIP<StateSet>& srrip(PolicySet& harness)
{
    // A reference dynamic_cast throws std::bad_cast when the policy is not SRRIP over StateSet, so
    // a wrong type fails the test.
    return dynamic_cast<policy::SRRIP<StateSet>&>(harness.policy());
}

// A four-way SRRIP set of width 2 holding tags 1 to 4 with the given RRPVs.
struct FilledSet {
    // The set has one way per entry of rrpvs, and tags 1 to n go in by ordinary insertion.
    // Overwriting afterwards removes any dependence on the insertion rule.
    explicit FilledSet(std::vector<std::uint32_t> rrpvs, Keys extra = {})
        : harness(static_cast<std::uint32_t>(rrpvs.size()), policy_config(srrip_keys(std::move(extra))))
    {
        for (std::uint64_t tag = 1; tag <= rrpvs.size(); ++tag) {
            harness.insert(tag);
        }
        srrip(harness).access_rrpvs() = rrpvs;
    }
    const std::vector<std::uint32_t>& rrpvs() { return srrip(harness).get_rrpvs(); }
    PolicySet harness;
};

// distant is 2^width - 1 and long is one less; width 2 gives 3 and 2.
struct WidthCase {
    const char* width;
    std::uint32_t distant;
    std::uint32_t long_value;
};

class SRRIPWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SRRIPWidth, FixesTheReReferenceValues)
{
    const WidthCase& c = GetParam();
    PolicySet harness(3, policy_config(srrip_keys({{"rrpv_width", c.width}})));
    const auto& values = srrip(harness).get_rri_values();
    EXPECT_EQ(values.distant_, c.distant);
    EXPECT_EQ(values.long_, c.long_value);
    EXPECT_EQ(values.immediate_, 0u);
    // A new set starts with every way at distant.
    EXPECT_EQ(srrip(harness).get_rrpvs(), std::vector<std::uint32_t>(3, c.distant));
}

INSTANTIATE_TEST_SUITE_P(Widths, SRRIPWidth,
                         ::testing::Values(WidthCase{"1", 1, 0}, WidthCase{"2", 3, 2}, WidthCase{"8", 255, 254},
                                           WidthCase{"32", 4294967295u, 4294967294u}));

struct VictimCase {
    std::vector<std::uint32_t> before;
    // Locked tags are set to ALLOCATED, which keeps their ways from being chosen; the last case
    // shows they still age, stopping at distant.
    std::vector<std::uint64_t> locked;  // tags
    std::uint64_t victim_way;
    std::vector<std::uint32_t> after;
};

class SRRIPVictim : public ::testing::TestWithParam<VictimCase> {};

TEST_P(SRRIPVictim, AgesOnlyWhenNoCandidateIsDistant)
{
    const VictimCase& c = GetParam();
    FilledSet filled(c.before);
    for (const std::uint64_t tag : c.locked) {
        filled.harness.set_state(tag, StateLine::ALLOCATED);
    }
    // false asks for any way, dirty or clean.
    EXPECT_EQ(filled.harness.policy().get_evict_index(false), c.victim_way);
    EXPECT_EQ(filled.rrpvs(), c.after);
    // The eviction that follows an inspection names the same way, ageing
    // nothing more.
    EXPECT_EQ(filled.harness.policy().get_evict_index(false), c.victim_way);
    EXPECT_EQ(filled.rrpvs(), c.after);
}

// {1,2,0,2} has no 3, so every way gains 1, the gap from the largest value to distant, giving
// {2,3,1,3} and way 1. {0,0,0,0} gains 3 and picks way 0. In the last case ways 1 and 3 are the
// candidates and gain 2, while the locked 3s stay at 3.
INSTANTIATE_TEST_SUITE_P(Victims, SRRIPVictim,
                         ::testing::Values(VictimCase{{2, 3, 1, 3}, {}, 1, {2, 3, 1, 3}},
                                           VictimCase{{1, 2, 0, 2}, {}, 1, {2, 3, 1, 3}},
                                           VictimCase{{1, 2, 0, 2}, {2}, 3, {2, 3, 1, 3}},
                                           VictimCase{{0, 0, 0, 0}, {}, 0, {3, 3, 3, 3}},
                                           VictimCase{{3, 1, 3, 1}, {1, 3}, 1, {3, 3, 3, 3}}));

TEST(SRRIPTest, AgeingNeverWrapsAtWidth32)
{
    // Way 0 is locked, so the largest candidate is 10 and each way gains 4294967285. Way 0 stops
    // at 4294967295 instead of wrapping past 2^32, way 1 reaches distant and is chosen, and ways 2
    // and 3 become 4294967288 and 4294967287.
    FilledSet filled({4294967294u, 10, 3, 2}, {{"rrpv_width", "32"}});
    filled.harness.set_state(1, StateLine::ALLOCATED);
    EXPECT_EQ(filled.harness.policy().get_evict_index(false), 1u);
    EXPECT_EQ(filled.rrpvs(), (std::vector<std::uint32_t>{4294967295u, 4294967295u, 4294967288u, 4294967287u}));
}

TEST(SRRIPTest, CleanOnlySkipsDirtyWays)
{
    FilledSet filled({3, 2, 2, 1});
    filled.harness.set_state(1, StateLine::DIRTY);
    // true leaves out dirty way 0, so its 3 does not count. The clean ways' largest value, 2, is
    // aged by 1, way 1 is the first to reach 3, and way 0 stays at 3.
    EXPECT_EQ(filled.harness.policy().get_evict_index(true), 1u);
    EXPECT_EQ(filled.rrpvs(), (std::vector<std::uint32_t>{3, 3, 3, 2}));
}

TEST(SRRIPTest, HitPromotion)
{
    // FREQUENCY_PRIORITY lowers each hit way by one and stops at 0 ({3,0,2,1} becomes {2,0,1,0});
    // the default HIT_PRIORITY sets each hit way to 0.
    FilledSet frequency({3, 0, 2, 1}, {{"hit_promotion_policy", "FREQUENCY_PRIORITY"}});
    for (std::uint64_t tag = 1; tag <= 4; ++tag) {
        frequency.harness.policy().update(tag);
    }
    EXPECT_EQ(frequency.rrpvs(), (std::vector<std::uint32_t>{2, 0, 1, 0}));
    FilledSet hit({3, 0, 2, 1});
    for (std::uint64_t tag = 1; tag <= 4; ++tag) {
        hit.harness.policy().update(tag);
    }
    EXPECT_EQ(hit.rrpvs(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

struct InsertCase {
    Keys extra;
    sim::runtime::task_dep_t kind;
    std::uint64_t task_type;
    std::uint32_t rrpv;  // width 2: distant 3, long 2, immediate 0
};

class SRRIPInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(SRRIPInsert, ChoosesTheInsertionValueByListRule)
{
    const InsertCase& c = GetParam();
    PolicySet harness(2, policy_config(srrip_keys(c.extra)));
    harness.insert(7, c.kind, c.task_type);
    EXPECT_EQ(srrip(harness).get_rrpvs()[harness.way_of(7)], c.rrpv);
}

// With insert_policy D and IN_ip "L I", IN task types 0, 1 and 2 get distant, long and immediate.
// An IN_ip list leaves NON_IN_OUT on insert_policy. A long probability of 0 gives distant, and at
// width 1 long is 0.
INSTANTIATE_TEST_SUITE_P(
    Inserts, SRRIPInsert,
    ::testing::Values(InsertCase{{}, IN, 0, 2}, InsertCase{{{"insert_policy", "I"}}, IN, 5, 0},
                      InsertCase{{{"insert_policy", "DISTANT"}}, NON_IN_OUT, 0, 3},
                      InsertCase{{{"IN_ip", "IMMEDIATE"}}, IN, 9, 0},
                      InsertCase{{{"IN_ip", "IMMEDIATE"}}, NON_IN_OUT, 9, 2},
                      InsertCase{{{"insert_policy", "D"}, {"IN_ip", "L I"}}, IN, 0, 3},
                      InsertCase{{{"insert_policy", "D"}, {"IN_ip", "L I"}}, IN, 1, 2},
                      InsertCase{{{"insert_policy", "D"}, {"IN_ip", "L I"}}, IN, 2, 0},
                      InsertCase{{{"insert_policy", "BIMODAL"}}, IN, 3, 2},
                      InsertCase{{{"insert_policy", "B"}, {"brrip_long_probability", "0"}}, IN, 0, 3},
                      InsertCase{{{"insert_policy", "B"}, {"IN_prob", "0"}}, IN, 0, 3},
                      InsertCase{{{"insert_policy", "B"}, {"IN_prob", "0 1"}}, IN, 0, 2},
                      InsertCase{{{"insert_policy", "B"}, {"IN_prob", "0 1"}}, IN, 1, 3},
                      InsertCase{{{"rrpv_width", "1"}, {"insert_policy", "LONG"}}, IN, 0, 0}));

TEST(SRRIPDeathTest, TaskTypeBeyondALongListEndsTheRun)
{
    PolicySet ips(2, policy_config(srrip_keys({{"IN_ip", "L I"}})));
    // With IN_ip "L I", task types 0 to 2 are defined, so type 3 ends the run with code 1 and
    // exactly this message.
    EXPECT_EXIT(ips.insert(1, IN, 3), ::testing::ExitedWithCode(1),
                "^\\[RRIP\\] Insertion policy not defined for task type 3 and dependency type IN\\.\n$");
    PolicySet probs(2, policy_config(srrip_keys({{"insert_policy", "BIMODAL"}})));
    srrip(probs).set_brrip_long_probability(5, 0.5);
    // The setter makes the lists reach task 5, so task 6 is beyond them; NONE has no insertion
    // policy at all.
    EXPECT_EXIT(probs.insert(1, NON_IN_OUT, 6), ::testing::ExitedWithCode(1),
                "^\\[RRIP\\] BRRIP long probability not defined for task 6 and dependency type NON_IN_OUT\\.\n$");
    EXPECT_EXIT(probs.insert(1, sim::runtime::NONE, 0), ::testing::ExitedWithCode(1),
                "Insertion policy not defined for dependency type NONE");
}

TEST(SRRIPTest, TrainerProbabilitiesExtendEveryList)
{
    PolicySet harness(2, policy_config(srrip_keys({{"brrip_long_probability", "0.25"}, {"OUT_prob", "0.5 0.75"}})));
    auto& policy = srrip(harness);
    // Setting task 5 pads every dependency's list with zeros up to index 5 and stores 0.125 there.
    // Index 0 holds brrip_long_probability, and the OUT_prob entries follow at 1 and 2.
    policy.set_brrip_long_probability(5, 0.125);
    const auto& table = policy.get_brrip_long_probabilities();
    EXPECT_EQ(table.at(IN), (std::vector<float>{0.25F, 0, 0, 0, 0, 0.125F}));
    EXPECT_EQ(table.at(sim::runtime::OUT), (std::vector<float>{0.25F, 0.5F, 0.75F, 0, 0, 0.125F}));
    PolicySet single(2, policy_config(srrip_keys({{"brrip_long_probability", "0.25"}})));
    // On a one-entry list, index 0 is overwritten in place: 0.25 becomes 0.5.
    srrip(single).set_brrip_long_probability(0, 0.5);
    EXPECT_EQ(srrip(single).get_brrip_long_probabilities().at(NON_IN_OUT), (std::vector<float>{0.5F}));
}

// The sets of a cache built from one configuration read its tables once and
// share them; a set whose probabilities change takes its own copy, and sets
// of another configuration keep theirs.
TEST(SRRIPTest, SetsOfOneConfigurationShareTablesUntilOneChangesItsOwn)
{
    // Two SRRIP sections differ only in brrip_long_probability. Training sets 0 and 1 use S and
    // set 2 uses T, and S is the default for the other sets.
    sim::test::CacheRig rig("[DL1Cache]\nset-dueling-enabled = true\nset-dueling-update-interval = 1000\n"
                            "set-dueling-policies = S T\nset-dueling-training-sets = 0,1 2\ndefault-policy = S\n"
                            "set-dueling-policy-comparator = less-misses\n"
                            "[S]\ntype = SRRIP\ninsert_policy = LONG\nhit_promotion_policy = HIT_PRIORITY\n"
                            "rrpv_width = 2\nbrrip_long_probability = 0.25\n"
                            "[T]\ntype = SRRIP\ninsert_policy = LONG\nhit_promotion_policy = HIT_PRIORITY\n"
                            "rrpv_width = 2\nbrrip_long_probability = 0.75\n");
    ::testing::internal::CaptureStdout();
    // Building prints to stdout; the capture only keeps that output out of the test log.
    auto cache = rig.make_cache(16, 2, 64);
    ::testing::internal::GetCapturedStdout();
    const auto table_of = [&](std::size_t set) -> const policy::brrip_probability_table_t& {
        return dynamic_cast<policy::SRRIP<StateSet>&>(*cache->get_sets()[set].get_policy())
            .get_brrip_long_probabilities();
    };
    // Sets 0, 1 and the followers 3..7 are S, set 2 is T.
    for (const std::size_t set : {1, 3, 7}) {
        // Equal addresses, not just equal contents, show that the sets hold one table.
        EXPECT_EQ(&table_of(set), &table_of(0)) << set;
    }
    EXPECT_NE(&table_of(2), &table_of(0));
    EXPECT_EQ(table_of(0).at(IN), (std::vector<float>{0.25F}));
    EXPECT_EQ(table_of(2).at(IN), (std::vector<float>{0.75F}));

    // Set 3 gets its own copy, extended to index 1. The checks after it show that sets 0, 1 and 7
    // still share the unchanged original and that T is untouched.
    dynamic_cast<policy::SRRIP<StateSet>&>(*cache->get_sets()[3].get_policy()).set_brrip_long_probability(1, 0.5);
    EXPECT_EQ(table_of(3).at(IN), (std::vector<float>{0.25F, 0.5F}));
    for (const std::size_t set : {0, 1, 7}) {
        EXPECT_EQ(table_of(set).at(IN), (std::vector<float>{0.25F})) << set;
        EXPECT_EQ(&table_of(set), &table_of(0)) << set;
    }
    EXPECT_EQ(table_of(2).at(IN), (std::vector<float>{0.75F}));
}

TEST(SRRIPTest, ClearMakesEveryWayDistantAndTheSetRefillable)
{
    FilledSet filled({0, 1, 2, 0});
    filled.harness.set().flush();
    EXPECT_EQ(filled.rrpvs(), (std::vector<std::uint32_t>{3, 3, 3, 3}));
    for (std::uint64_t tag = 11; tag <= 14; ++tag) {
        filled.harness.insert(tag);
    }
    EXPECT_EQ(filled.rrpvs(), (std::vector<std::uint32_t>{2, 2, 2, 2}));
    EXPECT_EQ(filled.harness.evict(), 11u);
}

// Line kinds of their own, so that each test below meets fresh statics.
template <int N>
struct FreshLine : sim::test::StateLine {
    using StateLine::StateLine;
};

// Builds a one-way set of FreshLine<N> using BIMODAL insertion at probability 0.5 with the given
// seed. It then inserts and removes tag 1 count times, recording whether each insertion got long
// (2) rather than distant. Calls with the same N share the same statics.
template <int N>
std::vector<bool> bimodal_decisions(const char* seed, int count)
{
    using Set = sim::logic::memory::CacheSet<std::uint64_t, FreshLine<N>>;
    Set set(1);
    set.reset_policy(policy::Policy<Set>::Create(
        &set, 1, policy_config(srrip_keys({{"insert_policy", "B"}, {"brrip_long_probability", "0.5"},
                                           {"rnd_seed", seed}}))));
    std::vector<bool> decisions;
    auto& srrip_policy = dynamic_cast<policy::SRRIP<Set>&>(*set.get_policy());
    for (int i = 0; i < count; ++i) {
        set.insert(1, FreshLine<N>(StateLine::VALID));
        decisions.push_back(srrip_policy.get_rrpvs()[0] == 2);
        set.remove(1);
    }
    return decisions;
}

// The decisions an engine seeded with seed gives: long when 0.5 > u, with u
// computed from the engine state as (x - 1) / 2^31 in single precision.
std::vector<bool> expected_decisions(std::uint64_t seed, int count)
{
    // The seed is reduced modulo 2147483647 and each step multiplies by 16807; seed 1 first gives
    // x = 16807 and u = 16806 / 2^31.
    std::uint64_t x = seed % 2147483647;
    std::vector<bool> decisions;
    for (int i = 0; i < count; ++i) {
        x = 16807 * x % 2147483647;
        const float u = static_cast<float>(x - 1) / 2147483648.0F;
        // The float rounding of u is part of the expected result.
        decisions.push_back(0.5F > u);
    }
    return decisions;
}

TEST(SRRIPTest, FirstSeededSetReseedsTheSharedEngineOnce)
{
    ::testing::internal::CaptureStdout();
    // Both calls use FreshLine<1>, so the second set finds the engine already seeded. Its seed 7
    // changes nothing, its 20 draws continue the seed-42 stream, and all 40 decisions match one
    // run seeded with 42.
    const std::vector<bool> first = bimodal_decisions<1>("42", 20);
    // A later set with another seed draws on from the same engine.
    const std::vector<bool> second = bimodal_decisions<1>("7", 20);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    std::vector<bool> all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(all, expected_decisions(42, 40));
    // Only the first set of the line kind printed its probability table.
    EXPECT_EQ(printed, "8\t0.5\n4\t0.5\n2\t0.5\n1\t0.5\n");
}

TEST(SRRIPTest, UniformDrawFollowsTheEngineState)
{
    policy::MinStdEngine engine(1);
    const float u = policy::UniformFloat{}(engine);
    // Seeded with 1, the engine's first value is 16807, so u = (16807 - 1) / 2^31.
    EXPECT_FLOAT_EQ(u, 16806.0F / 2147483648.0F);
    EXPECT_LT(policy::UniformFloat{}(engine), 1.0F);
}

TEST(PopulateRuntimeInfoTest, InjectsPerBenchmarkProbabilities)
{
    // The section is SRRIP_ followed by the benchmark, and each key starts with the cache size;
    // 1024 * 64 below is 65536.
    const sim::engine::Config global = sim::test::config_from_text(
        "benchmark = bt\n"
        "[SRRIP_bt]\n"
        "65536_IN_prob = 0.1 0.2\n65536_OUT_prob = 0.3\n65536_INOUT_prob = 0.4\n65536_NON_IN_OUT_prob = 0.5\n");
    sim::engine::Config set_config = policy_config({{"inject-per-benchmark-config", "true"}, {"IN_prob", "0.9"}});
    policy::Policy<StateSet>::populate_cache_config_runtime_info(set_config, global, 1024 * 64);
    // The set's own 0.9 stays first and the benchmark's entries are appended; keys the set lacked
    // are copied as written.
    EXPECT_EQ(set_config.get_values<float>("IN_prob"), (std::vector<float>{0.9F, 0.1F, 0.2F}));
    EXPECT_EQ(set_config.get_values<std::string>("OUT_prob"), (std::vector<std::string>{"0.3"}));
    EXPECT_EQ(set_config.get_values<std::string>("NON_IN_OUT_prob"), (std::vector<std::string>{"0.5"}));
}

TEST(PopulateRuntimeInfoTest, InjectsNothingUnlessAskedForAnSRRIPSet)
{
    const sim::engine::Config global = sim::test::config_from_text("benchmark = bt\n[SRRIP_bt]\n65536_IN_prob = 1\n");
    // None of these injects anything: the flag spelled "True" or "1", the flag on an LRU set, or
    // an SRRIP set without the flag.
    for (const Keys& keys : {Keys{{"inject-per-benchmark-config", "True"}}, Keys{{"inject-per-benchmark-config", "1"}},
                             Keys{{"inject-per-benchmark-config", "true"}, {"type", "LRU"}}, Keys{{"type", "SRRIP"}}}) {
        sim::engine::Config set_config = policy_config(keys);
        policy::Policy<StateSet>::populate_cache_config_runtime_info(set_config, global, 65536);
        EXPECT_FALSE(set_config.key_exists("IN_prob"));
    }
    // No section for the benchmark: nothing, silently.
    const sim::engine::Config other = sim::test::config_from_text("benchmark = lu\n");
    sim::engine::Config set_config = policy_config({{"inject-per-benchmark-config", "true"}});
    ::testing::internal::CaptureStderr();
    // A benchmark with no section of its own is not an error: nothing goes to stderr and no key is
    // added.
    policy::Policy<StateSet>::populate_cache_config_runtime_info(set_config, other, 65536);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(set_config.key_exists("IN_prob"));
}

TEST(PopulateRuntimeInfoTest, ReportsAnInvalidGlobalConfigurationOrMissingBenchmark)
{
    sim::engine::Config set_config = policy_config({{"inject-per-benchmark-config", "true"}});
    ::testing::internal::CaptureStderr();
    // An empty Config is reported as an invalid global configuration. A configuration without a
    // benchmark key gets its own message.
    policy::Policy<StateSet>::populate_cache_config_runtime_info(set_config, sim::engine::Config(), 65536);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Global configuration is not valid\n");
    ::testing::internal::CaptureStderr();
    policy::Policy<StateSet>::populate_cache_config_runtime_info(set_config,
                                                                 sim::test::config_from_text("ncpus = 1\n"), 65536);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Benchmark is not specified in the configuration file.\n");
}

}  // namespace
