/*
 * Checks the cache set and its policies, built from small configurations. Refused inserts, whether
 * of a duplicate tag or into a full set, leave the contents and the free count alone. The storage
 * of a removed entry is what the next insert reuses. A set moved by vector growth still finds its
 * lines, and its policy acts on the moved set. Flush makes every way spare again. Most tests go
 * through PolicySet; the move test builds set and policy by hand so that the set can live in a
 * vector.
 */
#include <gtest/gtest.h>

#include <vector>

#include "memory/CacheSupport.h"

namespace {

using sim::test::PolicySet;
using sim::test::StateLine;
using sim::test::StateSet;
using sim::test::policy_config;

TEST(CacheSetProjectTest, RefusedPlacementsChangeNothing)
{
    PolicySet harness(2, policy_config({{"type", "LRU"}}));
    StateSet& set = harness.set();
    harness.insert(1);
    // A duplicate of tag 1 is refused with a default iterator, and the stored line keeps its VALID
    // state rather than taking the DIRTY one offered.
    auto duplicate = set.insert_and_get_iterator(set.get_contents().begin(), 1, StateLine(StateLine::DIRTY));
    EXPECT_FALSE(duplicate.first);
    EXPECT_EQ(duplicate.second, StateSet::iterator{});
    EXPECT_EQ(set.find(1)->second.state_, StateLine::VALID);
    // With two ways and one line stored, one way stays free, so the refused duplicate took no way.
    EXPECT_EQ(set.get_free_size(), 1u);
    harness.insert(2);
    // Tags 1 and 2 now fill both ways, so tag 3 is refused by both insert forms.
    auto full = set.insert_and_get_iterator(set.get_contents().end(), 3, StateLine(StateLine::VALID));
    EXPECT_FALSE(full.first);
    EXPECT_EQ(full.second, StateSet::iterator{});
    EXPECT_EQ(set.find(3), set.end());
    EXPECT_FALSE(set.insert(3, StateLine(StateLine::VALID)));
    EXPECT_EQ(set.get_contents().size(), 2u);
}

TEST(CacheSetProjectTest, RemovedEntryIsTheNextOneReused)
{
    PolicySet harness(3, policy_config({{"type", "NRU"}}));
    StateSet& set = harness.set();
    harness.insert(1);
    harness.insert(2);
    // The entry's address, taken before removal, is compared with where tag 5 lands.
    const StateSet::value_type* freed = &*set.find(1);
    set.remove(1);
    set.remove(99);  // absent: nothing changes
    EXPECT_EQ(set.get_free_size(), 2u);
    EXPECT_EQ(set.find(1), set.end());
    harness.insert(5);
    // Tag 5 occupies the very storage that tag 1 gave up.
    EXPECT_EQ(&*set.find(5), freed);
    // The policies place every new line at the front of the contents.
    EXPECT_EQ(set.get_contents().front().first, 5u);
}

TEST(CacheSetProjectTest, MovedSetKeepsItsLinesAndRepointsItsPolicy)
{
    std::vector<StateSet> sets;
    sets.emplace_back(2);
    // The policy gets a pointer to the set inside the vector, so the later checks show it follows
    // the set when reserve moves it.
    sets.back().reset_policy(sim::test::StatePolicy::Create(&sets.back(), 2, policy_config({{"type", "LRU"}})));
    ASSERT_TRUE(sets.back().insert(7, StateLine(StateLine::VALID)));
    sets.reserve(16);  // moves the set
    StateSet& moved = sets.front();
    EXPECT_NE(moved.find(7), moved.end());
    ASSERT_TRUE(moved.insert(8, StateLine(StateLine::VALID)));
    // LRU order survived the move: 7 was inserted before 8 and so is the victim.
    EXPECT_EQ(moved.get_policy()->evict(false).first, 7u);
    EXPECT_TRUE(moved.free_entry(7));
    EXPECT_EQ(moved.get_free_size(), 1u);
}

TEST(CacheSetProjectTest, FlushMakesEveryWaySpareWithDefaultEntries)
{
    PolicySet harness(4, policy_config({{"type", "LRU"}}));
    StateSet& set = harness.set();
    for (std::uint64_t tag = 1; tag <= 4; ++tag) {
        harness.insert(tag);
    }
    // Flush must empty the contents and free all four ways, and later inserts of new tags must
    // fill them again.
    set.flush();
    EXPECT_TRUE(set.get_contents().empty());
    EXPECT_EQ(set.get_free_size(), 4u);
    for (std::uint64_t tag = 1; tag <= 4; ++tag) {
        EXPECT_EQ(set.find(tag), set.end());
        harness.insert(tag + 10);
    }
    EXPECT_TRUE(set.is_full());
}

}  // namespace
