/*
 * Tests the base DRAM module through TrivialDRAM, a test module whose constructor takes the
 * simulator, a config, an id and a latency. The tests cover its identity queries, the statistics
 * printed when it is destroyed, the vulnerability statistic added when configured, serving
 * requests after a fixed latency, which DRAM's count the simulator reports, and the abort on an
 * incoming acknowledgement. Each test starts from the common config plus a DRAM size, and
 * SinkCapture collects what is printed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "memory/LinkModules.h"
#include "support/SinkCapture.h"
#include "support/TempDir.h"

namespace {

using sim::engine::Config;
using sim::engine::Simulator;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::ack_op_t;
using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using sim::test::Link;
using sim::test::lines_of;
using sim::test::SinkCapture;
using sim::test::TestRequester;
using sim::test::TrivialDRAM;

class BaseDRAMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::test::add_common_config(config_);
        config_.add_value(1, "size", "DRAM");
        // The simulator is built after the DRAM value is added, so it sees the complete config.
        sim_ = std::make_unique<Simulator>(config_);
    }

    // Each module gets a Config made from the fixture's config and the section name DRAM.
    Config dram_view() const { return Config(config_, "DRAM"); }

    Config config_;
    std::unique_ptr<Simulator> sim_;
};

TEST_F(BaseDRAMTest, IdleModuleAnswersItsQueriesAndPrintsNothing)
{
    SinkCapture sink;
    TrivialDRAM dram(*sim_, dram_view(), 7, 10);
    EXPECT_EQ(dram.get_name(), "DRAM");
    EXPECT_EQ(dram.get_id(), 7u);
    EXPECT_EQ(dram.get_module_id(), 0u);
    EXPECT_EQ(dram.get_module_type(), sim::engine::RAM);
    // With no instrumentation set, the id is all ones.
    EXPECT_EQ(dram.get_instrumentation_id(), ~uint32_t{0});
    EXPECT_TRUE(dram.reset());
    // Inspecting a request answers true, but the processed-request counts stay at zero.
    EXPECT_TRUE(dram.inspect(Request(req_op_t::WRITE, 0x40, 0, 64)));
    EXPECT_EQ(dram.get_processed_requests(), 0u);
    EXPECT_EQ(sim_->get_processed_dram_requests(), 0u);
    // Even with printing asked for, an idle module writes nothing to the sink.
    dram.print_hardware_counters(100, true, 3);
    EXPECT_EQ(sink.text(), "");
}

TEST_F(BaseDRAMTest, StatisticLinesComeOutInReverseDeclarationOrder)
{
    SinkCapture sink;
    { TrivialDRAM dram(*sim_, dram_view(), 4, 10); }
    const std::vector<std::string> expected = {
        "0:Total number of cache line accessed:DRAM:4",
        "0:Average prefetch access time:DRAM:4",
        "0:Average write access time:DRAM:4",
        "0:Average read access time:DRAM:4",
        "0:Average access time:DRAM:4",
        "0:Number of prefetch requests:DRAM:4",
        "0:Number of write requests:DRAM:4",
        "0:Number of read requests:DRAM:4",
        "0:Average prefetch occupancy:DRAM:4",
        "0:Average write occupancy:DRAM:4",
        "0:Average read occupancy:DRAM:4",
        "0:Average occupancy:DRAM:4",
        "0:Cycles spent blocking new requests:DRAM:4",
        "0:Served request count:DRAM:4",
        "0:Request count:DRAM:4",
        "0:Total requests latency:DRAM:4",
    };
    EXPECT_EQ(lines_of(sink.text()), expected);
}

TEST_F(BaseDRAMTest, VulnerabilityStatisticIsFinalizedAndPrintedInsideTheBundle)
{
    const sim::test::TempDir dir;
    // The test runs inside a temporary working directory.
    const sim::test::WorkingDirectory in_dir(dir.path());
    config_.add_value("time", "vulnerability_stat", "DRAM");
    SinkCapture sink;
    // The clock of 250 reappears as end_stats:250 in the statistic's header line.
    sim_->set_clock(250);
    { TrivialDRAM dram(*sim_, dram_view(), 4, 10); }
    const std::vector<std::string> lines = lines_of(sink.text());
    // The vulnerability statistic's lines sit between the last counter and
    // the access-time averages.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "0:Total number of cache line accessed:DRAM:4");
    EXPECT_EQ(lines[1], "Vulnerable Time per Memory Address:DRAM:4");
    EXPECT_EQ(lines[3], "addr_grain:8:map_size:0:stat_period:100000000:end_stats:250");
    EXPECT_EQ(lines[6], "0:Average prefetch access time:DRAM:4");
}

TEST_F(BaseDRAMTest, TrivialDRAMServesRequestsAndCountsThem)
{
    SinkCapture sink;
    TestRequester requester(*sim_, 4);
    TrivialDRAM dram(*sim_, dram_view(), 0, 10);
    Link::connect(requester.output(), dram.input());

    Request first(req_op_t::READ, 0x1000, 64);
    first.wd_id = 3;
    Request second(req_op_t::WRITE, 0x2000, 0, 64);
    second.wd_id = 5;
    // With latency 10, the two requests sent at cycle 2 are answered at 12 and the one sent at 6
    // at 16.
    requester.send_at(2, first);
    requester.send_at(2, second);
    requester.send_at(6, Request(req_op_t::READ, 0x3000, 64));
    testing::internal::CaptureStdout();
    sim_->run();
    testing::internal::GetCapturedStdout();

    // Each acknowledgement comes back the DRAM latency after its request.
    ASSERT_EQ(requester.received().size(), 3u);
    EXPECT_EQ(requester.received()[0].cycle, 12u);
    // Because equality compares wd_id, this also checks that the ack keeps wd_id 3.
    EXPECT_EQ(requester.received()[0].ack, Ack(first));
    EXPECT_EQ(requester.received()[1].cycle, 12u);
    EXPECT_EQ(requester.received()[1].ack.get_op(), ack_op_t::WRITE);
    EXPECT_EQ(requester.received()[2].cycle, 16u);
    EXPECT_EQ(dram.get_processed_requests(), 3u);
    EXPECT_EQ(sim_->get_processed_dram_requests(), 3u);
}

TEST_F(BaseDRAMTest, SimulatorReportsTheFirstRegisteredDRAM)
{
    SinkCapture sink;
    TestRequester idle(*sim_);
    TestRequester requester(*sim_);
    TrivialDRAM first(*sim_, dram_view(), 0, 1);
    // Only the second DRAM is fed, yet the simulator's count stays 0, so it follows the first DRAM
    // registered.
    TrivialDRAM second(*sim_, dram_view(), 1, 1);
    Link::connect(idle.output(), first.input());
    Link::connect(requester.output(), second.input());
    requester.send_at(0, Request(req_op_t::READ, 0x40, 64));
    testing::internal::CaptureStdout();
    sim_->run();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(second.get_processed_requests(), 1u);
    EXPECT_EQ(sim_->get_processed_dram_requests(), 0u);
}

TEST_F(BaseDRAMTest, AcknowledgementToADRAMIsAWiringError)
{
    SinkCapture sink;
    TrivialDRAM dram(*sim_, dram_view(), 0, 1);
    // BaseDRAM::inspect for an Ack fails assert(0), and the pattern matches that assertion's
    // message.
    EXPECT_DEATH(dram.inspect(Ack(ack_op_t::READ, 0x40, 0, 64)),
                 "src/core/modules/memory/BaseDRAM\\.cpp:[0-9]+: "
                 "virtual bool sim::memory::BaseDRAM::inspect\\(const Ack&\\): Assertion `0' failed");
}

}  // namespace
