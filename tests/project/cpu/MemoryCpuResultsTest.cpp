#include <gtest/gtest.h>

#include <cstdint>

#include "support/LogCapture.h"
#include "support/MemoryCpuRig.h"

// Pins what a fixed instruction stream does on the memory CPU path (ROA,
// first-level cache module, main memory under Simulator::run): cycles,
// retired instructions, requests sent, hits, misses and memory requests.
// Any change to them means a change meant for speed changed the simulated
// machine.
namespace sim::test::memory_cpu {
namespace {

TEST(MemoryCpuResultsTest, FixedStreamsKeepTheirRecordedResults)
{
    const LogCapture log;
    struct PinnedRun {
        const char* name;
        Stream stream;
        std::uint64_t instructions;
        Outcome expected;
    };
    const PinnedRun runs[] = {
        {"reuse-heavy", Stream::ReuseHeavy, 20000, {23901, 20000, 7271, 2539, 8732, 1070, 1241}},
        {"uniform", Stream::Uniform, 20000, {49558, 20000, 7294, 2569, 2345, 7497, 9717}},
    };
    for (const PinnedRun& run : runs) {
        SCOPED_TRACE(run.name);
        Rig rig(run.instructions, run.stream);
        const Outcome outcome = rig.run();
        EXPECT_EQ(outcome.cycles, run.expected.cycles);
        EXPECT_EQ(outcome.committed, run.expected.committed);
        EXPECT_EQ(outcome.loads_sent, run.expected.loads_sent);
        EXPECT_EQ(outcome.stores_sent, run.expected.stores_sent);
        EXPECT_EQ(outcome.hits, run.expected.hits);
        EXPECT_EQ(outcome.misses, run.expected.misses);
        EXPECT_EQ(outcome.dram_requests, run.expected.dram_requests);
    }
}

}  // namespace
}  // namespace sim::test::memory_cpu
