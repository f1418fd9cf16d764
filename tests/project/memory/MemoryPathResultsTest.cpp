#include <gtest/gtest.h>

#include <cstdint>

#include "support/MemoryPathRig.h"

// Pins what a fixed stream does on the whole memory path (requester, cache
// module with its controller and TLB, main memory under Simulator::run): the
// cycle count, hits, misses and memory requests. The values were recorded
// before the storage and message paths were tuned for speed; any change to
// them means the tuning changed the simulated machine.
namespace sim::test::memory_path {
namespace {

struct PinnedRun {
    const char* name;
    Stream stream;
    std::uint64_t requests;
    std::uint32_t window;
    Outcome expected;
};

TEST(MemoryPathResultsTest, FixedStreamsKeepTheirRecordedResults)
{
    const PinnedRun runs[] = {
        {"reuse-heavy, one in flight", Stream::ReuseHeavy, 20000, 1, {149410, 18250, 1750, 2117, 20000}},
        {"reuse-heavy, four in flight", Stream::ReuseHeavy, 20000, 4, {38047, 18244, 1750, 2117, 20000}},
        {"uniform, eight in flight", Stream::Uniform, 20000, 8, {103691, 4922, 15007, 19461, 20000}},
    };
    for (const PinnedRun& run : runs) {
        SCOPED_TRACE(run.name);
        Rig rig(run.requests, run.stream, run.window);
        const Outcome outcome = rig.run();
        EXPECT_EQ(outcome.cycles, run.expected.cycles);
        EXPECT_EQ(outcome.hits, run.expected.hits);
        EXPECT_EQ(outcome.misses, run.expected.misses);
        EXPECT_EQ(outcome.dram_requests, run.expected.dram_requests);
        EXPECT_EQ(outcome.acks, run.expected.acks);
    }
}

}  // namespace
}  // namespace sim::test::memory_path
