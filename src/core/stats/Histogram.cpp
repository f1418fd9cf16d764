/*
 * Checks a histogram's bounds once it is built, sorts each sample into the underflows, the
 * overflows or a bin, and prints every count as its own trailed line on destruction. Exponential
 * bins are bounded by edges_, the powers of two up to the first one not below max.
 */
#include "core/stats/Histogram.h"

#include <cmath>
#include <ostream>

#include "core/utils/Log.h"

namespace sim::stats {

namespace {

// The largest upper bound the 32-bit power-of-two edges can reach.
constexpr double max_exponential_bound = 2147483648.0;  // 2^31

}  // namespace

void Histogram::reject(const char* reason) const
{
    utils::ErrorLog() << "[ERROR] Histogram " << stat_name_ << " of " << owner_name_ << ": min "
                      << min_ << ", max " << max_ << ", " << nbins_ << " bins: " << reason;
    utils::fatal_exit(-1);
}

void Histogram::build_edges()
{
    if (!exponential) {
        if (nbins_ == 0) {
            reject("a uniform histogram needs at least one bin");
        }
        if (min_ != std::floor(min_) || max_ != std::floor(max_)) {
            reject("uniform bounds must be whole numbers");
        }
        // Whole bounds and a width of at least 1 keep add_sample's integer width exact and
        // nonzero; the negated test also rejects NaN.
        if (!(max_ - min_ >= 1.0)) {
            reject("uniform range must be at least 1 wide");
        }
        return;
    }
    // Past 2^31 the doubling would wrap the 32-bit edge to 0 and never reach max; the negation
    // also rejects NaN.
    if (!(max_ <= max_exponential_bound)) {
        reject("exponential max must not exceed 2^31");
    }
    std::uint32_t edge = 0;
    // The first pass turns 0 into 1. Example: max 5 gives edges 1, 2, 4, 8, so at least 4 bins.
    do {
        edge *= 2;
        if (edge == 0) {
            edge = 1;
        }
        edges_.push_back(edge);
    } while (max_ > edge);
    if (nbins_ < edges_.size()) {
        reject("an exponential histogram needs a bin per power of two up to max");
    }
}

void Histogram::add_sample(std::uint64_t v)
{
    const double d = static_cast<double>(v);
    if (min_ > d) {
        ++underflows_;
    } else if (!(max_ > d)) {
        ++overflows_;
    } else if (exponential) {
        std::size_t f = 0;
        // f counts the edges not above v, and the last edge is at least max, so f stays in range;
        // bin 0 holds v = 0.
        while (f < edges_.size() && v >= edges_[f]) {
            ++f;
        }
        ++bins_[f];
    } else {
        // The product can exceed 64 bits for very wide ranges.
        const auto offset = static_cast<unsigned __int128>(static_cast<std::uint64_t>(d - min_));
        const auto width = static_cast<std::uint64_t>(max_ - min_);
        // Example: min 0, max 10, 4 bins, v 7: 7 * 4 / 10 = 2, so bin 2.
        ++bins_[static_cast<std::size_t>(offset * nbins_ / width)];
    }
}

Histogram::~Histogram()
{
    out_ << underflows_ << ":underflows";
    write_trailer();
    if (exponential) {
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            out_ << bins_[i] << ':';
            if (i == 0) {
                out_ << min_;
            } else {
                out_ << edges_[i - 1];
            }
            out_ << " to " << edges_[i] - 1;
            write_trailer();
        }
    } else {
        const double width = (max_ - min_) / nbins_;
        for (std::uint32_t i = 0; i < nbins_; ++i) {
            out_ << bins_[i] << ':' << min_ + i * width << " to " << min_ + (i + 1) * width - 1;
            write_trailer();
        }
    }
    out_ << overflows_ << ":overflows";
    write_trailer();
    // Every line already ended with write_trailer, so the base destructor must not add another.
    print_trailer_ = false;
}

}  // namespace sim::stats
