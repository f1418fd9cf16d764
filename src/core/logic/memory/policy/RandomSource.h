#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <random>

namespace sim::logic::memory::policy {

// The minimal-standard engine: x becomes 16807 * x mod (2^31 - 1); a seed is
// taken modulo 2^31 - 1 with 0 replaced by 1.
using MinStdEngine = std::minstd_rand0;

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

// A uniform integer in [0, bound) from the engine, by rejection so that
// every value is equally likely. bound must be at least 1.
inline std::uint64_t draw_below(MinStdEngine& engine, std::uint64_t bound)
{
    const std::uint64_t range = MinStdEngine::max() - MinStdEngine::min() + 1;
    assert(bound >= 1 && bound <= range);
    const std::uint64_t limit = range - range % bound;
    std::uint64_t value = 0;
    do {
        value = engine() - MinStdEngine::min();
    } while (value >= limit);
    return value % bound;
}

}  // namespace sim::logic::memory::policy
