#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/stats/Stat.h"

namespace sim::stats {

// One average per key. Prints "key:mean" for every key, joined by ':'.
class AverageMap : public Stat {
public:
    template <typename Owner>
    AverageMap(const Owner& owner, const std::string& name) : Stat(owner, name)
    {
    }
    ~AverageMap() override;

    void add_sample(std::uint64_t key, double v)
    {
        auto& [sum, count] = entries_[key];
        sum += v;
        ++count;
    }

    // Averages are not extrapolated.
    void extrapolate(std::uint64_t, std::uint64_t) override {}

private:
    std::unordered_map<std::uint64_t, std::pair<double, std::uint64_t>> entries_;  // sum, count
};

}  // namespace sim::stats
