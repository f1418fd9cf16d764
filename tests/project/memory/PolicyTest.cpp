/*
 * Exercises the cache replacement policies through the PolicySet harness. Scripted sequences of
 * inserts, hits, removals, locks, dirty marks and victim requests pin which victim each policy
 * names. Further tests cover way allocation, flushing, the stability of Random victims, rebuilding
 * one policy from another, hits reported by position, and lines that are never dirty. The rest
 * checks the name tables, the configuration register, factory configurations that end the run, and
 * the assertion texts of broken preconditions.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "memory/CacheSupport.h"

namespace {

using sim::runtime::IN;
using sim::test::PolicySet;
using sim::test::StateLine;
using sim::test::policy_config;
namespace policy = sim::logic::memory::policy;

// The configuration of a policy by short name.
sim::engine::Config config_named(const std::string& name)
{
    // The two TDAKE short names differ only in insert_on_LRU, NON_IN_OUT or NONE, with evict_type
    // and keep_type both NONE; any other name is passed through as the type.
    if (name == "TDAKE-NIO") {
        return policy_config({{"type", "TDAKE"}, {"insert_on_LRU", "NON_IN_OUT"}, {"evict_type", "NONE"},
                              {"keep_type", "NONE"}});
    }
    if (name == "TDAKE-NONE") {
        return policy_config({{"type", "TDAKE"}, {"insert_on_LRU", "NONE"}, {"evict_type", "NONE"},
                              {"keep_type", "NONE"}});
    }
    return policy_config({{"type", name}});
}

// Runs a script of set operations and returns the victims it reports:
//   iT insert T (NON_IN_OUT)  nT insert T (IN)  hT hit T  rT remove T
//   lT lock T  dT make T dirty  v inspect the victim  c inspect a clean
//   victim  e evict the victim
std::string run_script(PolicySet& harness, const std::string& script)
{
    // Operations are whitespace-separated words; the first character selects the action and the
    // rest is the tag.
    std::istringstream ops(script);
    std::string op;
    std::string victims;
    // Victims are joined with single spaces, so two recorded victims read as "1 2".
    auto record = [&victims](std::uint64_t tag) {
        victims += (victims.empty() ? "" : " ") + std::to_string(tag);
    };
    while (ops >> op) {
        // "h12" gives tag 12; a bare "v" gives 0, which the victim operations ignore.
        const std::uint64_t tag = op.size() > 1 ? std::stoull(op.substr(1)) : 0;
        switch (op[0]) {
        case 'i': harness.insert(tag); break;
        case 'n': harness.insert(tag, IN); break;
        case 'h': harness.policy().update(tag); break;
        case 'r': harness.set().remove(tag); break;
        // ALLOCATED is the state the script calls locked; locked and dirty lines are the ones that
        // victim requests skip or restrict.
        case 'l': harness.set_state(tag, StateLine::ALLOCATED); break;
        case 'd': harness.set_state(tag, StateLine::DIRTY); break;
        case 'v': record(harness.victim()); break;
        case 'c': record(harness.victim(true)); break;
        case 'e': record(harness.evict()); break;
        // An unknown operation records a failure and the script continues with the next word.
        default: ADD_FAILURE() << "bad op " << op;
        }
    }
    return victims;
}

struct ScriptCase {
    const char* policy;
    std::uint32_t ways;
    const char* script;
    const char* victims;
};

class PolicyScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(PolicyScript, NamesTheExpectedVictims)
{
    const ScriptCase& c = GetParam();
    // Each case builds a fresh harness with its own number of ways and policy configuration.
    PolicySet harness(c.ways, config_named(c.policy));
    EXPECT_EQ(run_script(harness, c.script), c.victims) << c.policy << ": " << c.script;
}

// In "i1 i2 i3 e i4 v e e e", LRU evicts 1, then 4 takes the freed way, the victim is 2, and
// further evictions give 2, 3 and 4. In "d1 c v", the clean request skips dirty 1 and names 2,
// while a plain request still names 1.
INSTANTIATE_TEST_SUITE_P(
    Policies, PolicyScript,
    ::testing::Values(
        // LRU: order, hits, locked and dirty candidates, reuse of a freed way.
        ScriptCase{"LRU", 3, "i1 i2 i3 v h1 v", "1 2"},
        ScriptCase{"LRU", 3, "i1 i2 i3 h3 v", "1"},
        ScriptCase{"LRU", 3, "i1 i2 i3 l1 l2 v", "3"},
        ScriptCase{"LRU", 3, "i1 i2 i3 d1 c v", "2 1"},
        ScriptCase{"LRU", 3, "i1 i2 i3 e i4 v e e e", "1 2 2 3 4"},
        ScriptCase{"LRU", 3, "i1 i2 i3 r2 i4 v h1 v", "1 3"},
        // TDAKE: NON_IN_OUT lines enter at the least recently used end.
        ScriptCase{"TDAKE-NIO", 3, "i1 i2 i3 v", "3"},
        ScriptCase{"TDAKE-NIO", 3, "i1 i2 i3 h3 v", "2"},
        ScriptCase{"TDAKE-NIO", 3, "n1 n2 i3 v r3 v", "3 1"},
        ScriptCase{"TDAKE-NONE", 3, "i1 i2 i3 h1 v", "2"},
        // NRU: first not-recently-used candidate; all flags reset when none.
        ScriptCase{"NRU", 4, "i1 i2 i3 i4 v v", "1 1"},
        ScriptCase{"NRU", 4, "i1 i2 i3 i4 v h1 v", "1 2"},
        ScriptCase{"NRU", 4, "i1 i2 i3 i4 l1 v", "2"},
        ScriptCase{"NRU", 4, "i1 i2 i3 i4 e i5 v", "1 2"},
        ScriptCase{"NRU", 4, "i1 i2 i3 i4 d1 d2 c", "3"},
        // Tree PLRU, 4 ways: after touching way 0 the search order is 2, 3, 1, 0.
        ScriptCase{"TreePLRU", 4, "i1 i2 i3 i4 v", "1"},
        ScriptCase{"TreePLRU", 4, "i1 i2 i3 i4 h1 v l3 v l4 v l2 v", "3 4 2 1"},
        // Tree PLRU, 3 ways: way 0 is node 2, ways 1 and 2 nodes 3 and 4.
        ScriptCase{"TreePLRU", 3, "i1 i2 i3 v h1 v l2 v", "1 2 3"},
        ScriptCase{"TreePLRU", 1, "i1 v e i2 v", "1 1 2"}));

// Fresh ways are handed out in order 0, 1, 2. Removing 11 frees way 1, which the next insert
// reuses before untouched way 3.
TEST(PolicyTest, FreshStorageHandsOutWaysInOrderAndReusesTheLastFreed)
{
    PolicySet harness(4, config_named("LRU"));
    for (std::uint64_t tag = 10; tag < 13; ++tag) {
        harness.insert(tag);
    }
    EXPECT_EQ(harness.way_of(10), 0u);
    EXPECT_EQ(harness.way_of(11), 1u);
    EXPECT_EQ(harness.way_of(12), 2u);
    harness.set().remove(11);
    harness.insert(20);
    EXPECT_EQ(harness.way_of(20), 1u);
    harness.insert(21);
    EXPECT_EQ(harness.way_of(21), 3u);
}

// In four ways, inserting tag 1 into way 0 leaves the tree bits 1, 1, 0, and out_of_bounds reports
// 8. A one-way tree has no bits at all.
TEST(PolicyTest, TreeBitsAfterTouchingWayZero)
{
    PolicySet harness(4, config_named("TreePLRU"));
    harness.insert(1);
    auto& tree = dynamic_cast<policy::TreePLRU<sim::test::StateSet>&>(harness.policy());
    EXPECT_EQ(tree.get_tree()[0], 1);
    EXPECT_EQ(tree.get_tree()[1], 1);
    EXPECT_EQ(tree.get_tree()[2], 0);
    EXPECT_EQ(tree.get_tree().out_of_bounds(), 8u);
    PolicySet single(1, config_named("TreePLRU"));
    EXPECT_EQ(dynamic_cast<policy::TreePLRU<sim::test::StateSet>&>(single.policy()).get_tree().size(), 0u);
}

// After a victim inspection and a flush, each policy's storage and its set both report four free
// slots, and no old tag remains. Refilled tags start again at way 0, and the victim is one of the
// new tags.
TEST(PolicyTest, ClearForgetsEveryLineAndStateOfEachPolicy)
{
    for (const char* name : {"LRU", "TDAKE-NIO", "NRU", "TreePLRU", "Random"}) {
        PolicySet harness(4, config_named(name));
        for (std::uint64_t tag = 1; tag <= 4; ++tag) {
            harness.insert(tag);
        }
        harness.victim();
        harness.set().flush();
        EXPECT_EQ(harness.policy().get_storage().free_slots(), 4u) << name;
        EXPECT_EQ(harness.set().get_free_size(), 4u) << name;
        for (std::uint64_t tag = 1; tag <= 4; ++tag) {
            EXPECT_EQ(harness.set().find(tag), harness.set().end()) << name;
        }
        for (std::uint64_t tag = 5; tag <= 8; ++tag) {
            harness.insert(tag);
        }
        EXPECT_GE(harness.victim(), 5u) << name;
        EXPECT_EQ(harness.way_of(5), 0u) << name;
    }
}

// Seeding makes the draw sequence repeatable. Inspecting twice gives the same tag, and evicting
// removes exactly that tag. Reinserting it keeps the set full, so 200 rounds over 8 ways reach
// every way.
TEST(PolicyTest, RandomNamesTheSameVictimUntilItLeaves)
{
    PolicySet harness(8, config_named("Random"));
    for (std::uint64_t tag = 1; tag <= 8; ++tag) {
        harness.insert(tag);
    }
    dynamic_cast<policy::Random<sim::test::StateSet>&>(harness.policy()).seed(12345);
    std::set<std::uint64_t> seen;
    for (int round = 0; round < 200; ++round) {
        const std::uint64_t inspected = harness.victim();
        EXPECT_EQ(harness.victim(), inspected);
        const std::uint64_t evicted = harness.evict();
        EXPECT_EQ(evicted, inspected);
        seen.insert(evicted);
        harness.insert(evicted);
    }
    // Every way is drawn at some point.
    EXPECT_EQ(seen.size(), 8u);
}

// Only tag 6 is neither dirty nor locked, so a clean victim request must name it in every round.
TEST(PolicyTest, RandomOnlyNamesCandidates)
{
    PolicySet harness(8, config_named("Random"));
    for (int round = 0; round < 20; ++round) {
        harness.set().flush();
        for (std::uint64_t tag = 1; tag <= 8; ++tag) {
            harness.insert(tag);
            if (tag != 6) {
                harness.set_state(tag, tag % 2 == 0 ? StateLine::DIRTY : StateLine::ALLOCATED);
            }
        }
        EXPECT_EQ(harness.victim(true), 6u);
    }
}

// Removing the remembered victim forces a new draw, and the new victim is a different tag that is
// still present.
TEST(PolicyTest, RemovingTheRememberedRandomVictimDrawsAgain)
{
    for (int round = 0; round < 20; ++round) {
        PolicySet harness(3, config_named("Random"));
        harness.insert(1);
        harness.insert(2);
        harness.insert(3);
        const std::uint64_t first = harness.victim();
        harness.set().remove(first);
        const std::uint64_t second = harness.victim();
        EXPECT_NE(second, first);
        EXPECT_NE(harness.set().find(second), harness.set().end());
    }
}

// The LRU storage takes over the NRU lines in way order: 7 in way 0 and 9 in way 2, with one way
// free. Way 0 becomes the eviction index.
TEST(PolicyTest, InitializeFromOtherPolicyRebuildsTheRecencyOrder)
{
    // As the trainer does: a new policy of the same set takes over the lines.
    PolicySet harness(4, config_named("NRU"));
    harness.insert(7);
    harness.insert(8);
    harness.insert(9);
    const auto lru = sim::test::StatePolicy::Create(&harness.set(), 4, config_named("LRU"));
    lru->initialize_from_other_policy(&harness.policy());
    EXPECT_EQ(lru->get_storage().find(7), 0u);
    EXPECT_EQ(lru->get_storage().get_tag(2), 9u);
    EXPECT_EQ(lru->get_storage().free_slots(), 1u);
    EXPECT_EQ(lru->get_evict_index(false), 0u);  // the lowest valid way is least recent
}

// A line like the TLB's: a task-type word, never locked or dirty.
struct WordLine {
    bool locked() const { return false; }
    bool dirty() const { return false; }
    sim::runtime::task_dep_t get_dep_type() const { return sim::runtime::NON_IN_OUT; }
    std::uint64_t get_task_type() const { return word_; }
    std::uint64_t word_ = 0;
};

// A hit reported by position touches the hit line's own way, also when a
// line placed behind the policy's back has put the set's entries and the
// policy's ways out of step.
TEST(PolicyTest, HitByPositionTouchesTheLinesOwnWay)
{
    // In the out-of-step run, tag 9 is inserted straight into the set, so the set's entries
    // include a tag that was never placed through the harness.
    for (const bool out_of_step : {false, true}) {
        SCOPED_TRACE(out_of_step ? "out of step" : "in step");
        PolicySet harness(3, config_named("LRU"));
        if (out_of_step) {
            ASSERT_TRUE(harness.set().insert_and_get_iterator(harness.set().end(), 9, StateLine()).first);
        }
        harness.insert(1);
        harness.insert(2);
        // Touching 1 leaves 2 as the victim; touching 2 afterwards makes 1 the least recent.
        harness.policy().update_at(harness.set().find(1), 1);
        EXPECT_EQ(harness.victim(), 2u);
        harness.policy().update_at(harness.set().find(2), 2);
        EXPECT_EQ(harness.victim(), 1u);
    }
}

// WordLine never reports dirty, so a clean victim request must pick the same way as an
// unrestricted one, under each of these policies.
TEST(PolicyTest, CleanOnlyChangesNothingForLinesThatAreNeverDirty)
{
    using Set = sim::logic::memory::CacheSet<std::uint64_t, WordLine>;
    for (const char* name : {"LRU", "NRU", "TreePLRU", "TDAKE-NIO"}) {
        Set set(3);
        set.reset_policy(policy::Policy<Set>::Create(&set, 3, config_named(name)));
        for (std::uint64_t tag = 1; tag <= 3; ++tag) {
            ASSERT_TRUE(set.insert(tag, WordLine{}));
        }
        EXPECT_EQ(set.get_policy()->get_evict_index(true), set.get_policy()->get_evict_index(false)) << name;
    }
}

// string_to_type_t throws out_of_range for "Random", although the factory builds Random policies
// from that type name.
TEST(PolicyTypesTest, TablesAndConverters)
{
    EXPECT_EQ(policy::type_t_to_string(policy::type_t::TREE_PLRU), "TREE_PLRU");
    EXPECT_EQ(policy::string_to_type_t("NRU"), policy::type_t::NRU);
    EXPECT_THROW(policy::string_to_type_t("Random"), std::out_of_range);
    EXPECT_EQ(policy::string_to_ip.at("B"), policy::BIMODAL);
    EXPECT_EQ(policy::string_to_hpp.at("FREQUENCY_PRIORITY"), policy::FREQUENCY_PRIORITY);
}

TEST(PolicyRegisterTest, FirstConfigurationUnderANameStays)
{
    // add returns false for a name already present and keeps the first configuration. get exits
    // with status 1 and a level-0 log message for an unknown name.
    policy::PolicyConfigRegister reg;
    EXPECT_TRUE(reg.add("LRU", policy_config({{"marker", "a"}})));
    EXPECT_FALSE(reg.add("LRU", policy_config({{"marker", "b"}})));
    EXPECT_EQ(reg.get("LRU").get_value<std::string>("marker"), "a");
    EXPECT_EXIT(reg.get("NRU"), ::testing::ExitedWithCode(1),
                "\\[LOG LEVEL=0\\] Policy NRU not registered in PolicyConfigRegister");
}

struct FactoryError {
    std::vector<std::pair<std::string, std::string>> keys;
    const char* message;
    int status;
};

class PolicyFactoryError : public ::testing::TestWithParam<FactoryError> {};

// Each configuration is built in a child process. Bad values exit with status 1, while missing
// keys exit with 255, as the cases show.
TEST_P(PolicyFactoryError, EndsTheRun)
{
    const FactoryError& c = GetParam();
    const sim::engine::Config config = policy_config(c.keys);
    EXPECT_EXIT(PolicySet(4, config), ::testing::ExitedWithCode(c.status), c.message);
}

// Starts from a complete SRRIP configuration. A matching extra key replaces that key's value, a
// new key is appended, and an empty key returns the base set. srrip_keys("rrpv_width", "") thus
// yields an empty width, which is reported as missing.
const std::vector<std::pair<std::string, std::string>> srrip_keys(const std::string& extra_key = "",
                                                                  const std::string& extra_value = "")
{
    std::vector<std::pair<std::string, std::string>> keys = {
        {"type", "SRRIP"}, {"insert_policy", "LONG"}, {"hit_promotion_policy", "HIT_PRIORITY"}, {"rrpv_width", "2"}};
    for (auto& [key, value] : keys) {
        if (key == extra_key) {
            value = extra_value;
            return keys;
        }
    }
    if (!extra_key.empty()) {
        keys.emplace_back(extra_key, extra_value);
    }
    return keys;
}

// Type names are case-sensitive, and the enum spelling TREE_PLRU is not accepted as a factory
// type. The rrpv_width and rnd_seed cases pin the exact value that each message reports.
INSTANTIATE_TEST_SUITE_P(
    Factory, PolicyFactoryError,
    ::testing::Values(
        FactoryError{{{"type", "lru"}}, "^Unknown cache replacement policy type lru\n$", 1},
        FactoryError{{{"type", "TREE_PLRU"}}, "Unknown cache replacement policy type TREE_PLRU", 1},
        FactoryError{{{"size", "4"}}, "cannot find key type", 255},
        FactoryError{{{"type", "TDAKE"}, {"insert_on_LRU", "OUTPUT"}, {"evict_type", "NONE"}, {"keep_type", "NONE"}},
                     "Unknown dependence type OUTPUT for TDAKE parameter insert_on_LRU", 1},
        FactoryError{{{"type", "TDAKE"}, {"insert_on_LRU", "IN"}, {"evict_type", "NONE"}},
                     "cannot find key keep_type", 255},
        FactoryError{srrip_keys("hit_promotion_policy", "HIT"), "Unknown SRRIP hit_promotion_policy HIT", 1},
        FactoryError{srrip_keys("insert_policy", "LATE"), "Unknown SRRIP insertion policy LATE in key insert_policy", 1},
        FactoryError{srrip_keys("IN_ip", "L X"), "Unknown SRRIP insertion policy X in key IN_ip", 1},
        FactoryError{srrip_keys("rrpv_width", "0"),
                     "^\\[ERROR\\] SRRIP RRPV width is set to 0 bits\\. It has to be in the interval \\[1, 32\\] "
                     "bits\\.\n$",
                     1},
        FactoryError{srrip_keys("rrpv_width", "33"), "width is set to 33 bits", 1},
        FactoryError{srrip_keys("rrpv_width", "300"), "width is set to 44 bits", 1},
        FactoryError{srrip_keys("rnd_seed", "-3"), "SRRIP rnd_seed is set to -3", 1},
        FactoryError{srrip_keys("rnd_seed", "1e30"), "SRRIP rnd_seed is set to 1e30", 1},
        FactoryError{srrip_keys("rrpv_width", ""), "cannot find key rrpv_width", 255}));

// The way table's broken preconditions name their condition and its source.
TEST(PolicyDeathTest, WayTableChecksNameTheirConditions)
{
    // Only way 0 holds a line. So find of absent tag 8, get_tag of invalid way 1 and
    // get_cache_line of index 4 in a four-way table each break a precondition.
    PolicySet harness(4, config_named("LRU"));
    harness.insert(7);
    const auto& storage = harness.policy().get_storage();
    EXPECT_DEATH(storage.find(8), "types-impl.h.*map_iter != map_.end\\(\\)");
    EXPECT_DEATH(storage.get_tag(1), "types-impl.h.*valid_\\[index\\] == true");
    EXPECT_DEATH(storage.get_cache_line(4), "types-impl.h.*index < container_.size\\(\\)");
}

TEST(PolicyDeathTest, VictimRequestWithoutCandidateIsABrokenPrecondition)
{
    // With every way locked, TreePLRU finds no candidate. With its only line dirty, a clean NRU
    // request has no candidate either.
    PolicySet harness(4, config_named("TreePLRU"));
    for (std::uint64_t tag = 1; tag <= 4; ++tag) {
        harness.insert(tag);
        harness.set_state(tag, StateLine::ALLOCATED);
    }
    EXPECT_DEATH(harness.victim(), "index != tree_.out_of_bounds\\(\\)");
    PolicySet nru(2, config_named("NRU"));
    nru.insert(1);
    nru.set_state(1, StateLine::DIRTY);
    EXPECT_DEATH(nru.victim(true), "candidate_index != this->params_.size_");
}

}  // namespace
