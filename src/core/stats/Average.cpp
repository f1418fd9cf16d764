/*
 * When an Average is destroyed, prints its sample mean, or 0 without samples.
 */
#include "core/stats/Average.h"

namespace sim::stats {

Average::~Average()
{
    if (count_ != 0) {
        out_ << get_mean();
    } else {
        out_ << 0;
    }
}

}  // namespace sim::stats
