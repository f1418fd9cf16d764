#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "memory/CacheModuleSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using sim::engine::cycles_t;
using sim::engine::NEVER;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::ack_op_t;
using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using sim::test::CacheModuleFixture;
using sim::test::lines_of;
using sim::test::LogCapture;
using sim::test::RecordingPrefetcher;

Request read(sim::engine::addr_t tag, uint64_t size = 8)
{
    return Request(req_op_t::READ, tag, size, 0);
}

Request write(sim::engine::addr_t tag, uint64_t size = 8)
{
    return Request(req_op_t::WRITE, tag, 0, size);
}

using CacheModuleTest = CacheModuleFixture;

TEST_F(CacheModuleTest, HitAndMissLatencyWithTheTLB)
{
    build();
    std::vector<std::string> log;
    cache_->get_prefetcher().add_prefetcher(std::make_unique<RecordingPrefetcher>("P", log));
    requester_->send_at(1, read(0x1000));    // new page, new line
    requester_->send_at(30, read(0x1008));   // same page, same line
    requester_->send_at(40, read(0x5000));   // new page, new line
    requester_->send_at(70, write(0x1010));  // same page, same line
    run();

    // A hit is answered the access latency after it was taken; a TLB miss
    // adds its latency; a cache miss adds the DRAM's round trip and one cycle
    // to send the acknowledgement that the fill queued.
    EXPECT_EQ(ack_cycles(), (std::vector<cycles_t>{1 + 2 + 5 + 10 + 1, 30 + 2, 40 + 2 + 5 + 10 + 1, 70 + 2}));
    ASSERT_EQ(requester_->received().size(), 4u);
    EXPECT_EQ(requester_->received()[0].ack, Ack(read(0x1000)));
    EXPECT_EQ(requester_->received()[3].ack, Ack(write(0x1010)));
    // The DRAM saw one line-sized read per miss.
    ASSERT_EQ(dram_->served().size(), 2u);
    EXPECT_EQ(dram_->served()[0].request.get_op(), req_op_t::READ);
    EXPECT_EQ(dram_->served()[0].request.get_size(), 64u);
    EXPECT_EQ(dram_->served()[1].request.get_tag(), 0x5000u);

    const sim::memory::CacheStats& stats = cache_->get_stats();
    EXPECT_EQ(stats.requests_received_.get_total(), 4u);
    EXPECT_EQ(stats.requests_processed_.get_total(), 4u);
    EXPECT_EQ(stats.requests_sent_.get_total(), 2u);
    EXPECT_EQ(stats.acks_received_.get_total(), 2u);
    EXPECT_EQ(stats.acks_sent_.get_total(), 4u);

    // The prefetchers hear of every access with its outcome and every fill.
    log.erase(std::remove(log.begin(), log.end(), "P emit"), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"P access 0x1000 miss", "P fill 0x1000", "P access 0x1008 hit",
                                             "P access 0x5000 miss", "P fill 0x5000", "P access 0x1010 hit"}));
}

TEST_F(CacheModuleTest, RequestsAreCountedUnderTheirWorkDescriptor)
{
    l1_["tlb_latency"] = "0";
    build(2);
    Request first = read(0x1000);
    first.wd_id = 5;
    Request second = read(0x1000);
    second.wd_id = 7;
    requester_->send_at(1, first);
    requester_->send_at(1, second);
    run();
    const sim::memory::CacheStats& stats = cache_->get_stats();
    EXPECT_EQ(stats.requests_received_.get_value(5), 1u);
    EXPECT_EQ(stats.requests_received_.get_value(7), 1u);
    EXPECT_EQ(stats.requests_processed_.get_value(5), 1u);
    EXPECT_EQ(stats.requests_processed_.get_value(7), 1u);
    EXPECT_EQ(stats.requests_sent_.get_value(0), 1u);
}

TEST_F(CacheModuleTest, FullPendingListLeavesRequestsInThePort)
{
    l1_["tlb_latency"] = "0";
    mshr_size_ = 4;
    build(10);
    for (int i = 0; i < 10; ++i) {
        requester_->send_at(1, read(0x2000 + 4 * i, 4));
    }
    run();
    // One end() takes only as many requests as keep four pending.
    ASSERT_FALSE(requester_->backlog().empty());
    EXPECT_EQ(requester_->backlog()[1], std::make_pair(cycles_t{1}, std::size_t{6}));
    EXPECT_EQ(requester_->received().size(), 10u);
    EXPECT_EQ(cache_->get_stats().requests_received_.get_total(), 10u);
}

TEST_F(CacheModuleTest, StallDelaysPendingRequestsAndIsCountedByReason)
{
    l1_["tlb_latency"] = "0";
    mshr_size_ = 1;
    build(2);
    requester_->send_at(1, read(0x1000));
    requester_->send_at(1, read(0x2000));
    run();
    // The second miss finds the only MSHR entry busy at cycle 5 and again at
    // 14 (the first miss's entry leaves only once its acknowledgement is
    // sent), so it is served from cycle 15 on.
    EXPECT_EQ(ack_cycles(), (std::vector<cycles_t>{14, 15 + 10 + 1}));
    const sim::memory::CacheStats& stats = cache_->get_stats();
    EXPECT_EQ(stats.stalled_cycles_.get_total(), 10u);
    EXPECT_EQ(stats.stalled_cycles_full_mshr_.get_total(), 10u);
    EXPECT_EQ(stats.stalled_cycles_full_cache_set_.get_total(), 0u);
    EXPECT_EQ(stats.stalled_cycles_full_victim_cache_.get_total(), 0u);
    EXPECT_EQ(stats.stalled_cycles_coherence_.get_total(), 0u);
    EXPECT_EQ(stats.requests_processed_.get_total(), 2u);
}

TEST_F(CacheModuleTest, StallMovesEveryPendingRequestLater)
{
    l1_["tlb_latency"] = "0";
    mshr_size_ = 2;
    build(4);
    requester_->send_at(1, read(0x1000));
    requester_->send_at(1, read(0x2000));
    requester_->send_at(3, read(0x3000));  // ready at 5, stalls on the full MSHR
    requester_->send_at(4, read(0x4000));  // ready at 6, behind it
    run();
    // The stall from 5 to 14 moves the fourth request to 15, after the third
    // (stalled once more for one cycle) has taken the entry freed at 14; had
    // it kept its ready cycle it would have stalled too.
    EXPECT_EQ(ack_cycles(), (std::vector<cycles_t>{14, 15, 26, 27}));
    EXPECT_EQ(cache_->get_stats().stalled_cycles_.get_total(), 10u);
    EXPECT_EQ(cache_->get_stats().stalled_cycles_full_mshr_.get_total(), 10u);
}

// The token bucket after an idle time of any length: the first
// acknowledgement goes at once, the next ones at the refill rate.
class CacheTokenBucketTest : public CacheModuleFixture, public ::testing::WithParamInterface<cycles_t> {};

TEST_P(CacheTokenBucketTest, AcknowledgementsArePacedByTheBandwidthLimit)
{
    const cycles_t start = GetParam();
    l1_["tlb_latency"] = "0";
    l1_["bandwidth_limit"] = "16";
    build(4);
    for (int i = 0; i < 4; ++i) {
        requester_->send_at(start, read(0x3000 + 8 * i));
    }
    run();
    // The fill arrives at start + 12; the bucket (capacity 16 + 64 = 80)
    // is full, one acknowledgement costs 64 and 16 come back per cycle.
    const cycles_t first = start + 2 + 10 + 1;
    EXPECT_EQ(ack_cycles(), (std::vector<cycles_t>{first, first + 3, first + 7, first + 11}));
}

INSTANTIATE_TEST_SUITE_P(IdleTimes, CacheTokenBucketTest,
                         // The first acknowledgement goes 2^32 and 2^60 cycles after
                         // the start, where 16 * elapsed wraps in 32 and 64 bits.
                         ::testing::Values(cycles_t{100}, (cycles_t{1} << 32) - 13, (cycles_t{1} << 60) - 13));

TEST_F(CacheModuleTest, WithoutALimitAcknowledgementsWaitForTheUpperLevel)
{
    l1_["tlb_latency"] = "0";
    build(1);
    // The requester's link holds one acknowledgement at a time, so merged
    // misses are answered one per cycle as the requester takes them.
    requester_->send_at(1, read(0x3000));
    requester_->send_at(2, read(0x3008));
    run();
    EXPECT_EQ(ack_cycles(), (std::vector<cycles_t>{14, 15}));
}

TEST_F(CacheModuleTest, IdleModuleAsksForNoActivity)
{
    build();
    sim_->set_clock(10);
    cache_->end();
    EXPECT_EQ(cache_->get_next_activity(), NEVER);

    // A pending request keeps it scheduled until the request is ready.
    requester_->send_at(10, read(0x1000));
    requester_->start();
    cache_->end();
    EXPECT_EQ(cache_->get_next_activity(), 10u + 2 + 5);
}

TEST_F(CacheModuleTest, PrefetcherWakesTheModule)
{
    build();
    std::vector<std::string> log;
    auto child = std::make_unique<RecordingPrefetcher>("P", log);
    RecordingPrefetcher& prefetcher = *child;
    cache_->get_prefetcher().add_prefetcher(std::move(child));
    sim_->set_clock(10);
    prefetcher.next_cycle_ = 50;
    cache_->end();
    EXPECT_EQ(cache_->get_next_activity(), 50u);
    prefetcher.next_cycle_ = 4;  // already passed: the next cycle
    cache_->end();
    EXPECT_EQ(cache_->get_next_activity(), 11u);
}

// The notices to a memory CPU module at the other end of the input link are
// checked with a real one, in the memory CPU module's tests.
TEST_F(CacheModuleTest, EvictionsReachThePrefetchers)
{
    build();
    std::vector<std::string> log;
    cache_->get_prefetcher().add_prefetcher(std::make_unique<RecordingPrefetcher>("P", log));
    sim_->set_clock(3);
    cache_->get_controller().evicted_lines_ = {0x1000, 0x2040};
    cache_->start();
    EXPECT_EQ(log, (std::vector<std::string>{"P emit", "P eviction 0x1000", "P eviction 0x2040"}));
    EXPECT_TRUE(cache_->get_controller().evicted_lines_.empty());
}

TEST_F(CacheModuleTest, EvictionsFromALowerLevelReachOnlyThePrefetchers)
{
    fill_config();
    // A second-level cache whose upper peer is the first-level cache.
    config_.add_value(2, "level", "L2");
    for (const auto& [key, value] : l1_) {
        if (key != "level") {
            config_.add_value(value, key, "L2");
        }
    }
    sim::engine::Simulator sim(config_);
    sim::memory::Cache l1(sim, directory_, mmu_, sim::engine::Config(config_, "L1"), 1);
    sim::memory::Cache l2(sim, directory_, mmu_, sim::engine::Config(config_, "L2"), 2);
    sim::test::Link::connect(l1.get_output_port(), l2.get_input_port());
    std::vector<std::string> log;
    l2.get_prefetcher().add_prefetcher(std::make_unique<RecordingPrefetcher>("P", log));
    sim.set_clock(3);
    l2.get_controller().evicted_lines_ = {0x1000};
    l2.start();
    EXPECT_EQ(log, (std::vector<std::string>{"P emit", "P eviction 0x1000"}));
}

TEST_F(CacheModuleTest, StatisticLinesInReverseDeclarationOrder)
{
    build();
    requester_->send_at(1, read(0x1000));
    requester_->send_at(30, read(0x1008));
    run();
    const std::size_t before = sink_.text().size();
    cache_.reset();
    const std::vector<std::string> lines = lines_of(sink_.text().substr(before));

    const std::vector<std::string> expected = {
        "64:mem_written_bytes",
        "0:mshr-overcapacity-events",
        "2:requests-processed",
        "2:acks-sent",
        "1:requests-sent",
        "1:acks-received",
        "2:requests-received",
        "10:miss-time",
        "0:victim-insert_on_evict",
        "0:victim-insert_on_write",
        "0:victim-insert_on_read",
        "0:victim-evict",
        "0:victim-swap",
        "0:stalled cycles to mantain coherence",
        "0:stalled cycles by a full CacheSet",
        "0:stalled cycles by a full MSHR",
        "0:stalled cycles by full victim cache",
        "0:stalled cycles",
        "0:victim-non-cacheable-write_miss",
        "0:victim-non-cacheable-write_hit",
        "0:victim-non-cacheable-read_miss",
        "0:victim-non-cacheable-read_hit",
        "0:victim-write_miss",
        "0:victim-write_hit",
        "1:victim-read_miss",
        "0:victim-read_hit",
        "0:non-cacheable-write_half_miss",
        "0:non-cacheable-write_miss",
        "0:non-cacheable-write_hit",
        "0:non-cacheable-read_half_miss",
        "0:non-cacheable-read_miss",
        "0:non-cacheable-read_hit",
        "0:write_half_miss",
        "0:write_miss",
        "0:write_hit",
        "0:read_half_miss",
        "1:read_miss",
        "1:read_hit",
        "0:Prefetch-requests",
        "0:read-request-on-prefetched-line",
        "0:write-request-on-prefetched-line",
        "0:read-request-on-mshr-prefetch",
        "0:write-request-on-mshr-prefetch",
        "0:Average write late prefetch time saved.",
        "0:Average read late prefetch time saved.",
        "0:Prefetches queued",
        "0:Prefetches removed due to access while waiting in queue",
        "0:Prefetches removed due to queue limit",
        ":Prefetches per depth",
    };
    std::vector<std::string> want;
    for (const std::string& line : expected) {
        want.push_back(line + ":CacheL1:9");
    }
    want.push_back("1:TLB mises:TLB:0");
    want.push_back("1:TLB hits:TLB:0");
    EXPECT_EQ(lines, want);
}

TEST_F(CacheModuleTest, VulnerabilityStatisticIsClosedAtTheDestructionCycle)
{
    const sim::test::TempDir dir;
    const sim::test::WorkingDirectory in_dir(dir.path());
    l1_["vulnerability_stat"] = "access";
    build();
    requester_->send_at(1, read(0x1000));
    run();
    const cycles_t end = sim_->get_clock();
    ASSERT_GT(end, 0u);
    const std::size_t before = sink_.text().size();
    cache_.reset();
    const std::vector<std::string> lines = lines_of(sink_.text().substr(before));
    // The statistic writes first; having been finalized, it covers the one
    // address seen and ends at the current cycle.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Vulnerability Access Count:CacheL1:9");
    EXPECT_EQ(lines[2], "addr_grain:8:map_size:1:stat_period:100000000:end_stats:" + std::to_string(end));
}

TEST_F(CacheModuleTest, StatusReportShowsFailedWritesAndPendingRequests)
{
    l1_["tlb_latency"] = "0";
    // A DRAM that takes one request at a time leaves the second miss
    // request refused by the link.
    build(2, 1);
    requester_->send_at(1, read(0x1000));
    requester_->send_at(1, read(0x2000));
    run();
    EXPECT_EQ(ack_cycles(), (std::vector<cycles_t>{14, 24}));

    Request pending = read(0x4abc, 16);
    pending.wd_id = 3;
    requester_->send_at(40, pending);
    sim_->set_clock(40);
    requester_->start();
    cache_->end();
    std::vector<std::string> lines;
    {
        LogCapture capture;
        cache_->print_status();
        lines = capture.lines();
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[LOG LEVEL=1] [STATUS] Cache L1with ID 9 deadlock report:");
    EXPECT_EQ(lines[1], "[LOG LEVEL=1]  - Last write request failed? 1");
    EXPECT_EQ(lines[2], "[LOG LEVEL=1]  - Request pending at 42 from port 0 req: 0:0x4abc:16:0:0:3");
    EXPECT_EQ(lines[3], "[LOG LEVEL=1] [CacheL1:9] Logic::cache status:");
}

TEST_F(CacheModuleTest, FlushDropsTheLinesAndClearsThePrefetchers)
{
    build();
    std::vector<std::string> log;
    cache_->get_prefetcher().add_prefetcher(std::make_unique<RecordingPrefetcher>("P", log));
    requester_->send_at(1, write(0x1000));
    run();
    EXPECT_TRUE(cache_->get_controller().contains(0x1000));
    cache_->touch_addr(0x1000);
    log.clear();
    sim_->flush_cache_contents();
    EXPECT_FALSE(cache_->get_controller().contains(0x1000));
    EXPECT_EQ(log, std::vector<std::string>{"P clear"});
}

TEST_F(CacheModuleTest, IdentityAndRegistration)
{
    l1_["level"] = "3";
    build();
    EXPECT_EQ(cache_->get_name(), "CacheL3");
    EXPECT_EQ(cache_->get_id(), 9u);
    EXPECT_EQ(cache_->get_level(), 3u);
    EXPECT_EQ(cache_->get_module_id(), 1u);
    EXPECT_EQ(cache_->get_module_type(), sim::engine::CACHE);
    EXPECT_EQ(cache_->get_instrumentation_id(), ~uint32_t{0});
    EXPECT_TRUE(cache_->reset());
    EXPECT_TRUE(cache_->inspect(read(0x40)));
    EXPECT_FALSE(cache_->inspect(Ack(ack_op_t::READ, 0x40, 0, 64)));
    EXPECT_EQ(directory_.find_cache(cache_->get_module_id()), cache_.get());
    const auto* info = directory_.find_info(cache_->get_module_id());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->level_, 3u);
    EXPECT_TRUE(info->last_level_);
}

// A next level that records the hardware samples it is asked for.
class SampleSpy : public sim::engine::IModule {
public:
    explicit SampleSpy(sim::engine::Simulator& simulator) : IModule(simulator, sim::engine::RAM), input_(*this) {}
    std::string get_name() const override { return "SampleSpy"; }
    bool reset() override { return false; }
    void start() override {}
    void end() override {}
    bool inspect(const Request&) override { return true; }
    bool inspect(const Ack&) override { return false; }
    void print_hardware_counters(cycles_t cycle, bool propagate, uint32_t cpu) override
    {
        samples_.push_back({cycle, propagate, cpu});
    }

    struct sample_t {
        cycles_t cycle;
        bool propagate;
        uint32_t cpu;
    };
    sim::test::Link::Input input_;
    std::vector<sample_t> samples_;
};

TEST_F(CacheModuleTest, HardwareSamplesPropagateFromTheFirstThreeLevels)
{
    for (unsigned level = 0; level <= 4; ++level) {
        SCOPED_TRACE(level);
        l1_["level"] = std::to_string(level);
        config_ = sim::engine::Config();
        fill_config();
        sim::engine::Simulator sim(config_);
        SampleSpy spy(sim);
        sim::memory::Cache cache(sim, directory_, mmu_, sim::engine::Config(config_, "L1"), 4);
        sim::test::Link::connect(cache.get_output_port(), spy.input_);
        cache.print_hardware_counters(77, false, 2);
        EXPECT_TRUE(spy.samples_.empty());
        cache.print_hardware_counters(88, true, 3);
        if (level >= 1 && level <= 3) {
            ASSERT_EQ(spy.samples_.size(), 1u);
            EXPECT_EQ(spy.samples_[0].cycle, 88u);
            EXPECT_TRUE(spy.samples_[0].propagate);
            EXPECT_EQ(spy.samples_[0].cpu, 3u);
        } else {
            EXPECT_TRUE(spy.samples_.empty());
        }
    }
}

TEST_F(CacheModuleTest, OptionalKeysFallBackToZeroWithTwoLogLines)
{
    l1_.erase("tlb_latency");
    l1_.erase("bandwidth_limit");
    std::vector<std::string> lines;
    {
        LogCapture capture;
        build();
        lines = capture.lines();
    }
    const auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("[LOG LEVEL=1] [Config] Cannot find key tlb_latency at label Global using default value 0"));
    EXPECT_TRUE(has("[LOG LEVEL=1] [Config] Cannot find key bandwidth_limit at label Global using default value 0"));
    EXPECT_TRUE(has("[LOG LEVEL=1] [WARNING] At configuration from section L1"));
    // Without a TLB latency a TLB miss costs nothing extra.
    requester_->send_at(1, read(0x1000));
    requester_->send_at(30, read(0x1008));
    run();
    EXPECT_EQ(ack_cycles(), (std::vector<cycles_t>{1 + 2 + 10 + 1, 32}));
}

class CacheModuleDeathTest : public CacheModuleFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(CacheModuleDeathTest, MissingRequiredKeyIsFatal)
{
    const std::string key = GetParam();
    l1_.erase(key);
    EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
                "\\[ERROR\\] Found label Global, but cannot find key " + key);
}

INSTANTIATE_TEST_SUITE_P(RequiredKeys, CacheModuleDeathTest,
                         ::testing::Values("level", "latency", "line-size", "num-ports"));

}  // namespace
