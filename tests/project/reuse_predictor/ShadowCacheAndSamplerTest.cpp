#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <vector>

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/FakeCache.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/Predictor.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/Sampler.h"

namespace {

using Definition = std::vector<unsigned long>;
constexpr unsigned long BIAS = 2;

TEST(FakeCacheTest, LruAgesBurstsAndEvictsTheOldestBlock)
{
    FakeCache cache(2, 64, 256);  // 2 sets of 2 ways
    const unsigned long A = 0x000, B = 0x080, C = 0x100;  // all in set 0
    struct Step {
        unsigned long address;
        bool hit;
        bool burst;
    };
    const Step steps[] = {
        {A, false, false},  // A filled, age 1
        {B, false, false},  // B age 1, A age 2
        {A, true, false},   // hit on the older block: no burst
        {A + 8, true, true},  // same block again: a burst
        {C, false, false},  // evicts B, the least recently used
        {A, true, false},
        {B, false, false},  // B was evicted; now C is evicted
        {C, false, false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(cache.access(steps[i].address, false, false), steps[i].hit) << "step " << i;
        EXPECT_EQ(cache.was_burst_last_access(), steps[i].burst) << "step " << i;
    }
}

TEST(FakeCacheTest, ProbesAndBypassedMissesLeaveTheSetAlone)
{
    FakeCache cache(2, 64, 256);
    EXPECT_FALSE(cache.access(0x000, true, false));  // probe miss: no fill
    EXPECT_FALSE(cache.holds(0x000));
    EXPECT_FALSE(cache.access(0x000, false, true));  // bypassed miss: no fill
    EXPECT_FALSE(cache.access(0x000, true, false));

    cache.access(0x000, false, false);
    cache.access(0x080, false, false);              // 0x080 age 1, 0x000 age 2
    EXPECT_TRUE(cache.access(0x000, true, false));  // a probe hit does not refresh
    EXPECT_FALSE(cache.was_burst_last_access());
    EXPECT_TRUE(cache.access(0x080, true, false));
    EXPECT_TRUE(cache.was_burst_last_access());
    cache.access(0x100, false, false);  // 0x000 is still the oldest
    EXPECT_FALSE(cache.holds(0x000));
    EXPECT_TRUE(cache.holds(0x080));
    EXPECT_TRUE(cache.access(0x080, false, true));  // bypass plays no part on a hit
}

TEST(FakeCacheTest, SetIndexIsTheBlockNumberMasked)
{
    FakeCache cache(4, 64, 64 * 64 * 4);  // 64 sets
    EXPECT_EQ(cache.get_set_number(), 64u);
    EXPECT_EQ(cache.get_set(0x1040), 1u);
    EXPECT_EQ(cache.get_set(0x2000), 0u);
    EXPECT_EQ(cache.get_set(0xffc0), 63u);
    EXPECT_EQ(cache.get_set_from_block(130), 2u);
}

TEST(FakeCacheTest, BlockZeroIsEvictedLikeAnyOther)
{
    FakeCache cache(2, 64, 256);
    FakeCache::CacheSet set{{0, 2}, {6, 1}};
    EXPECT_EQ(cache.evict_victim_line(&set), 0u);
    EXPECT_EQ(set, (FakeCache::CacheSet{{6, 1}}));

    FakeCache::CacheSet lru{{1, 3}, {2, 1}, {3, 2}};
    cache.update_lru(&lru, 3);  // only the younger block 2 ages
    EXPECT_EQ(lru, (FakeCache::CacheSet{{1, 3}, {2, 2}, {3, 1}}));
}

TEST(FakeCacheTest, DescriptionText)
{
    FakeCache cache(2, 64, 256);
    std::ostringstream out;
    out << cache;
    EXPECT_EQ(out.str(), "FakeCache with : \n size:256 Bytes\n line size:64 Bytes\n sets:2\n ways:2\n offsset:6\n");
}

TEST(SamplerTest, SetHashIsOneParityBitPerSetIndexBit)
{
    Predictor four_sets(4, 4, 0, nullptr);  // lognsets 2
    Sampler small(4, 2, &four_sets);
    const unsigned long expected[] = {0, 3, 2, 1};
    for (unsigned long set = 0; set < 4; ++set) {
        EXPECT_EQ(small.get_sampler_set(set), expected[set]) << set;
    }

    Predictor many_sets(64, 4, 0, nullptr);  // lognsets 6
    Sampler sampler(4, 2, &many_sets);
    std::set<unsigned long> sampled;
    for (unsigned long set = 0; set < 64; ++set) {
        const unsigned long hash = sampler.get_sampler_set(set);
        EXPECT_LT(hash, 64u);
        if (sampler.is_sampleable(hash)) {
            sampled.insert(set);
        }
    }
    EXPECT_EQ(sampled, (std::set<unsigned long>{0, 12, 54, 58}));

    Predictor largest(2048, 4, 0, nullptr);  // all eleven masks in use
    Sampler wide(2048, 1, &largest);
    std::set<unsigned long> hashes;
    for (unsigned long set = 0; set < 2048; ++set) {
        hashes.insert(wide.get_sampler_set(set));
    }
    EXPECT_EQ(*hashes.rbegin(), 2047u);
}

TEST(SamplerTest, TrainingTraceOfTwoWays)
{
    // Bias heuristics with dead-block positions 0, 1 and 2, all on counter 0.
    const std::vector<Definition> definitions = {{BIAS, 0, 0}, {BIAS, 1, 0}, {BIAS, 2, 0}};
    Predictor predictor(1, 4, definitions.size(), definitions.data());
    Sampler sampler(1, 2, &predictor);
    const auto counters = [&predictor] {
        return std::vector<int64_t>{predictor.get_heuristic(0).get_value(0), predictor.get_heuristic(1).get_value(0),
                                    predictor.get_heuristic(2).get_value(0)};
    };
    const unsigned long X = 0x1000, Y = 0x2008, Z = 0x3010;
    sampler.update_sampler(0x400, X, false, false, 0);  // X at position 0
    EXPECT_EQ(counters(), (std::vector<int64_t>{0, 0, 0}));
    sampler.update_sampler(0x400, Y, false, false, 0);  // X ages to 1: dead for A = 1
    EXPECT_EQ(counters(), (std::vector<int64_t>{0, 1, 0}));
    sampler.update_sampler(0x400, Z, false, false, 0);  // X evicted at 1, Y ages to 1
    EXPECT_EQ(counters(), (std::vector<int64_t>{0, 3, 0}));
    sampler.update_sampler(0x400, Y, false, true, 0);  // reuse at 1 for A >= 1, Z ages to 1
    EXPECT_EQ(counters(), (std::vector<int64_t>{0, 3, -1}));
    sampler.update_sampler(0x400, Y, false, true, 0);  // reuse at 0 for every A
    EXPECT_EQ(counters(), (std::vector<int64_t>{-1, 2, -2}));
    sampler.update_sampler(0x400, X + 1, false, false, 0);  // another address: Z (at 1) evicted, Y ages
    EXPECT_EQ(counters(), (std::vector<int64_t>{-1, 4, -2}));
}

TEST(SamplerTest, TraceRemembersTheIndicesOfTheLastAccess)
{
    // Bias with xor: the index is the pc modulo 8.
    const std::vector<Definition> definitions = {{BIAS, 0, 1}};
    Predictor predictor(1, 8, definitions.size(), definitions.data());
    Sampler sampler(1, 1, &predictor);
    sampler.update_sampler(0x3, 0x100, false, false, 0);
    sampler.update_sampler(0x5, 0x100, false, true, 0);  // reuse trains counter 3, the last access's index
    sampler.update_sampler(0x6, 0x200, false, false, 0);  // evicts 0x100: dead on counter 5
    EXPECT_EQ(predictor.get_heuristic(0).get_value(3), -1);
    EXPECT_EQ(predictor.get_heuristic(0).get_value(5), 1);
    EXPECT_EQ(predictor.get_heuristic(0).get_value(6), 0);
}

TEST(SamplerTest, DescriptionText)
{
    Predictor predictor(8, 4, 0, nullptr);
    Sampler sampler(4, 2, &predictor);
    std::ostringstream out;
    out << sampler;
    EXPECT_EQ(out.str(), "Sampler with: \n2 way and 4 set sampler \n3 predictor lognsets.\n");
}

}  // namespace
