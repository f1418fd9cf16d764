/*
 * Checks the lines that ROAStats writes to the statistics sink when it is destroyed. The test
 * expects 25 lines of the form total:description:owner name:owner id, in the order shown.
 * Per-work-descriptor counters print the sum of their slots.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/modules/cpu/models/ROAStats.h"
#include "support/SinkCapture.h"

namespace {

using sim::cpu::timing_models::ROAStats;
using sim::test::SinkCapture;
using sim::test::StatOwner;

TEST(ROAStats, PrintsTwentyFiveLinesInReverseOrder)
{
    SinkCapture sink;
    {
        const StatOwner owner{"Test", 0};
        ROAStats stats(owner);
        // loads_sent_ is indexed by work descriptor id, and its printed total adds slots 0 and 5:
        // 2 + 3 = 5.
        stats.loads_sent_[0] += 2;
        stats.loads_sent_[5] += 3;  // slots of other work descriptors add up
        // merged_loads_ is a single counter, so one increment prints 1.
        stats.merged_loads_++;
        // The hardware snapshot words all start at zero.
        for (const auto word : stats.hw_snapshot_) EXPECT_EQ(word, 0u);
    }
    // The block has closed and stats is destroyed, so the sink already holds every line.
    const std::vector<std::string> expected = {
        "0:ROA number of RaaC table accesses:Test:0",
        "0:ROA number of RaaC table hits:Test:0",
        "1:ROA number of merged loads:Test:0",
        "0:ROA number of vector instructions total:Test:0",
        "0:ROA Average non-temporal store cycle duration:Test:0",
        "0:ROA Average store request cycle duration:Test:0",
        "0:ROA Average non-temporal load request cycle duration:Test:0",
        "0:ROA Average load request cycle duration:Test:0",
        "0:ROA total number of commit stalled cycles:Test:0",
        "0:ROA total number of commit stalled cycles due to a load instruction:Test:0",
        "0:ROA total number of commit stalled cycles due to a store instruction:Test:0",
        "0:ROA total number of commit stalled cycles due to a non-memory instruction:Test:0",
        "0:ROA total number of committed instructions:Test:0",
        "0:ROA number of non-temporal store acks received:Test:0",
        "0:ROA number of non-temporal stores sent:Test:0",
        "0:ROA number of non-temporal store instructions:Test:0",
        "0:ROA number of store acks received:Test:0",
        "0:ROA number of stores sent:Test:0",
        "0:ROA number of store instructions:Test:0",
        "0:ROA number of non-temporal load acks received:Test:0",
        "0:ROA number of non-temporal loads sent:Test:0",
        "0:ROA number of non-temporal load instructions:Test:0",
        "0:ROA number of load acks received:Test:0",
        "5:ROA number of loads sent:Test:0",
        "0:ROA number of load instructions:Test:0",
    };
    EXPECT_EQ(sink.lines(), expected);
}

}  // namespace
