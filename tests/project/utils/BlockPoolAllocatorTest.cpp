#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

#include "core/utils/PooledAllocator.h"

namespace {

using sim::utils::BlockPoolAllocator;

// A freed block goes only to a request of its own byte size, whichever
// rebind of the allocator asks; other sizes come from the heap.
TEST(BlockPoolAllocatorTest, FreedBlocksServeOnlyTheirOwnSize)
{
    BlockPoolAllocator<std::uint64_t> words;
    std::uint64_t* const block = words.allocate(4);
    words.deallocate(block, 4);

    std::uint64_t* const larger = words.allocate(5);
    EXPECT_NE(larger, block);
    BlockPoolAllocator<std::uint32_t> halves(words);  // the same pool
    std::uint32_t* const same_bytes = halves.allocate(8);
    EXPECT_EQ(static_cast<void*>(same_bytes), static_cast<void*>(block));
    EXPECT_TRUE(halves == words);
    EXPECT_FALSE(BlockPoolAllocator<std::uint64_t>() == words);

    halves.deallocate(same_bytes, 8);
    words.deallocate(larger, 5);
}

// A deque that moves through many blocks and grows its map keeps its items
// in order (the sanitizer build checks that no block is handed out twice).
TEST(BlockPoolAllocatorTest, DequeKeepsItsOrderWhileReusingBlocks)
{
    std::deque<std::string, BlockPoolAllocator<std::string>> pooled;
    std::deque<std::string> plain;
    int next = 0;
    for (int round = 0; round < 30; ++round) {
        const int pushes = (round % 3 == 0) ? 200 : 40;
        for (int i = 0; i < pushes; ++i) {
            pooled.push_back(std::to_string(next));
            plain.push_back(std::to_string(next));
            ++next;
        }
        const int pops = (round % 4 == 3) ? static_cast<int>(plain.size()) : 50;
        for (int i = 0; i < pops && !plain.empty(); ++i) {
            ASSERT_EQ(pooled.front(), plain.front());
            pooled.pop_front();
            plain.pop_front();
        }
        ASSERT_EQ(pooled.size(), plain.size());
    }
    EXPECT_TRUE(std::equal(pooled.begin(), pooled.end(), plain.begin(), plain.end()));
}

}  // namespace
