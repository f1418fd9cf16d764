/*
 * Prints sum_ / total_, or 0 when total_ is 0, before the base trailer.
 */
#include "core/stats/TimeAverage.h"

namespace sim::stats {

TimeAverage::~TimeAverage()
{
    if (total_ != 0) {
        out_ << sum_ / static_cast<double>(total_);
    } else {
        out_ << 0;
    }
}

}  // namespace sim::stats
