#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/stats/Stat.h"

namespace sim::stats {

// Samples sorted into bins between min (inclusive) and max (exclusive), with
// counts of the samples below and above. Bins are either of equal width or,
// in exponential mode, bounded by the powers of two 1, 2, 4, ... Prints one
// line for the underflows, one per bin and one for the overflows.
class Histogram : public Stat {
public:
    template <typename Owner>
    Histogram(const Owner& owner, const std::string& name, double min, double max, unsigned nbins,
              bool exponential)
        : Stat(owner, name), bins_(nbins, 0), min_(min), max_(max), nbins_(nbins),
          exponential(exponential)
    {
        build_edges();
    }
    ~Histogram() override;

    void add_sample(std::uint64_t v);

    // Histograms are not extrapolated.
    void extrapolate(std::uint64_t, std::uint64_t) override {}

    std::uint64_t get_bin(std::size_t index) const { return bins_.at(index); }
    std::uint64_t get_underflows() const { return underflows_; }
    std::uint64_t get_overflows() const { return overflows_; }

private:
    // Checks the bounds and, in exponential mode, builds the edges; bounds
    // that no bin layout can serve end the run.
    void build_edges();
    [[noreturn]] void reject(const char* reason) const;

    std::vector<std::uint64_t> bins_;
    std::uint64_t underflows_ = 0;
    std::uint64_t overflows_ = 0;
    double min_;
    double max_;
    std::uint32_t nbins_;
    bool exponential;
    std::vector<std::uint32_t> edges_;
};

}  // namespace sim::stats
