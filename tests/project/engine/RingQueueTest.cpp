#include <gtest/gtest.h>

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
    }
    while (!expected.empty()) {
        ASSERT_EQ(ring.front(), expected.front());
        ring.pop_front();
        expected.pop_front();
    }
    EXPECT_TRUE(ring.empty());
}

}  // namespace
