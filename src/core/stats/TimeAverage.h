#pragma once

#include <cstdint>
#include <string>

#include "core/stats/Stat.h"

namespace sim::stats {

// A value averaged over time: prints sum_ / total_, or 0 while total_ is 0.
// checkpoint() marks the point up to which the current value was sampled.
class TimeAverage : public Stat {
public:
    template <typename Owner>
    TimeAverage(const Owner& owner, const std::string& name) : Stat(owner, name)
    {
    }
    ~TimeAverage() override;

    // Starts a new sampling interval when time has advanced since the last one.
    void checkpoint()
    {
        if (total_ > mark_) {
            mark_ = total_;
            value_ = 0;
        }
    }

    // Time averages are not extrapolated.
    void extrapolate(std::uint64_t, std::uint64_t) override {}

private:
    double sum_ = 0.0;
    std::uint64_t value_ = 0;
    std::uint64_t mark_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace sim::stats
