#pragma once

#include <cstdint>
#include <string>

#include "core/stats/Average.h"
#include "core/stats/Counter.h"
#include "core/stats/CounterMap.h"

namespace sim::memory {

// Every statistic of one cache module. The module builds it with itself as
// owner and hands it to its controller and prefetcher, which update the
// public members directly. The members print in reverse declaration order
// when the bundle is destroyed.
struct CacheStats {
    // Outcomes of one kind of request in the main cache.
    struct access_t {
        stats::Counter hit_;
        stats::Counter miss_;
        stats::Counter half_miss_;

        template <typename Owner>
        access_t(const Owner& owner, const std::string& prefix)
            : hit_(owner, prefix + "_hit"), miss_(owner, prefix + "_miss"), half_miss_(owner, prefix + "_half_miss")
        {
        }
    };

    // Outcomes of one kind of request in the victim cache.
    struct access_victim_t {
        stats::Counter hit_;
        stats::Counter miss_;

        template <typename Owner>
        access_victim_t(const Owner& owner, const std::string& prefix)
            : hit_(owner, prefix + "_hit"), miss_(owner, prefix + "_miss")
        {
        }
    };

    // Reserved for prefetchers.
    stats::CounterMap<std::uint32_t, std::uint64_t> prefetches_per_depth_;
    stats::Counter prefetches_removed_queue_limit_;
    stats::Counter prefetches_removed_access_;
    stats::Counter prefetches_queued_;
    // Late prefetches: demand accesses that find a prefetch of their line in flight.
    stats::Average read_late_prefetch_time_saved_;
    stats::Average write_late_prefetch_time_saved_;
    stats::Counter write_request_on_mshr_prefetch_;
    stats::Counter read_request_on_mshr_prefetch_;
    // First demand accesses to prefetched lines.
    stats::Counter write_request_on_prefetched_line_;
    stats::Counter read_request_on_prefetched_line_;
    stats::Counter prefetch_requests_;  // reserved for prefetchers
    access_t read_;
    access_t write_;
    access_t non_cacheable_read_;
    access_t non_cacheable_write_;
    access_victim_t victim_read_;
    access_victim_t victim_write_;
    access_victim_t victim_non_cacheable_read_;
    access_victim_t victim_non_cacheable_write_;
    // Stall cycles, in total and by stall reason.
    stats::Counter stalled_cycles_;
    stats::Counter stalled_cycles_full_victim_cache_;
    stats::Counter stalled_cycles_full_mshr_;
    stats::Counter stalled_cycles_full_cache_set_;
    stats::Counter stalled_cycles_coherence_;
    stats::Counter victim_swap_;
    stats::Counter victim_evict_;
    stats::Counter victim_insert_on_read_;
    stats::Counter victim_insert_on_write_;
    stats::Counter victim_insert_on_evict_;  // never updated
    stats::Average miss_time_;
    // Port traffic of the module.
    stats::Counter requests_received_;
    stats::Counter acks_received_;
    stats::Counter requests_sent_;
    stats::Counter acks_sent_;
    stats::Counter requests_processed_;
    stats::Counter mshr_overcapacity_events_;
    stats::Counter mem_written_bytes_;

    // Owner provides get_name() and get_id(); both are read now.
    template <typename Owner>
    explicit CacheStats(const Owner& owner)
        : prefetches_per_depth_(owner, "Prefetches per depth"),
          prefetches_removed_queue_limit_(owner, "Prefetches removed due to queue limit"),
          prefetches_removed_access_(owner, "Prefetches removed due to access while waiting in queue"),
          prefetches_queued_(owner, "Prefetches queued"),
          read_late_prefetch_time_saved_(owner, "Average read late prefetch time saved."),
          write_late_prefetch_time_saved_(owner, "Average write late prefetch time saved."),
          write_request_on_mshr_prefetch_(owner, "write-request-on-mshr-prefetch"),
          read_request_on_mshr_prefetch_(owner, "read-request-on-mshr-prefetch"),
          write_request_on_prefetched_line_(owner, "write-request-on-prefetched-line"),
          read_request_on_prefetched_line_(owner, "read-request-on-prefetched-line"),
          prefetch_requests_(owner, "Prefetch-requests"),
          read_(owner, "read"),
          write_(owner, "write"),
          non_cacheable_read_(owner, "non-cacheable-read"),
          non_cacheable_write_(owner, "non-cacheable-write"),
          victim_read_(owner, "victim-read"),
          victim_write_(owner, "victim-write"),
          victim_non_cacheable_read_(owner, "victim-non-cacheable-read"),
          victim_non_cacheable_write_(owner, "victim-non-cacheable-write"),
          stalled_cycles_(owner, "stalled cycles"),
          stalled_cycles_full_victim_cache_(owner, "stalled cycles by full victim cache"),
          stalled_cycles_full_mshr_(owner, "stalled cycles by a full MSHR"),
          stalled_cycles_full_cache_set_(owner, "stalled cycles by a full CacheSet"),
          stalled_cycles_coherence_(owner, "stalled cycles to mantain coherence"),
          victim_swap_(owner, "victim-swap"),
          victim_evict_(owner, "victim-evict"),
          victim_insert_on_read_(owner, "victim-insert_on_read"),
          victim_insert_on_write_(owner, "victim-insert_on_write"),
          victim_insert_on_evict_(owner, "victim-insert_on_evict"),
          miss_time_(owner, "miss-time"),
          requests_received_(owner, "requests-received"),
          acks_received_(owner, "acks-received"),
          requests_sent_(owner, "requests-sent"),
          acks_sent_(owner, "acks-sent"),
          requests_processed_(owner, "requests-processed"),
          mshr_overcapacity_events_(owner, "mshr-overcapacity-events"),
          mem_written_bytes_(owner, "mem_written_bytes")
    {
    }

    CacheStats(const CacheStats&) = delete;
    CacheStats& operator=(const CacheStats&) = delete;
};

}  // namespace sim::memory
