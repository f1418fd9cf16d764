/*
 * Checks TagIndex, which stores slot numbers and reads each slot's tag back through a key_of
 * function, against an unordered_map from tag to slot. A fixed xorshift sequence chooses, at each
 * step, a lookup followed by an erase or a duplicate insert, or an insert into a free slot, and
 * the size must match after every step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/logic/memory/TagIndex.h"

// The tag index against a standard map: random inserts and erases over a
// small table, so that probe runs wrap around the end of the table and
// erasing has to shift entries back across the wrap.
namespace {

using sim::logic::memory::TagIndex;

struct Slots {
    std::vector<std::uint64_t> tags;
    auto key_of() const
    {
        // The lambda reads tags through this, so the index always sees the owner's current tags,
        // and the owner must outlive every call that uses it.
        return [this](std::uint32_t slot) -> const std::uint64_t& { return tags[slot]; };
    }
};

TEST(TagIndexTest, AgreesWithAMapUnderRandomInsertsAndErases)
{
    // Table sizes include 1 and sizes that are not powers of two.
    for (const std::size_t slots : {1u, 3u, 8u, 16u, 33u}) {
        SCOPED_TRACE(slots);
        Slots owner{std::vector<std::uint64_t>(slots, 0)};
        TagIndex<std::uint64_t> index(slots);
        std::unordered_map<std::uint64_t, std::uint32_t> expected;
        std::vector<std::uint32_t> free;
        for (std::uint32_t slot = 0; slot < slots; ++slot) {
            free.push_back(slot);
        }
        // The fixed start state makes each run take the same sequence of steps.
        std::uint64_t state = 88172645463325252ULL;
        for (int step = 0; step < 20000; ++step) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // Few distinct tags, all in one cache set: many collide.
            const std::uint64_t tag = (state % (2 * slots + 3)) << 12;
            const auto known = expected.find(tag);
            if (known != expected.end()) {
                ASSERT_EQ(index.find(tag, owner.key_of()), known->second);
                // The low bit of the state chooses between erasing the tag, which returns its
                // slot, and inserting it again, which must be refused.
                if (state & 1) {
                    ASSERT_EQ(index.erase(tag, owner.key_of()), known->second);
                    free.push_back(known->second);
                    expected.erase(known);
                } else {
                    ASSERT_FALSE(index.insert(tag, known->second, owner.key_of()));
                }
            } else {
                ASSERT_EQ(index.find(tag, owner.key_of()), index.end());
                ASSERT_EQ(index.erase(tag, owner.key_of()), index.end());
                if (!free.empty()) {
                    const std::uint32_t slot = free.back();
                    free.pop_back();
                    // The tag is written to the slot before insert so that key_of returns it while
                    // the index places it.
                    owner.tags[slot] = tag;
                    ASSERT_TRUE(index.insert(tag, slot, owner.key_of()));
                    expected.emplace(tag, slot);
                }
            }
            ASSERT_EQ(index.size(), expected.size());
        }
        for (const auto& [tag, slot] : expected) {
            EXPECT_EQ(index.find(tag, owner.key_of()), slot);
        }
        index.clear();
        EXPECT_EQ(index.size(), 0u);
        for (const auto& entry : expected) {
            EXPECT_EQ(index.find(entry.first, owner.key_of()), index.end());
        }
    }
}

}  // namespace
