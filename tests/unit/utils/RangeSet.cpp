/*
 * Checks RangeSet, a set of half-open address ranges that compares against a map from start to
 * end, and RangeMap, which tags each range with an index. Inserting or merging ranges that overlap
 * or touch joins them into one entry. Positions count covered addresses across ranges, and
 * get_range_index returns -1 outside every range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "core/utils/RangeMap.h"
#include "core/utils/RangeSet.h"

using sim::utils::RangeMap;
using sim::utils::RangeSet;

namespace {

using Ranges = std::map<std::uint64_t, std::uint64_t>;
using NamedRanges = RangeMap::map_t;

// The largest 64-bit value; since ends are exclusive, a range ending here still leaves this value
// out.
constexpr std::uint64_t all_ones = ~std::uint64_t{0};

}  // namespace

TEST(RangeSetTest, Contains)
{
    RangeSet r({64, 256});
    RangeSet s({0, all_ones});

    ASSERT_EQ(r, (Ranges{{64, 256}}));
    ASSERT_TRUE(r.contains(64));
    ASSERT_TRUE(r.contains(127));
    ASSERT_TRUE(r.contains(128));
    ASSERT_TRUE(r.contains(156));
    ASSERT_TRUE(r.contains(255));
    ASSERT_FALSE(r.contains(0));
    ASSERT_FALSE(r.contains(63));
    // The end is exclusive: 256 is outside {64, 256}, while 255 is inside.
    ASSERT_FALSE(r.contains(256));
    ASSERT_FALSE(r.contains(1375));

    ASSERT_TRUE(s.contains(0));
    ASSERT_TRUE(s.contains(15641));
    ASSERT_TRUE(s.contains(all_ones - 1));
    ASSERT_FALSE(s.contains(all_ones));
}

TEST(RangeSetTest, RoundingInserts)
{
    RangeSet r({64, 128});
    ASSERT_EQ(r, (Ranges{{64, 128}}));

    // [67, 128) lies wholly inside [64, 128), so the set is unchanged.
    r.insert({67, 128});
    ASSERT_EQ(r, (Ranges{{64, 128}}));

    r.insert({192, 256});
    // [128, 192) touches both neighbours, so all three join into [64, 256).
    r.insert({128, 192});
    ASSERT_EQ(r, (Ranges{{64, 256}}));

    r.insert({0, 64});
    ASSERT_EQ(r, (Ranges{{0, 256}}));
}

TEST(RangeSetTest, Merge)
{
    RangeSet n({64, 192});
    n.merge(RangeSet({128, 512}));
    ASSERT_EQ(n, (Ranges{{64, 512}}));

    RangeSet p({128, 192});
    p.merge(RangeSet({64, 512}));
    ASSERT_EQ(p, (Ranges{{64, 512}}));

    RangeSet s({64, 192});
    s.merge(RangeSet({384, 448}));
    RangeSet r({128, 512});
    // [128, 512) spans the gap between s's ranges [64, 192) and [384, 448), so all of it becomes
    // one range.
    r.merge(s);
    ASSERT_EQ(r, (Ranges{{64, 512}}));

    RangeSet u({192, 512});
    u.merge(RangeSet({64, 128}));
    u.merge(RangeSet({128, 192}));
    ASSERT_EQ(u, (Ranges{{64, 512}}));
    // The gap from 512 to 640 keeps this range separate.
    u.merge(RangeSet({640, 768}));
    ASSERT_EQ(u, (Ranges{{64, 512}, {640, 768}}));
}

TEST(RangeSetTest, Position)
{
    RangeSet r({64, 255});
    r.merge(RangeSet({512, 767}));

    ASSERT_EQ(r, (Ranges{{64, 255}, {512, 767}}));
    ASSERT_EQ(r.position(64), 0);
    // Inside the first range the position is the distance from its start: 128 - 64 = 64.
    ASSERT_EQ(r.position(128), 64);
    ASSERT_EQ(r.position(0), -1);
    ASSERT_EQ(r.position(63), -1);
    ASSERT_EQ(r.position(256), -1);
    ASSERT_EQ(r.position(1375), -1);
    ASSERT_EQ(r.position(500), -1);
    ASSERT_EQ(r.position(15641), -1);
    // Positions in the second range continue after those of the first: 512 gives 192 and 576 gives
    // 192 + 64. Addresses in no range, including those in the gap, give -1.
    ASSERT_EQ(r.position(576), 256);
    ASSERT_EQ(r.position(512), 192);
}

TEST(RangeSetTest, Maps)
{
    RangeMap map;
    RangeSet a({8, 32});
    RangeSet b({16, 24});

    // Before any merge every lookup gives -1.
    ASSERT_EQ(map.get_range_index( 4), -1);
    ASSERT_EQ(map.get_range_index(12), -1);
    ASSERT_EQ(map.get_range_index(20), -1);
    ASSERT_EQ(map.get_range_index(28), -1);
    ASSERT_EQ(map.get_range_index(36), -1);

    map.merge(b, 0);
    ASSERT_EQ(map.get_range_index( 4), -1);
    ASSERT_EQ(map.get_range_index(12), -1);
    ASSERT_EQ(map.get_range_index(16), 0);
    ASSERT_EQ(map.get_range_index(20), 0);
    ASSERT_EQ(map.get_range_index(24), -1);
    ASSERT_EQ(map.get_range_index(28), -1);
    ASSERT_EQ(map.get_range_index(36), -1);

    // Merging [8, 32) with index 1 only claims addresses that are not yet mapped. [16, 24) keeps
    // index 0, while 12, 24 and 28 get 1.
    map.merge(a, 1);
    ASSERT_EQ(map.get_range_index( 4), -1);
    ASSERT_EQ(map.get_range_index(12), 1);
    ASSERT_EQ(map.get_range_index(16), 0);
    ASSERT_EQ(map.get_range_index(20), 0);
    ASSERT_EQ(map.get_range_index(24), 1);
    ASSERT_EQ(map.get_range_index(28), 1);
    ASSERT_EQ(map.get_range_index(36), -1);

    map.merge(RangeSet({56, 64}), 1);
    map.merge(RangeSet({40, 48}), 1);
    // [0, 72) fills the remaining gaps with index 1; 72 stays out because the end is exclusive.
    map.merge(RangeSet({0, 72}), 1);
    ASSERT_EQ(map.get_range_index(36), 1);
    ASSERT_EQ(map.get_range_index(40), 1);
    ASSERT_EQ(map.get_range_index(48), 1);
    ASSERT_EQ(map.get_range_index(52), 1);
    ASSERT_EQ(map.get_range_index(56), 1);
    ASSERT_EQ(map.get_range_index(64), 1);
    ASSERT_EQ(map.get_range_index(72), -1);
}

TEST(RangeSetTest, MapMerge)
{
    RangeMap n;
    n.merge(RangeSet({64, 192}), 1);
    n.merge(RangeSet({128, 512}), 1);
    // NamedRanges maps a start to its end and index, e.g. {64, {512, 1}} is [64, 512) with index
    // 1. Ranges with the same index join as in RangeSet.
    ASSERT_EQ(n, (NamedRanges{{64, {512, 1}}}));

    RangeMap p;
    p.merge(RangeSet({128, 192}), 1);
    p.merge(RangeSet({64, 512}), 1);
    ASSERT_EQ(p, (NamedRanges{{64, {512, 1}}}));

    RangeSet s({64, 192});
    s.insert({384, 448});
    RangeMap r;
    r.merge(RangeSet({128, 512}), 1);
    r.merge(s, 1);
    ASSERT_EQ(r, (NamedRanges{{64, {512, 1}}}));

    RangeMap u;
    u.merge(RangeSet({192, 512}), 1);
    u.merge(RangeSet({64, 128}), 1);
    u.merge(RangeSet({128, 192}), 1);
    ASSERT_EQ(u, (NamedRanges{{64, {512, 1}}}));
    u.merge(RangeSet({640, 768}), 1);
    ASSERT_EQ(u, (NamedRanges{{64, {512, 1}}, {640, {768, 1}}}));
}
