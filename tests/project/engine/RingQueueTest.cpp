#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "core/engine/RingQueue.h"

namespace {

using sim::engine::RingQueue;

// Pushes and pops in uneven bursts, so the ring grows while its items wrap
// around the end of the slots; the order must stay first in, first out.
TEST(RingQueueTest, KeepsTheOrderWhileGrowingAcrossTheWrap)
{
    RingQueue<std::string> ring;
    std::deque<std::string> expected;
    int next = 0;
    for (int round = 0; round < 40; ++round) {
        for (int push = 0; push < round % 7 + 1; ++push) {
            ring.push_back(std::to_string(next));
            expected.push_back(std::to_string(next));
            ++next;
        }
        for (int pop = 0; pop < round % 5 && !expected.empty(); ++pop) {
            ASSERT_EQ(ring.front(), expected.front());
            ring.pop_front();
            expected.pop_front();
        }
        ASSERT_EQ(ring.size(), expected.size());
        // Walking the ring gives the items oldest first, across the wrap.
        ASSERT_TRUE(std::equal(ring.begin(), ring.end(), expected.begin(), expected.end()));
        if (!expected.empty()) {
            ASSERT_EQ(ring.back(), expected.back());
        }
    }
    while (!expected.empty()) {
        ASSERT_EQ(ring.front(), expected.front());
        ring.pop_front();
        expected.pop_front();
    }
    EXPECT_TRUE(ring.empty());
}

// A slot taken with append_slot is the new back; clear forgets every item
// and the ring starts over in its old slots.
TEST(RingQueueTest, AppendedSlotIsTheBackAndClearEmptiesTheRing)
{
    RingQueue<int> ring;
    for (int value = 0; value < 6; ++value) {
        ring.append_slot() = value;
        ASSERT_EQ(ring.back(), value);
    }
    ring.pop_front();
    EXPECT_EQ(ring.front(), 1);
    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.begin(), ring.end());
    ring.push_back(7);
    EXPECT_EQ(ring.front(), 7);
    EXPECT_EQ(ring.size(), 1u);
}

}  // namespace
