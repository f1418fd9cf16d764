#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/logic/memory/policy/RandomSource.h"

namespace {

namespace policy = sim::logic::memory::policy;
using policy::MinStdEngine;

// Bounds around the edges of the fast paths: 1, 2, odd ones, powers of two,
// the largest tabulated bound and those beyond it, up to the whole range.
const std::vector<std::uint32_t> kEdgeBounds = {
    1,       2,       3,        5,           7,          8,          15,         16,
    31,      33,      63,       64,          65,         66,         100,        127,
    128,     255,     1000,     65535,       65536,      65537,      1u << 30,   (1u << 30) + 1,
    0x7FFFFFFDu, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};

// A draw below bound as defined: engine values at or above the largest
// multiple of bound within the engine's range are rejected, the first one
// below it gives its remainder.
std::uint64_t plain_draw_below(MinStdEngine& engine, std::uint64_t bound)
{
    const std::uint64_t range = MinStdEngine::max() - MinStdEngine::min() + 1;
    const std::uint64_t limit = range - range % bound;
    std::uint64_t value = 0;
    do {
        value = engine() - MinStdEngine::min();
    } while (value >= limit);
    return value % bound;
}

// The engine state whose next value is target (16807 has an inverse modulo
// the engine's prime modulus).
std::uint64_t state_before(std::uint64_t target)
{
    constexpr std::uint64_t modulus = MinStdEngine::modulus;
    std::uint64_t inverse = 1;
    std::uint64_t base = MinStdEngine::multiplier;
    for (std::uint64_t exponent = modulus - 2; exponent != 0; exponent >>= 1) {
        if ((exponent & 1) != 0) {
            inverse = inverse * base % modulus;
        }
        base = base * base % modulus;
    }
    return target * inverse % modulus;
}

TEST(RandomSourceTest, EngineGivesTheStandardMinimalStandardSequence)
{
    const std::uint64_t modulus = 2147483647;
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{42}, modulus - 1, modulus,
                                     modulus + 1, 2 * modulus, (std::uint64_t{1} << 32) + 7, ~std::uint64_t{0}}) {
        MinStdEngine engine(seed);
        std::minstd_rand0 standard(seed);
        for (int step = 0; step < 100000; ++step) {
            ASSERT_EQ(engine(), standard()) << "seed " << seed << " step " << step;
        }
        engine.seed(seed + 3);
        standard.seed(seed + 3);
        engine.discard(1000);
        standard.discard(1000);
        EXPECT_EQ(engine(), standard()) << "seed " << seed;
    }
    EXPECT_EQ(MinStdEngine::min(), std::minstd_rand0::min());
    EXPECT_EQ(MinStdEngine::max(), std::minstd_rand0::max());
    EXPECT_EQ(MinStdEngine()(), std::minstd_rand0()());
}

TEST(RandomSourceTest, BoundDivisorGivesTheRemainderOfEveryValue)
{
    std::vector<std::uint32_t> bounds = kEdgeBounds;
    for (std::uint32_t bound = 1; bound <= policy::tabulated_draw_bounds + 2; ++bound) {
        bounds.push_back(bound);
    }
    std::mt19937 generator(2024);
    for (const std::uint32_t bound : bounds) {
        const policy::BoundDivisor divisor(bound);
        std::vector<std::uint32_t> values = {0,           1,           bound - 1,   bound,
                                             bound + 1,   2 * bound,   0x7FFFFFFDu, 0x7FFFFFFEu,
                                             0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
        for (int i = 0; i < 2000; ++i) {
            values.push_back(static_cast<std::uint32_t>(generator()));
        }
        for (const std::uint32_t value : values) {
            ASSERT_EQ(divisor.remainder(value), value % bound) << value << " % " << bound;
        }
    }
}

TEST(RandomSourceTest, TableHoldsEachSmallBoundsDivisorAndRejectionLimit)
{
    const std::uint64_t range = MinStdEngine::max() - MinStdEngine::min() + 1;
    ASSERT_EQ(policy::engine_range, range);
    for (std::uint32_t bound = 1; bound <= policy::tabulated_draw_bounds; ++bound) {
        const policy::DrawBound& entry = policy::draw_bound_table[bound];
        EXPECT_EQ(entry.divisor_.bound(), bound);
        EXPECT_EQ(entry.limit_, range - range % bound) << bound;
    }
}

// The same results from the same engine states, and the engines left in
// step (the number of values taken is part of a seeded run's sequence).
TEST(RandomSourceTest, DrawBelowMatchesThePlainDefinitionValueForValue)
{
    for (const std::uint32_t bound : kEdgeBounds) {
        if (bound > policy::engine_range) {
            continue;
        }
        MinStdEngine fast(bound);
        MinStdEngine plain(bound);
        for (int draw = 0; draw < 3000; ++draw) {
            ASSERT_EQ(policy::draw_below(fast, bound), plain_draw_below(plain, bound)) << bound << " #" << draw;
        }
        EXPECT_EQ(fast, plain) << bound;
    }
}

TEST(RandomSourceTest, ValuesAtTheRejectionLimitAreDrawnAgain)
{
    const std::uint64_t range = policy::engine_range;
    // Bounds that do not divide the range (it is 2 * 3^2 * 7 * 11 * 31 * 151 * 331),
    // tabulated and not, and one that rejects almost half of the values.
    for (const std::uint64_t bound : {std::uint64_t{5}, std::uint64_t{64}, std::uint64_t{100}, (range / 2) + 1}) {
        const std::uint64_t limit = range - range % bound;
        ASSERT_LT(limit, range) << bound;
        // The next engine value is the first one rejected, or the largest.
        for (const std::uint64_t rejected : {limit, range - 1}) {
            MinStdEngine fast(state_before(rejected + MinStdEngine::min()));
            MinStdEngine plain = fast;
            MinStdEngine one_value = fast;
            one_value.discard(1);
            const std::uint64_t drawn = policy::draw_below(fast, bound);
            EXPECT_EQ(drawn, plain_draw_below(plain, bound)) << bound;
            EXPECT_EQ(fast, plain) << bound;
            EXPECT_NE(fast, one_value) << bound << ": the rejected value was taken";
            EXPECT_LT(drawn, bound);
        }
    }
}

}  // namespace
