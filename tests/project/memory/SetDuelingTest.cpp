/*
 * Checks how a cache built through CacheRig sets up set dueling from its configuration: which sets
 * train which policy and which follow, the replacement policy each set ends up with, the report
 * printed while the cache is built, the reward calculators chosen by the comparator, and the
 * configurations that end the run with status 1. Each test writes the configuration text with
 * dueling_config, builds the cache with stdout captured, and then reads the results through
 * get_set_dueling().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/CacheRig.h"

namespace {

using sim::test::CacheRig;
using SetDueling = sim::test::StateCache::set_dueling_t;
using sim::logic::coherence::single::cache_access_outcome_t;
using sim::logic::coherence::single::req_op_t;

// A configuration of eight-set caches dueling policies A (LRU) and B (NRU).
std::string dueling_config(const std::string& policies, const std::string& training,
                           const std::string& default_policy = "A", const std::string& comparator = "less-misses")
{
    // Training sets are one space-separated sequence per policy, in policy order, with commas
    // between the sets of one sequence.
    return "[DL1Cache]\n"
           "set-dueling-enabled = true\n"
           "set-dueling-update-interval = 1000\n"
           "set-dueling-policies = " + policies + "\n"
           "set-dueling-training-sets = " + training + "\n"
           "default-policy = " + default_policy + "\n"
           "set-dueling-policy-comparator = " + comparator + "\n"
           "[A]\ntype = LRU\n[B]\ntype = NRU\n";
}

TEST(SetDuelingTest, SplitsTheSetsIntoTrainingAndFollowerSets)
{
    // Policy A trains sets 0 and 4 and policy B trains set 3, so the other five sets follow.
    CacheRig rig(dueling_config("A B", "0,4 3"));
    ::testing::internal::CaptureStdout();
    auto cache = rig.make_cache(32, 4, 64);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const SetDueling& dueling = *cache->get_set_dueling();
    EXPECT_TRUE(dueling.enabled_);
    EXPECT_EQ(dueling.get_follower_sets(), (std::vector<std::uint64_t>{1, 2, 5, 6, 7}));
    // Followers and A's training sets use LRU, the default A's type; only set 3, trained by B,
    // uses NRU.
    const std::vector<std::string> expected = {"LRU", "LRU", "LRU", "NRU", "LRU", "LRU", "LRU", "LRU"};
    for (std::size_t set = 0; set < 8; ++set) {
        EXPECT_EQ(dueling.get_set_policy(set), set == 3 ? "B" : "A");
        EXPECT_EQ(cache->get_sets()[set].get_policy()->get_name(), expected[set]) << set;
    }
    // rfind at position 0 checks that the output starts with this text. All eight sets are listed
    // as followers before the training sets are read, and the prefix stops at the cache address,
    // which changes from run to run.
    EXPECT_EQ(out.rfind("Follower sets\n0 \n1 \n2 \n3 \n4 \n5 \n6 \n7 \n"
                        "training sets 0,4\ntraining set 0\ntraining set 4\n"
                        "training sets 3\ntraining set 3\n"
                        "---- Initialization of SetDueling ----\nenabled 1\ncache   0x",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("\nupdate_interval 1000\nsdms\n"), std::string::npos);
    EXPECT_NE(out.find("\tA 0\n"), std::string::npos);
    EXPECT_NE(out.find("\ncurrent best A 0\ncurrent_active A 0\nset_num_to_policy\n"), std::string::npos);
    EXPECT_NE(out.find("\t3 B\n"), std::string::npos);
    EXPECT_NE(out.find("\nfollower sets\n\t1\n\t2\n\t5\n\t6\n\t7\n=======================================\n"),
              std::string::npos);
    // With the less-misses comparator a read miss is worth -1.
    EXPECT_EQ(dueling.get_event_reward_calculator()(req_op_t::READ, cache_access_outcome_t::MISS), -1);
}

TEST(SetDuelingTest, DuplicatePolicyNamesShareOneMonitorAndEmptyListsTrainNothing)
{
    CacheRig rig(dueling_config("A A B", "0 1"));
    // Three policies would not match only two training sequences; the expectations below show that
    // B, the third policy, ends up training no set.
    rig.config().add_value("", "set-dueling-training-sets", "DL1Cache");
    ::testing::internal::CaptureStdout();
    auto cache = rig.make_cache(32, 4, 64);
    ::testing::internal::GetCapturedStdout();
    const SetDueling& dueling = *cache->get_set_dueling();
    // Both occurrences of A share one monitor, so three names give two monitors.
    EXPECT_EQ(dueling.get_monitors().size(), 2u);
    EXPECT_EQ(dueling.get_set_policy(0), "A");
    EXPECT_EQ(dueling.get_set_policy(1), "A");
    // Sets 0 and 1 train A, which leaves six of the eight sets as followers.
    EXPECT_EQ(dueling.get_follower_sets().size(), 6u);
}

TEST(SetDuelingTest, DisabledPrintsNothingAndUsesTheDefaultPolicy)
{
    // Dueling is off both when the key is missing and when it is set to false.
    for (const std::string& text :
         {std::string("[DL1Cache]\ndefault-policy = B\n[B]\ntype = NRU\n"),
          std::string("[DL1Cache]\nset-dueling-enabled = false\ndefault-policy = B\n[B]\ntype = NRU\n")}) {
        CacheRig rig(text);
        ::testing::internal::CaptureStdout();
        auto cache = rig.make_cache(8, 4, 64);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(cache->get_set_dueling()->enabled_);
        // With dueling off every set takes default-policy B, whose type is NRU.
        EXPECT_EQ(cache->get_sets()[1].get_policy()->get_name(), "NRU");
    }
}

TEST(SetDuelingTest, RewardCalculators)
{
    // The static table maps comparator names to reward functions; it holds exactly two entries.
    const auto& table = SetDueling::event_reward_calculators_;
    EXPECT_EQ(table.size(), 2u);
    for (const auto op : {req_op_t::READ, req_op_t::WRITE, req_op_t::PREFETCH}) {
        // For each operation tried, less-misses gives -1 per miss and 0 per hit, and dummy gives 0
        // per miss.
        EXPECT_EQ(table.at("less-misses")(op, cache_access_outcome_t::MISS), -1);
        EXPECT_EQ(table.at("less-misses")(op, cache_access_outcome_t::HIT), 0);
        EXPECT_EQ(table.at("dummy")(op, cache_access_outcome_t::MISS), 0);
    }
}

// One refused configuration and the regular expression its message must match.
struct DuelingError {
    const char* policies;
    const char* training;
    const char* default_policy;
    const char* comparator;
    const char* message;
};

class SetDuelingError : public ::testing::TestWithParam<DuelingError> {};

TEST_P(SetDuelingError, EndsTheRunWithStatusOne)
{
    const DuelingError& c = GetParam();
    CacheRig rig(dueling_config(c.policies, c.training, c.default_policy, c.comparator));
    // EXPECT_EXIT runs the build in a child process and checks its exit code and its stderr; a
    // trailing $ anchors the match at the end of the message.
    EXPECT_EXIT(rig.make_cache(32, 4, 64), ::testing::ExitedWithCode(1), c.message);
}

// The cases cover one policy only, a count mismatch, set 1 claimed by two policies, set 2 twice
// within A, set 8 past the last of eight sets, -1 wrapping to 2^64-1 and so refused as out of
// range, a default outside the list, an unknown comparator, no leading digits, an empty field
// between two commas, and a number too large for 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Errors, SetDuelingError,
    ::testing::Values(
        DuelingError{"A", "0", "A", "dummy",
                     "\nAt least 2 policies should be specified for parameter 'set-dueling-policies' when Set "
                     "Dueling is enabled\\.\n$"},
        DuelingError{"A B", "0", "A", "dummy",
                     "\nNumber of set dueling policies has to be the same as the number of training set "
                     "sequences\\.\n$"},
        DuelingError{"A B", "0,1 1", "A", "dummy",
                     "\nSet number 1 is being specified as training set for the policy B but has already been "
                     "specified as training set for another policy\\.\n$"},
        DuelingError{"A B", "2,2 1", "A", "dummy", "\nSet number 2 is being specified as training set for the policy A"},
        DuelingError{"A B", "0 8", "A", "dummy", "\nSet number 8 is being specified as training set for the policy B"},
        DuelingError{"A B", "0 -1", "A", "dummy",
                     "\nSet number 18446744073709551615 is being specified as training set for the policy B"},
        DuelingError{"A B", "0 1", "C", "dummy", "\nDefault policy does not belong to the list of Set Dueling "
                                                 "policies\\.\n$"},
        DuelingError{"A B", "0 1", "A", "fewer", "\nfewer is not a valid Set Dueling Policy Comparator\n$"},
        DuelingError{"A B", "0 x1", "A", "dummy", "Training set 'x1' of the policy B is not a set number"},
        DuelingError{"A B", "0,,2 1", "A", "dummy", "Training set '' of the policy A is not a set number"},
        DuelingError{"A B", "0 99999999999999999999", "A", "dummy", "does not fit in 64 bits"}));

// "7x" reads as set 7 because the junk after the digits is cut, and "0," trains set 0 alone: a
// trailing comma adds no empty field, while an empty field between two commas is refused.
TEST(SetDuelingTest, TrailingDigitsJunkIsCutAndATrailingCommaAddsNothing)
{
    CacheRig rig(dueling_config("A B", "0, 7x"));
    ::testing::internal::CaptureStdout();
    auto cache = rig.make_cache(32, 4, 64);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(cache->get_set_dueling()->get_set_policy(7), "B");
    EXPECT_EQ(cache->get_set_dueling()->get_follower_sets().size(), 6u);
}

}  // namespace
