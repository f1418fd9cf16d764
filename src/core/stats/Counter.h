#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/stats/Stat.h"

namespace sim::stats {

// A count per key. Owners that count per work descriptor use the descriptor
// id as key; the others use key 0. Prints the sum over all keys.
class Counter : public Stat {
public:
    template <typename Owner>
    Counter(const Owner& owner, const std::string& name) : Stat(owner, name)
    {
    }
    ~Counter() override;

    // Add 1 or v to key 0; return the new value of key 0.
    std::uint64_t operator++(int) { return ++small_values_[0]; }
    std::uint64_t operator+=(std::uint64_t v) { return small_values_[0] += v; }
    // The count of key, created as 0 when missing.
    std::uint64_t& operator[](std::uint64_t key)
    {
        return key < kSmallKeys ? small_values_[key] : values_[key];
    }

    // Key b takes the value of key a (both created when missing).
    void extrapolate(std::uint64_t a, std::uint64_t b) override;

    // The sum over all keys, as printed (wrapping).
    std::uint64_t get_total() const;
    // The count of key; 0 when it was never touched.
    std::uint64_t get_value(std::uint64_t key) const;

private:
    // Small keys (key 0 and the first work descriptors) count in place; a
    // count that was never touched is 0 either way, and only the sum is
    // printed, so the split is not visible.
    static constexpr std::uint64_t kSmallKeys = 16;
    std::array<std::uint64_t, kSmallKeys> small_values_{};
    std::unordered_map<std::uint64_t, std::uint64_t> values_;
};

}  // namespace sim::stats
