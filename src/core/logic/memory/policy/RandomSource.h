#pragma once

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <random>

namespace sim::logic::memory::policy {

// The minimal-standard engine: x becomes 16807 * x mod (2^31 - 1); a seed is
// taken modulo 2^31 - 1 with 0 replaced by 1 (the sequence of
// std::minstd_rand0). The modulus is a Mersenne prime, so the remainder is
// taken by folding the product's high bits onto its low ones instead of by
// a division: the engine's steps form the longest dependent chain of a
// random eviction.
class MinStdEngine {
public:
    using result_type = std::uint_fast32_t;

    static constexpr result_type multiplier = 16807;
    static constexpr result_type increment = 0;
    static constexpr result_type modulus = 2147483647;
    static constexpr result_type default_seed = 1;

    static constexpr result_type min() { return 1; }
    static constexpr result_type max() { return modulus - 1; }

    MinStdEngine() : MinStdEngine(default_seed) {}
    explicit MinStdEngine(result_type value) { seed(value); }

    void seed(result_type value)
    {
        state_ = static_cast<std::uint32_t>(value % modulus);
        if (state_ == 0) {
            state_ = 1;
        }
    }

    result_type operator()()
    {
        // The product is below 2^46; 2^31 is 1 modulo the modulus, so the
        // high bits add to the low ones, and the sum is below twice the
        // modulus.
        const std::uint64_t product = std::uint64_t{multiplier} * state_;
        std::uint64_t folded = (product & modulus) + (product >> 31);
        if (folded >= modulus) {
            folded -= modulus;
        }
        state_ = static_cast<std::uint32_t>(folded);
        return state_;
    }

    void discard(unsigned long long steps)
    {
        for (; steps != 0; --steps) {
            (*this)();
        }
    }

    friend bool operator==(const MinStdEngine&, const MinStdEngine&) = default;

private:
    // Always in [1, modulus).
    std::uint32_t state_ = 1;
};

// A seed for a new engine from the system random device.
inline std::uint64_t seed_from_device()
{
    std::random_device device("default");
    return device();
}

// Uniform single-precision numbers in [a, b) drawn from one engine step,
// computed here rather than by a library distribution so that the sequence
// of draws is the same with every standard library.
struct UniformFloat {
    float a_ = 0.0F;
    float b_ = 1.0F;

    float operator()(MinStdEngine& engine) const
    {
        const std::uint64_t x = engine();
        float u = static_cast<float>(x - MinStdEngine::min()) / 2147483648.0F;
        if (u >= 1.0F) {
            u = std::nextafterf(1.0F, 0.0F);
        }
        return u * (b_ - a_) + a_;
    }
};

// Remainders by one fixed bound without a division: with M = 2^64 / bound
// rounded up, value % bound is the high word of (M * value mod 2^64) * bound,
// exact for every 32-bit value and bound (the product of a 64-bit and a
// 32-bit number needs 96 bits, hence the 128-bit step).
class BoundDivisor {
public:
    constexpr BoundDivisor() = default;
    constexpr explicit BoundDivisor(std::uint32_t bound)
        : bound_(bound), reciprocal_(~std::uint64_t{0} / bound + 1)
    {
    }

    constexpr std::uint32_t remainder(std::uint32_t value) const
    {
        const std::uint64_t fraction = reciprocal_ * value;
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * bound_) >> 64);
    }

    constexpr std::uint32_t bound() const { return bound_; }

private:
    std::uint32_t bound_ = 1;
    std::uint64_t reciprocal_ = 0;
};

// The engine's values less its minimum: [0, engine_range).
inline constexpr std::uint32_t engine_range = MinStdEngine::max() - MinStdEngine::min() + 1;

// What a draw below one bound needs: the bound's divisor, and the rejection
// limit, the largest multiple of the bound within the engine's range.
struct DrawBound {
    constexpr DrawBound() = default;
    constexpr explicit DrawBound(std::uint32_t bound) : divisor_(bound), limit_(engine_range - engine_range % bound) {}

    BoundDivisor divisor_;
    std::uint32_t limit_ = engine_range;
};

// Bounds up to this (the way counts of ordinary caches) are looked up in a
// table built at compile time; larger ones are computed per draw.
inline constexpr std::uint32_t tabulated_draw_bounds = 64;

inline constexpr std::array<DrawBound, tabulated_draw_bounds + 1> draw_bound_table = [] {
    std::array<DrawBound, tabulated_draw_bounds + 1> table{};
    for (std::uint32_t bound = 1; bound <= tabulated_draw_bounds; ++bound) {
        table[bound] = DrawBound(bound);
    }
    return table;
}();

// A uniform integer in [0, bound) from the engine, by rejection so that
// every value is equally likely: engine values at or above the largest
// multiple of bound within the range are drawn again, and the first one
// below it gives its remainder. bound must be at least 1.
inline std::uint64_t draw_below(MinStdEngine& engine, std::uint64_t bound)
{
    assert(bound >= 1 && bound <= engine_range);
    if (bound <= tabulated_draw_bounds) {
        const DrawBound& draw = draw_bound_table[bound];
        std::uint32_t value = 0;
        do {
            value = static_cast<std::uint32_t>(engine() - MinStdEngine::min());
        } while (value >= draw.limit_);
        return draw.divisor_.remainder(value);
    }
    const auto narrow_bound = static_cast<std::uint32_t>(bound);
    const std::uint32_t limit = engine_range - engine_range % narrow_bound;
    std::uint32_t value = 0;
    do {
        value = static_cast<std::uint32_t>(engine() - MinStdEngine::min());
    } while (value >= limit);
    return value % narrow_bound;
}

}  // namespace sim::logic::memory::policy
