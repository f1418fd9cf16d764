/*
 * Groups the counters and averages of one ROA front end and the reorder buffer it drives into one
 * bundle that cannot be copied. The constructor hands the same owner to every member, together
 * with the line that member reports under, and zero-fills the hardware snapshot. The reorder
 * buffer writes into the bundle through a reference it keeps (ROB::stats_), so the bundle must
 * outlive any buffer built on it.
 */
#pragma once

#include <array>
#include <cstdint>

#include "core/stats/Average.h"
#include "core/stats/Counter.h"

namespace sim::cpu::timing_models {

// The statistics of one ROA front end and its reorder buffer. Members print
// their lines in reverse order of declaration when the bundle is destroyed.
struct ROAStats {
    // Each access kind is counted at three stages: instructions seen, requests sent and
    // acknowledgements received. The pattern repeats for non-temporal loads, stores and
    // non-temporal stores.
    stats::Counter load_instructions_;
    stats::Counter loads_sent_;
    stats::Counter load_acks_;
    stats::Counter non_temporal_load_instructions_;
    stats::Counter non_temporal_loads_sent_;
    stats::Counter non_temporal_load_acks_;
    stats::Counter store_instructions_;
    stats::Counter stores_sent_;
    stats::Counter store_acks_;
    stats::Counter non_temporal_store_instructions_;
    stats::Counter non_temporal_stores_sent_;
    stats::Counter non_temporal_store_acks_;
    // Retired instructions. Per their reporting lines, the stall counters below split stalled
    // commit cycles by the kind of instruction that blocked, and commit_stalls_ holds the total.
    stats::Counter committed_instructions_;
    stats::Counter commit_stalls_non_memory_;
    stats::Counter commit_stalls_store_;
    stats::Counter commit_stalls_load_;
    stats::Counter commit_stalls_;
    // Mean cycle durations of requests, one average per access kind, as their reporting lines name
    // them.
    stats::Average load_latency_;
    stats::Average non_temporal_load_latency_;
    stats::Average store_latency_;
    stats::Average non_temporal_store_latency_;
    stats::Counter vector_instructions_;
    // Incremented by ROB::process_load_insertion each time a load takes its bytes from an older
    // containing access instead of only being linked to it.
    stats::Counter merged_loads_;
    stats::Counter raac_hits_;
    stats::Counter raac_accesses_;
    // The last hardware-counter sample the ROA took; read by nothing.
    std::array<std::uint64_t, 10> hw_snapshot_;

    // The owner is taken as a template, so any component type can register these statistics. The
    // initializers follow declaration order, which is also the order in which the members are
    // built.
    template <typename Owner>
    explicit ROAStats(const Owner& owner)
        : load_instructions_(owner, "ROA number of load instructions"),
          loads_sent_(owner, "ROA number of loads sent"),
          load_acks_(owner, "ROA number of load acks received"),
          non_temporal_load_instructions_(owner, "ROA number of non-temporal load instructions"),
          non_temporal_loads_sent_(owner, "ROA number of non-temporal loads sent"),
          non_temporal_load_acks_(owner, "ROA number of non-temporal load acks received"),
          store_instructions_(owner, "ROA number of store instructions"),
          stores_sent_(owner, "ROA number of stores sent"),
          store_acks_(owner, "ROA number of store acks received"),
          non_temporal_store_instructions_(owner, "ROA number of non-temporal store instructions"),
          non_temporal_stores_sent_(owner, "ROA number of non-temporal stores sent"),
          non_temporal_store_acks_(owner, "ROA number of non-temporal store acks received"),
          committed_instructions_(owner, "ROA total number of committed instructions"),
          commit_stalls_non_memory_(
              owner, "ROA total number of commit stalled cycles due to a non-memory instruction"),
          commit_stalls_store_(owner,
                               "ROA total number of commit stalled cycles due to a store instruction"),
          commit_stalls_load_(owner,
                              "ROA total number of commit stalled cycles due to a load instruction"),
          commit_stalls_(owner, "ROA total number of commit stalled cycles"),
          load_latency_(owner, "ROA Average load request cycle duration"),
          non_temporal_load_latency_(owner, "ROA Average non-temporal load request cycle duration"),
          store_latency_(owner, "ROA Average store request cycle duration"),
          non_temporal_store_latency_(owner, "ROA Average non-temporal store cycle duration"),
          vector_instructions_(owner, "ROA number of vector instructions total"),
          merged_loads_(owner, "ROA number of merged loads"),
          raac_hits_(owner, "ROA number of RaaC table hits"),
          raac_accesses_(owner, "ROA number of RaaC table accesses"),
          hw_snapshot_{}
    {
    }

    // Neither copyable nor assignable, so each owner holds exactly one bundle and references to it
    // always name that one.
    ROAStats(const ROAStats&) = delete;
    ROAStats& operator=(const ROAStats&) = delete;
};

}  // namespace sim::cpu::timing_models
