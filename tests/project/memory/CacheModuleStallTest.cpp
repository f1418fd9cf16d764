#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "memory/CacheModuleSupport.h"
#include "support/LogCapture.h"

// Controller stalls seen from the cache module: the stall-cycle counters of
// every reason, a stall at cycle 0, and a module that keeps itself scheduled
// while its controller holds a request it could send, even after the output
// port once refused one.

namespace sim::test {
namespace {

using engine::cycles_t;
using logic::coherence::single::ack_op_t;
using logic::coherence::single::req_op_t;

using CacheModuleStallTest = CacheModuleFixture;

Request read(engine::addr_t tag) { return Request(req_op_t::READ, tag, 8, 0); }
Request write(engine::addr_t tag) { return Request(req_op_t::WRITE, tag, 0, 8); }

struct StallCase {
    const char* name;
    std::map<std::string, std::string> keys;  // of the cache, over the fixture's
    unsigned mshr;
    std::vector<std::pair<cycles_t, Request>> script;
    int reason;  // the counter that takes the stall; 4: only the total
};

std::ostream& operator<<(std::ostream& out, const StallCase& c) { return out << c.name; }

class CacheModuleStallReasonTest : public CacheModuleFixture, public ::testing::WithParamInterface<StallCase> {};

TEST_P(CacheModuleStallReasonTest, StalledCyclesAreCountedUnderTheirReason)
{
    const StallCase& c = GetParam();
    l1_["tlb_latency"] = "0";
    for (const auto& [key, value] : c.keys) {
        l1_[key] = value;
    }
    mshr_size_ = c.mshr;
    build(2);
    for (const auto& [cycle, request] : c.script) {
        requester_->send_at(cycle, request);
    }
    run();
    EXPECT_EQ(requester_->received().size(), c.script.size());
    const memory::CacheStats& stats = cache_->get_stats();
    const std::uint64_t by_reason[] = {
        stats.stalled_cycles_full_cache_set_.get_total(), stats.stalled_cycles_full_victim_cache_.get_total(),
        stats.stalled_cycles_full_mshr_.get_total(), stats.stalled_cycles_coherence_.get_total()};
    const std::uint64_t total = stats.stalled_cycles_.get_total();
    EXPECT_GT(total, 0u);
    for (int reason = 0; reason < 4; ++reason) {
        EXPECT_EQ(by_reason[reason], reason == c.reason ? total : 0u) << "reason " << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, CacheModuleStallReasonTest,
    ::testing::Values(
        // A third miss into a set whose two ways wait for their data.
        StallCase{"full_set", {}, 4, {{1, read(0x1000)}, {1, read(0x1200)}, {2, read(0x1400)}}, 0},
        // A dirty line the affinity keeps out of the victim cache, behind a
        // write sent on without allocation that fills the output buffer.
        StallCase{"write_back",
                  {{"victim-cache-affinity", "NONE"}, {"write-not-allocate", "true"}},
                  4,
                  {{1, read(0x1000)}, {20, write(0x1000)}, {30, read(0x1200)}, {50, write(0x5000)},
                   {50, read(0x1400)}},
                  1},
        StallCase{"full_mshr", {}, 1, {{1, read(0x1000)}, {1, read(0x2000)}}, 2},
        // A read may not join a non-cacheable miss of its line.
        StallCase{"coherence",
                  {},
                  4,
                  {{1, Request(req_op_t::NON_CACHEABLE_READ, 0x1000, 8, 0)}, {1, read(0x1008)}},
                  3},
        // Two writes sent on without allocation through a one-request buffer.
        StallCase{"output_buffer", {{"write-not-allocate", "true"}}, 4, {{1, write(0x1000)}, {1, write(0x5000)}}, 4}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// A stall that begins at cycle 0 records start 0, which means no stall is
// timed. The same run one cycle later counts exactly one cycle more: the
// first stall, cleared at once by the miss the module sends, is timed only
// when it did not begin at cycle 0.
class CacheModuleStallAtZeroTest : public CacheModuleFixture {
protected:
    // Steps the modules by hand from cycle first on; in the first cycle the
    // cache takes the requests and is fed at once. Returns the stalled cycles.
    std::uint64_t run_from(cycles_t first)
    {
        l1_["latency"] = "0";
        l1_["tlb_latency"] = "0";
        build(4);
        for (const engine::addr_t address : {0x1000, 0x1200, 0x1400}) {
            requester_->send_at(first, read(address));
        }
        sim_->set_clock(first);
        requester_->start();
        cache_->end();
        cache_->start();  // the third finds both ways of its set ALLOCATED
        EXPECT_EQ(cache_->get_controller().get_stall_reason(), 0u);
        for (cycles_t now = first + 1; now < first + 100; ++now) {
            sim_->set_clock(now);
            requester_->start();
            cache_->start();
            dram_->start();
            requester_->end();
            cache_->end();
            dram_->end();
        }
        EXPECT_EQ(requester_->received().size(), 3u);
        return cache_->get_stats().stalled_cycles_.get_total();
    }
};

TEST_F(CacheModuleStallAtZeroTest, StallBeginningAtCycleZeroIsNotTimed)
{
    const std::uint64_t from_zero = run_from(0);
    TearDown();
    config_ = engine::Config();
    const std::uint64_t from_one = run_from(1);
    EXPECT_GT(from_zero, 0u);  // the later stalls are timed
    EXPECT_EQ(from_one, from_zero + 1);
}

// Two misses at once, with a DRAM that takes one request at a time, leave
// the second refused by the link (the flag of a failed write is set). Later
// a CLEAR waits for its write-back, whose acknowledgement sends the CLEAR on
// while the port is empty. The CLEAR must still leave.
TEST_F(CacheModuleStallTest, ClearSentOnByAnAcknowledgementLeavesAfterAFailedWrite)
{
    build(2, 1);
    requester_->send_at(1, Request(req_op_t::READ, 0x1000, 8, 0));
    requester_->send_at(1, Request(req_op_t::READ, 0x2000, 8, 0));
    requester_->send_at(30, Request(req_op_t::WRITE, 0x1000, 0, 8));
    requester_->send_at(40, Request(req_op_t::CLEAR, 0x1000, 64, 0));
    run();
    {
        LogCapture capture;
        cache_->print_status();
        ASSERT_GE(capture.lines().size(), 2u);
        EXPECT_EQ(capture.lines()[1], "[LOG LEVEL=1]  - Last write request failed? 1");
    }
    ASSERT_EQ(requester_->received().size(), 4u);
    EXPECT_EQ(requester_->received()[3].ack.get_op(), ack_op_t::CLEAR);
    // The write-back and the CLEAR both reached the DRAM.
    ASSERT_EQ(dram_->served().size(), 4u);
    EXPECT_EQ(dram_->served()[2].request.get_op(), req_op_t::WRITE);
    EXPECT_EQ(dram_->served()[3].request.get_op(), req_op_t::CLEAR);
    // The CLEAR goes down the cycle after the write-back's acknowledgement.
    EXPECT_EQ(dram_->served()[3].cycle, dram_->served()[2].cycle + 1 + 10);
}

// Clean lines in the victim cache give the controller nothing to send: they
// neither count as a refused write nor keep the module scheduled.
TEST_F(CacheModuleStallTest, CleanVictimLinesLeaveNothingToSend)
{
    build();
    requester_->send_at(1, read(0x1000));
    requester_->send_at(30, read(0x1200));
    requester_->send_at(60, read(0x1400));  // 0x1000 moves to the victim cache
    run();
    ASSERT_EQ(requester_->received().size(), 3u);
    ASSERT_TRUE(cache_->get_controller().contains(0x1000));
    EXPECT_TRUE(cache_->get_controller().is_empty_output_request_buffer());
    EXPECT_EQ(cache_->get_next_activity(), engine::NEVER);
    LogCapture capture;
    cache_->print_status();
    ASSERT_GE(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[1], "[LOG LEVEL=1]  - Last write request failed? 0");
}

}  // namespace
}  // namespace sim::test
