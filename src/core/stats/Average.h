#pragma once

#include <cstdint>
#include <string>

#include "core/stats/Stat.h"

namespace sim::stats {

// The mean of the samples added; prints 0 when there are none.
class Average : public Stat {
public:
    template <typename Owner>
    Average(const Owner& owner, const std::string& name) : Stat(owner, name)
    {
    }
    ~Average() override;

    void add_sample(double v)
    {
        sum_ += v;
        ++count_;
    }

    // Averages are not extrapolated.
    void extrapolate(std::uint64_t, std::uint64_t) override {}

    // The mean as printed; 0 without samples.
    double get_mean() const { return count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_); }
    std::uint64_t get_count() const { return count_; }

private:
    double sum_ = 0.0;
    std::uint64_t count_ = 0;
};

}  // namespace sim::stats
