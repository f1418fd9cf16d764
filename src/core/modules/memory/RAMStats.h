#pragma once

#include <memory>

#include "core/stats/Average.h"
#include "core/stats/Counter.h"
#include "core/stats/TimeAverage.h"
#include "core/stats/VulnerabilityStat.h"

namespace sim::memory {

// The statistics of a DRAM module. Each statistic prints its line when the
// bundle is destroyed, so the lines come out in reverse declaration order.
struct RAMStats {
    template <typename Owner>
    explicit RAMStats(const Owner& owner)
        : total_latency_(owner, "Total requests latency"),
          requests_(owner, "Request count"),
          served_requests_(owner, "Served request count"),
          blocking_cycles_(owner, "Cycles spent blocking new requests"),
          occupancy_(owner, "Average occupancy"),
          read_occupancy_(owner, "Average read occupancy"),
          write_occupancy_(owner, "Average write occupancy"),
          prefetch_occupancy_(owner, "Average prefetch occupancy"),
          read_requests_(owner, "Number of read requests"),
          write_requests_(owner, "Number of write requests"),
          prefetch_requests_(owner, "Number of prefetch requests"),
          access_time_(owner, "Average access time"),
          read_access_time_(owner, "Average read access time"),
          write_access_time_(owner, "Average write access time"),
          prefetch_access_time_(owner, "Average prefetch access time"),
          vulnerability_stat_(),
          lines_accessed_(owner, "Total number of cache line accessed")
    {
    }

    stats::Counter total_latency_;
    stats::Counter requests_;
    stats::Counter served_requests_;
    stats::Counter blocking_cycles_;
    stats::TimeAverage occupancy_;
    stats::TimeAverage read_occupancy_;
    stats::TimeAverage write_occupancy_;
    stats::TimeAverage prefetch_occupancy_;
    stats::Counter read_requests_;
    stats::Counter write_requests_;
    stats::Counter prefetch_requests_;
    stats::Average access_time_;
    stats::Average read_access_time_;
    stats::Average write_access_time_;
    stats::Average prefetch_access_time_;
    // Chosen by configuration; null when none is asked for. The owning
    // module finalizes it before the bundle is destroyed.
    std::unique_ptr<stats::VulnerabilityStat> vulnerability_stat_;
    stats::Counter lines_accessed_;
};

}  // namespace sim::memory
