#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "memory/CacheRig.h"

// Counts the allocations made through operator new while counting is on, to
// check that the per-access paths of the cache storage do not allocate.
namespace {
bool counting = false;
std::size_t allocations = 0;

// Kept out of line so that the compiler does not pair a free() with the
// replaced operator new at a call site.
[[gnu::noinline]] void* raw_allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
[[gnu::noinline]] void raw_release(void* memory) { std::free(memory); }
}  // namespace

void* operator new(std::size_t size)
{
    if (counting) {
        ++allocations;
    }
    if (void* memory = raw_allocate(size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { raw_release(memory); }
void operator delete(void* memory, std::size_t) noexcept { raw_release(memory); }

namespace {

using sim::test::CacheRig;
using sim::test::valid_line;

class CacheAllocation : public ::testing::TestWithParam<const char*> {};

TEST_P(CacheAllocation, LookupsHitsVictimSearchesAndEvictionsDoNotAllocate)
{
    const std::string policy = GetParam();
    std::string text = "[DL1Cache]\ndefault-policy = P\n[P]\ntype = " + policy + "\n";
    if (policy == "SRRIP") {
        text += "insert_policy = BIMODAL\nhit_promotion_policy = FREQUENCY_PRIORITY\nrrpv_width = 3\n";
    } else if (policy == "TDAKE") {
        text += "insert_on_LRU = NON_IN_OUT\nevict_type = NONE\nkeep_type = NONE\n";
    }
    CacheRig rig(text);
    ::testing::internal::CaptureStdout();
    auto cache = rig.make_cache(64, 8, 64, true);
    ::testing::internal::GetCapturedStdout();
    for (std::uint64_t line = 0; line < 64; ++line) {
        ASSERT_TRUE(cache->insert(line * 64, valid_line()));
    }
    allocations = 0;
    counting = true;
    delete new int(1);  // the counting operator new is in use
    ASSERT_EQ(allocations, 1u);
    allocations = 0;
    std::size_t misses = 0;
    for (std::uint64_t round = 0; round < 200; ++round) {
        for (std::uint64_t line = 0; line < 64; ++line) {
            misses += cache->access(line * 64) == nullptr ? 1 : 0;
            misses += cache->access((line + 1000) * 64, false) == nullptr ? 1 : 0;
        }
        const std::uint64_t tag = (round % 64) * 64;
        const auto* victim = cache->inspect_evict(tag, false);
        misses += cache->can_evict(tag) && victim != nullptr ? 0 : 1;
    }
    const std::size_t lookup_allocations = allocations;
    // An eviction frees a way; the insertion that refills it may allocate
    // its tag-map entries, which are not counted.
    std::size_t eviction_allocations = 0;
    for (std::uint64_t round = 0; round < 100; ++round) {
        const std::uint64_t tag = (round % 64 + 2000) * 64;
        allocations = 0;
        const auto victim = cache->evict(tag);
        eviction_allocations += allocations;
        counting = false;
        ASSERT_TRUE(cache->insert(tag, valid_line()));
        ASSERT_TRUE(cache->remove(tag));
        ASSERT_TRUE(cache->insert(victim.first, victim.second));
        counting = true;
    }
    counting = false;
    EXPECT_EQ(misses, 200u * 64u);
    EXPECT_EQ(lookup_allocations, 0u) << policy;
    EXPECT_EQ(eviction_allocations, 0u) << policy;
}

INSTANTIATE_TEST_SUITE_P(Policies, CacheAllocation,
                         ::testing::Values("LRU", "TDAKE", "NRU", "TreePLRU", "Random", "SRRIP"));

}  // namespace
