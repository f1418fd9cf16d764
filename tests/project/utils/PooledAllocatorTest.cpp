/*
 * Checks PooledAllocator with list and hash-map containers. Freed nodes are reused, and copies of
 * one allocator share a pool that outlives any one container. Rebinding for hash buckets also
 * works.
 */
#include <gtest/gtest.h>

#include <list>
#include <unordered_map>

#include "core/utils/PooledAllocator.h"

namespace {

using sim::utils::PooledAllocator;
using PooledList = std::list<int, PooledAllocator<int>>;

TEST(PooledAllocatorTest, FreedNodesAreHandedOutAgain)
{
    PooledList list;
    list.push_back(1);
    const int* first = &list.front();
    list.pop_front();
    list.push_back(2);
    // The node freed by pop_front is the one push_back receives next, so the address repeats.
    EXPECT_EQ(&list.front(), first);
    EXPECT_EQ(list.front(), 2);
}

// Lists built with one allocator share a pool and may exchange nodes; the
// pool outlives whichever list goes first.
TEST(PooledAllocatorTest, ListsSharingAPoolSpliceAndOutliveEachOther)
{
    // The list is held by pointer so that it can be destroyed partway through the test.
    auto owner = std::make_unique<PooledList>();
    PooledList other(owner->get_allocator());
    EXPECT_TRUE(owner->get_allocator() == other.get_allocator());
    // A separately built allocator has its own pool and compares unequal.
    EXPECT_FALSE(PooledList().get_allocator() == other.get_allocator());
    for (int value = 0; value < 4; ++value) {
        owner->push_back(value);
    }
    // Moves the nodes holding 0 and 1 into other; destroying owner then frees 2 and 3 while other
    // still draws on the pool.
    other.splice(other.end(), *owner, owner->begin(), std::next(owner->begin(), 2));
    owner.reset();
    other.push_back(9);
    EXPECT_EQ(other, (PooledList{{0, 1, 9}, other.get_allocator()}));
}

TEST(PooledAllocatorTest, HashMapNodesAndBucketsWork)
{
    // The map rebinds the allocator for its nodes and bucket arrays, and three fill-and-clear
    // rounds reuse freed nodes.
    std::unordered_map<int, int, std::hash<int>, std::equal_to<int>, PooledAllocator<std::pair<const int, int>>> map;
    for (int round = 0; round < 3; ++round) {
        for (int key = 0; key < 100; ++key) {
            map[key] = key * round;
        }
        EXPECT_EQ(map.size(), 100u);
        EXPECT_EQ(map.at(7), 7 * round);
        map.clear();
    }
}

}  // namespace
