/*
 * Checks RangeSet and RangeMap at their edges. Inserting and merging ranges joins those that
 * overlap or touch, and position gives an offset from the start of the enclosing range. RangeMap
 * merges keep existing entries and fill only the gaps with the new index. Names get indices on
 * first use, and a default index answers for unmapped addresses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "core/utils/RangeMap.h"
#include "core/utils/RangeSet.h"

namespace {

using sim::utils::RangeMap;
using sim::utils::RangeSet;
using Ranges = std::map<std::uint64_t, std::uint64_t>;

TEST(RangeSetEdges, InsertReportsCoveredAndJoinsTouching)
{
    RangeSet r({64, 256});
    // insert returns an iterator and a flag; the flag is false when the range is already covered,
    // and the set stays unchanged.
    const auto covered = r.insert({100, 200});
    EXPECT_FALSE(covered.second);
    EXPECT_EQ(r, (Ranges{{64, 256}}));

    // [0, 64) touches [64, 256) at 64, so the two join and the iterator points at the joined entry
    // starting at 0.
    const auto joined = r.insert({0, 64});
    ASSERT_TRUE(joined.second);
    EXPECT_EQ(joined.first->first, 0u);
    EXPECT_EQ(r, (Ranges{{0, 256}}));

    // A range bridging several entries swallows them all.
    RangeSet s({0, 10});
    s.insert({20, 30});
    s.insert({40, 50});
    s.insert({5, 45});
    EXPECT_EQ(s, (Ranges{{0, 50}}));
}

TEST(RangeSetEdges, MergeEqualsInsertingEachRange)
{
    RangeSet other({0, 8});
    other.insert({16, 24});
    other.insert({40, 48});
    other.insert({100, 120});

    RangeSet merged({8, 16});
    merged.insert({44, 60});
    merged.insert({90, 95});
    RangeSet inserted = merged;

    // [8, 16] touches [0, 8] and [16, 24], which joins all three into [0, 24]. [40, 48] overlaps
    // [44, 60], giving [40, 60].
    merged.merge(other);
    for (const auto& range : other) {
        inserted.insert(range);
    }
    EXPECT_EQ(merged, inserted);
    EXPECT_EQ(merged, (Ranges{{0, 24}, {40, 60}, {90, 95}, {100, 120}}));

    RangeSet self = merged;
    // Merging a set into itself must leave it as it was.
    self.merge(self);
    EXPECT_EQ(self, merged);
}

TEST(RangeSetEdges, PositionCountsClosedRanges)
{
    RangeSet r({64, 255});
    // 255 is still inside [64, 255], at offset 255 - 64 = 191; 256 is past the end.
    EXPECT_EQ(r.position(255), 191);
    EXPECT_EQ(r.position(256), -1);
    EXPECT_TRUE(RangeSet({0, 1}).contains(0));
    EXPECT_FALSE(RangeSet().contains(0));
    EXPECT_EQ(RangeSet().position(0), -1);
}

TEST(RangeMapEdges, ExistingEntriesWinOverlaps)
{
    RangeMap map;
    map.merge(RangeSet({16, 24}), 0);
    // The new range [8, 32] is split around the existing [16, 24], whose index 0 stays.
    map.merge(RangeSet({8, 32}), 1);
    EXPECT_EQ(map, (RangeMap::map_t{{8, {16, 1}}, {16, {24, 0}}, {24, {32, 1}}}));

    // A range that starts where an entry starts is not inserted twice.
    map.merge(RangeSet({16, 40}), 2);
    EXPECT_EQ(map, (RangeMap::map_t{{8, {16, 1}}, {16, {24, 0}}, {24, {32, 1}}, {32, {40, 2}}}));
    EXPECT_EQ(map.get_range_index(39), 2);
    EXPECT_EQ(map.get_range_index(40), -1);
}

TEST(RangeMapEdges, EmptyRangesNameNothing)
{
    RangeMap map;
    map.merge(RangeSet({32, 32}), 0);
    // [32, 32] holds no address, so only the later range makes an entry.
    map.merge(RangeSet({32, 64}), 1);
    EXPECT_EQ(map, (RangeMap::map_t{{32, {64, 1}}}));
}

TEST(RangeMapEdges, NamesAndDefaultIndex)
{
    RangeMap map;
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.add_name("heap"), 0u);
    EXPECT_EQ(map.add_name("stack"), 1u);
    // A name already added keeps its first index, and the size does not grow.
    EXPECT_EQ(map.add_name("heap"), 0u);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.get_name(1), "stack");
    map.set_default_index(1);
    // With no ranges at all, any address gets the default index.
    EXPECT_EQ(map.get_range_index(12345), 1);
}

}  // namespace
