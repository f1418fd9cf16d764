/*
 * Sums and looks up a Counter's per-key counts, which sit in a fixed array for keys below
 * kSmallKeys and in a hash map for the rest; the destructor prints the sum.
 */
#include "core/stats/Counter.h"

namespace sim::stats {

Counter::~Counter()
{
    out_ << get_total();
}

void Counter::extrapolate(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t value = (*this)[a];
    (*this)[b] = value;
}

std::uint64_t Counter::get_total() const
{
    std::uint64_t total = 0;
    // The sum wraps modulo 2^64 on overflow.
    for (const std::uint64_t value : small_values_) {
        total += value;
    }
    for (const auto& entry : values_) {
        total += entry.second;
    }
    return total;
}

std::uint64_t Counter::get_value(std::uint64_t key) const
{
    if (key < kSmallKeys) {
        return small_values_[key];
    }
    // find leaves a missing key uncreated, unlike operator[].
    const auto found = values_.find(key);
    return found == values_.end() ? 0 : found->second;
}

}  // namespace sim::stats
