#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/instructions/complex_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/complex_ROB.h"
#include "core/modules/cpu/models/riscv_ROB.h"
#include "core/modules/cpu/models/simple_ROB.h"
#include "cpu/ROASupport.h"
#include "cpu/RiscvRig.h"

namespace {

using sim::engine::cycles_t;
using sim::engine::NEVER;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::ack_op_t;
using sim::logic::coherence::single::Request;
using sim::test::non_memory;
using sim::test::ROAFixture;
using sim::test::scalar_load;
using sim::test::scalar_store;

using ROAFrontEnd = ROAFixture;

struct RateCase {
    const char* rate;
    std::vector<unsigned> occupied;  // instructions in the reorder buffer after each cycle
};

class ROAIssueRate : public ROAFixture, public ::testing::WithParamInterface<RateCase> {};

// Loads that are never answered stay in the reorder buffer, so its
// occupancy counts what the issue step took.
TEST_P(ROAIssueRate, IssuesAsManyAsTheRateAllowsEveryCycle)
{
    cpu_["issue_rate"] = GetParam().rate;
    build();
    for (std::uint64_t line = 1; line <= 9; ++line) {
        input_.push(scalar_load(line * 0x1000, 8));
    }
    std::vector<unsigned> occupied;
    for (std::size_t cycle = 0; cycle < GetParam().occupied.size(); ++cycle) {
        // More instructions wait in every cycle, gated ones included.
        EXPECT_EQ(step(), 1u) << "cycle " << cycle;
        occupied.push_back(occupied_entries());
    }
    EXPECT_EQ(occupied, GetParam().occupied);
}

INSTANTIATE_TEST_SUITE_P(Rates, ROAIssueRate,
                         ::testing::Values(RateCase{"1", {1, 2, 3, 4}}, RateCase{"2", {2, 4, 6, 8}},
                                           RateCase{"2.5", {2, 4, 6, 8}},
                                           // Gated at cycle 0 (elapsed 1 x 0.5), then every other cycle.
                                           RateCase{"0.5", {0, 1, 1, 2, 2}}));

TEST_F(ROAFrontEnd, CommitRateBelowOneWaitsFromTheLastRetirement)
{
    cpu_["commit_rate"] = "0.5";
    build();
    input_.push(scalar_load(0x1000, 8));
    input_.push(non_memory());
    input_.push(non_memory());
    step();  // cycle 0: the load enters
    const Request first = roa_->get_mem_request();
    std::vector<std::uint64_t> committed;
    for (int cycle = 1; cycle <= 6; ++cycle) {
        if (cycle == 2) {
            roa_->ack_mem_response(Ack(first));
        }
        step();
        committed.push_back(roa_->get_stats().committed_instructions_.get_total());
    }
    // Cycle 1 reaches retirement but the load is not served: the reference
    // cycle stays, so cycle 2 may retire; then one every other cycle.
    EXPECT_EQ(committed, (std::vector<std::uint64_t>{0, 1, 1, 2, 2, 3}));
}

TEST_F(ROAFrontEnd, StalledCommitCountsTheCyclesUntilTheNextCall)
{
    build();
    roa_->set_current_wd_id(7);
    input_.push(scalar_load(0x1000, 8));
    roa_->cycle();  // cycle 0: the load enters
    sim_->set_clock(5);
    EXPECT_EQ(roa_->cycle(), NEVER);  // nothing retires: stalled
    sim_->set_clock(9);
    roa_->cycle();
    EXPECT_EQ(roa_->get_stats().commit_stalls_.get_value(7), 4u);
    EXPECT_EQ(roa_->get_stats().commit_stalls_.get_total(), 4u);
}

// Acknowledgements pair with requests of their operation by order alone,
// whichever request each answers, in the first cycle after they arrive.
TEST_F(ROAFrontEnd, LatenciesPairInOrderOfLeaving)
{
    build();
    input_.push(scalar_load(0x1000, 8));
    input_.push(scalar_load(0x2000, 8));
    roa_->cycle();
    sim_->set_clock(1);
    roa_->cycle();
    sim_->set_clock(10);
    const Request first = roa_->get_mem_request();
    sim_->set_clock(11);
    const Request second = roa_->get_mem_request();

    sim_->set_clock(20);
    roa_->ack_mem_response(Ack(second));
    EXPECT_EQ(roa_->get_stats().load_acks_.get_total(), 0u);
    EXPECT_FALSE(roa_->finished());
    sim_->set_clock(21);
    roa_->cycle();
    EXPECT_EQ(roa_->get_stats().load_acks_.get_total(), 1u);
    EXPECT_DOUBLE_EQ(roa_->get_stats().load_latency_.get_mean(), 10.0);

    sim_->set_clock(25);
    roa_->ack_mem_response(Ack(first));
    sim_->set_clock(26);
    roa_->cycle();
    EXPECT_EQ(roa_->get_stats().load_acks_.get_total(), 2u);
    EXPECT_DOUBLE_EQ(roa_->get_stats().load_latency_.get_mean(), 12.0);
    EXPECT_EQ(roa_->get_stats().loads_sent_.get_total(), 2u);
}

// The reorder buffer finds every READ acknowledgement's load; one that
// answers nothing it sent ends the run.
TEST_F(ROAFrontEnd, AcknowledgementOfAnUnknownReadEndsTheRun)
{
    build();
    EXPECT_EXIT(
        {
            sim::utils::Log::out_.reset();
            roa_->ack_mem_response(Ack(Request(Request::op_t::READ, 0x1a40, 8)));
        },
        ::testing::ExitedWithCode(255),
        "ROB::process_ack\\(\\): Cannot find pending load for address 1a40 and size 8");
}

TEST_F(ROAFrontEnd, FinishedWaitsUntilEveryRequestIsPaired)
{
    build();
    EXPECT_TRUE(roa_->finished());
    input_.push(scalar_load(0x1000, 8));
    input_.push(scalar_store(0x2000, 8));
    roa_->cycle();
    EXPECT_FALSE(roa_->finished());
    const Request read = roa_->get_mem_request();
    roa_->ack_mem_response(Ack(read));
    for (int i = 0; i < 3 && !roa_->has_mem_request(); ++i) {
        sim_->advance_clock();
        roa_->cycle();
    }
    const Request write = roa_->get_mem_request();
    ASSERT_EQ(write.get_op(), Request::op_t::WRITE);
    sim_->advance_clock();
    EXPECT_EQ(roa_->cycle(), NEVER);
    EXPECT_FALSE(roa_->finished()) << "the WRITE is not acknowledged";
    roa_->ack_mem_response(Ack(write));
    EXPECT_FALSE(roa_->finished()) << "the acknowledgement is not paired yet";
    sim_->advance_clock();
    roa_->cycle();
    EXPECT_TRUE(roa_->finished());
    EXPECT_EQ(roa_->get_stats().store_acks_.get_total(), 1u);
}

// A store retires as its non-cacheable write leaves; the write is still in
// flight until its acknowledgement is paired.
TEST_F(ROAFrontEnd, FinishedWaitsForNonCacheableRequestsToo)
{
    cpu_["detail_mode"] = "RISCV";
    cpu_["allow_non_cacheable"] = "1";  // nothing is cacheable
    build();
    input_.push(sim::test::vector_access("vse", 0x8000, 8));
    for (int i = 0; i < 4 && !roa_->has_mem_request(); ++i) {
        step();
    }
    const Request write = roa_->get_mem_request();
    ASSERT_EQ(write.get_op(), Request::op_t::NON_CACHEABLE_WRITE);
    step();
    ASSERT_TRUE(roa_->get_rob().empty());
    EXPECT_FALSE(roa_->finished());
    roa_->ack_mem_response(Ack(write));
    step();
    EXPECT_TRUE(roa_->finished());
    EXPECT_EQ(roa_->get_stats().non_temporal_stores_sent_.get_total(), 1u);
    EXPECT_EQ(roa_->get_stats().non_temporal_store_acks_.get_total(), 1u);
}

// A non-cacheable read has queues and counters of its own: its
// acknowledgement reaches the load, counts as activity and is paired with
// that read in the next cycle, after which the ROA is finished.
TEST_F(ROAFrontEnd, NonCacheableReadIsPairedInItsOwnQueue)
{
    cpu_["detail_mode"] = "RISCV";
    cpu_["allow_non_cacheable"] = "1";  // nothing is cacheable
    build();
    input_.push(sim::test::vector_access("vle", 0x8000, 8));
    for (int i = 0; i < 4 && !roa_->has_mem_request(); ++i) {
        step();
    }
    const cycles_t sent_at = sim_->get_clock();
    const Request read = roa_->get_mem_request();
    ASSERT_EQ(read.get_op(), Request::op_t::NON_CACHEABLE_READ);
    step();
    step();
    EXPECT_FALSE(roa_->finished());
    EXPECT_FALSE(roa_->cpu_activity_poll());

    const cycles_t acked_at = sim_->get_clock();
    roa_->ack_mem_response(Ack(read));
    EXPECT_TRUE(roa_->cpu_activity_poll());
    EXPECT_FALSE(roa_->finished()) << "the acknowledgement is not paired yet";
    for (int i = 0; i < 4 && !roa_->finished(); ++i) {
        step();
    }
    EXPECT_TRUE(roa_->finished());
    EXPECT_TRUE(roa_->get_rob().empty());
    const auto& stats = roa_->get_stats();
    EXPECT_EQ(stats.non_temporal_loads_sent_.get_total(), 1u);
    EXPECT_EQ(stats.non_temporal_load_acks_.get_total(), 1u);
    EXPECT_DOUBLE_EQ(stats.non_temporal_load_latency_.get_mean(), static_cast<double>(acked_at - sent_at));
    EXPECT_EQ(stats.loads_sent_.get_total(), 0u);
    EXPECT_EQ(stats.load_acks_.get_total(), 0u);
    EXPECT_EQ(stats.load_latency_.get_count(), 0u);
}

TEST_F(ROAFrontEnd, ActivityPollSeesAcknowledgementsAndRetirements)
{
    build();
    roa_->cycle();
    EXPECT_FALSE(roa_->cpu_activity_poll());

    // Operations outside 0 to 3 are neither passed on nor count as activity.
    roa_->ack_mem_response(Ack(ack_op_t::FLUSH, 0x1000));
    roa_->ack_mem_response(Ack(ack_op_t::CLEAR, 0x1000));
    EXPECT_FALSE(roa_->cpu_activity_poll());

    input_.push(scalar_load(0x1000, 8));
    sim_->advance_clock();
    roa_->cycle();
    answer_oldest();
    EXPECT_TRUE(roa_->cpu_activity_poll());
    EXPECT_FALSE(roa_->cpu_activity_poll());

    sim_->advance_clock();
    roa_->cycle();  // the load retires
    EXPECT_TRUE(roa_->cpu_activity_poll());
    EXPECT_FALSE(roa_->cpu_activity_poll());
}

TEST_F(ROAFrontEnd, FullReorderBufferLeavesTheDelayToCommit)
{
    cpu_["rob_size"] = "2";
    build();
    input_.push(scalar_load(0x1000, 8));
    input_.push(scalar_load(0x2000, 8));
    input_.push(non_memory());
    EXPECT_EQ(step(), 1u);
    EXPECT_EQ(step(), 1u);
    EXPECT_EQ(step(), NEVER) << "full, and the head waits for its data";
    answer_oldest();
    EXPECT_EQ(step(), 1u);  // the first load retires, the non-memory instruction enters
    EXPECT_EQ(roa_->get_rob().free_entries(), 0u);
}

struct VectorLimitCase {
    const char* limit;             // "<absent>": no key
    std::vector<unsigned> issued;  // instructions issued so far, after each cycle
    std::vector<cycles_t> delays;  // what each cycle returned
};

void PrintTo(const VectorLimitCase& c, std::ostream* os)
{
    *os << "vector_instruction_limit " << c.limit;
}

class ROAVectorLimit : public ROAFixture, public ::testing::WithParamInterface<VectorLimitCase> {};

// A vector instruction of latency 3 (it retires at cycle 3), then a scalar
// load whose READ is never answered. At the limit the load does not fit
// although it is no vector instruction: it waits in the ROA, which keeps
// asking for the next cycle, and enters in the cycle the vector instruction
// retires.
TEST_P(ROAVectorLimit, HoldsBackTheIssueStepWhileNothingFits)
{
    cpu_["detail_mode"] = "RISCV";
    cpu_["vector_instruction_limit"] = GetParam().limit;
    build();
    input_.push(sim::test::RV(sim::trace::VADD).writes({70}).latency(3).get());
    input_.push(sim::test::RV(sim::trace::LD, 0x1000, 8).writes({5}).get());
    const auto& stats = roa_->get_stats();
    std::vector<unsigned> issued;
    std::vector<cycles_t> delays;
    for (std::size_t cycle = 0; cycle < GetParam().issued.size(); ++cycle) {
        delays.push_back(step());
        issued.push_back(stats.vector_instructions_.get_total() + stats.load_instructions_.get_total());
    }
    EXPECT_EQ(issued, GetParam().issued);
    EXPECT_EQ(delays, GetParam().delays);
    EXPECT_EQ(occupied_entries(), 1u) << "the load waits for its data";
    ASSERT_TRUE(roa_->has_mem_request());
    EXPECT_EQ(roa_->get_mem_request().get_tag(), 0x1000u);
}

// Without a limit the load enters at once and the ROA sleeps until the
// vector instruction is due.
INSTANTIATE_TEST_SUITE_P(Limits, ROAVectorLimit,
                         ::testing::Values(VectorLimitCase{"<absent>", {1, 2, 2, 2, 2}, {1, 2, 1, 1, NEVER}},
                                           VectorLimitCase{"0", {1, 2, 2, 2, 2}, {1, 2, 1, 1, NEVER}},
                                           VectorLimitCase{"2", {1, 2, 2, 2, 2}, {1, 2, 1, 1, NEVER}},
                                           VectorLimitCase{"1", {1, 1, 1, 2, 2}, {1, 1, 1, 1, NEVER}}));

TEST_F(ROAFrontEnd, CacheFlushWaitsForAnEmptyReorderBuffer)
{
    build();
    // Straight into the event buffer, so that the flush keeps its class.
    auto flush = std::make_unique<sim::cpu::complex_instruction_t>();
    flush->op_ = sim::trace::OTHER;
    flush->cache_flush_ = true;
    buffer_.push(std::make_unique<sim::cpu::basic_instruction_t>(scalar_load(0x1000, 8)));
    buffer_.push(std::make_unique<sim::cpu::basic_instruction_t>(non_memory()));
    buffer_.push(std::move(flush));
    step();
    step();
    EXPECT_EQ(step(), 1u) << "the waiting flush asks for every cycle";
    EXPECT_EQ(step(), 1u);
    EXPECT_EQ(occupied_entries(), 2u);
    answer_oldest();
    step();  // the load retires; the flush still waits for the other one
    EXPECT_EQ(occupied_entries(), 1u);
    step();  // the last one retires and the flush enters the empty buffer
    EXPECT_EQ(occupied_entries(), 1u);
    EXPECT_EQ(step(), NEVER);  // and retires like any other instruction
    EXPECT_TRUE(roa_->get_rob().empty());
}

TEST_F(ROAFrontEnd, InvalidInstructionsAreSkippedWhereverTheyArrive)
{
    build();
    const sim::cpu::base_instruction_t invalid;
    input_.push(invalid);
    input_.push(scalar_load(0x1000, 8));
    input_.push(invalid);
    input_.push(invalid);
    input_.push(non_memory());
    // Cycle 0 skips the first one; its prefetch skips the next two and
    // holds the non-memory instruction, so the ROA asks for cycle 1.
    EXPECT_EQ(step(), 1u);
    EXPECT_EQ(occupied_entries(), 1u);
    step();
    EXPECT_EQ(occupied_entries(), 2u);
}

TEST_F(ROAFrontEnd, MissingInputBufferIsAnEmptyOne)
{
    buffer_ptr_ = nullptr;
    build();
    EXPECT_EQ(roa_->cycle(), NEVER);
    EXPECT_TRUE(roa_->finished());
}

TEST_F(ROAFrontEnd, FirstCallMayComeAtAnyCycle)
{
    build();
    sim_->set_clock(5);
    input_.push(non_memory());
    EXPECT_EQ(roa_->cycle(), 1u);
    sim_->set_clock(6);
    EXPECT_EQ(roa_->cycle(), NEVER);
    EXPECT_EQ(roa_->get_stats().committed_instructions_.get_total(), 1u);
    EXPECT_DEATH(roa_->cycle(), "sim_\\.get_clock\\(\\) == 0 or sim_\\.get_clock\\(\\) > last_cycle_");
}

TEST_F(ROAFrontEnd, CycleZeroMayBeCalledTwice)
{
    build();
    roa_->cycle();
    roa_->cycle();
    sim_->set_clock(5);
    roa_->cycle();
    EXPECT_DEATH(roa_->cycle(), "sim_\\.get_clock\\(\\) == 0 or sim_\\.get_clock\\(\\) > last_cycle_");
}

// A run cut short with one request still in the output buffer says so
// when the ROA goes.
TEST_F(ROAFrontEnd, RequestLeftInTheOutputBufferIsReported)
{
    build();
    input_.push(scalar_load(0x1000, 8));
    roa_->cycle();
    ASSERT_TRUE(roa_->has_mem_request());
    testing::internal::CaptureStdout();
    roa_.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: 1 memory accesses left in output buffer\n");
}

TEST_F(ROAFrontEnd, PhasesCountCommitsOfTheCurrentWdId)
{
    build();
    roa_->set_current_wd_id(3);
    input_.push(non_memory());
    step();
    step();  // one commit under wd id 3 before the phase
    roa_->start_of_phase();
    input_.push(non_memory());
    input_.push(non_memory());
    for (int i = 0; i < 4; ++i) {
        step();
    }
    roa_->end_of_phase();
    EXPECT_EQ(roa_->get_ins_current_phase(), 2u);
    EXPECT_EQ(roa_->get_stats().committed_instructions_.get_value(3), 3u);
    EXPECT_EQ(roa_->get_stats().committed_instructions_.get_value(0), 0u);
}

TEST_F(ROAFrontEnd, CountsGoToTheCurrentWdId)
{
    build();
    roa_->set_current_wd_id(7);
    input_.push(scalar_load(0x1000, 8));
    input_.push(scalar_store(0x2000, 8));
    step();
    roa_->get_mem_request();
    step();
    const auto& stats = roa_->get_stats();
    EXPECT_EQ(stats.load_instructions_.get_value(7), 1u);
    EXPECT_EQ(stats.store_instructions_.get_value(7), 1u);
    EXPECT_EQ(stats.loads_sent_.get_value(7), 1u);
    EXPECT_EQ(stats.load_instructions_.get_value(0), 0u);
}

TEST_F(ROAFrontEnd, HardwareSampleCopiesTheTotals)
{
    build();
    input_.push(scalar_load(0x1000, 8));
    input_.push(scalar_store(0x2000, 8));
    sim_->set_clock(0);
    roa_->cycle();
    sim_->set_clock(2);
    const Request read = roa_->get_mem_request();
    sim_->set_clock(9);
    roa_->ack_mem_response(Ack(read));
    for (cycles_t cycle = 10; cycle < 13; ++cycle) {
        sim_->set_clock(cycle);
        roa_->cycle();
    }
    roa_->print_hardware_counters(77, 5);
    const auto& snapshot = roa_->get_stats().hw_snapshot_;
    EXPECT_EQ(snapshot[0], 2u);
    EXPECT_EQ(snapshot[1], 2u);
    EXPECT_EQ(snapshot[2], 77u);
    EXPECT_EQ(snapshot[4], 1u);
    EXPECT_EQ(snapshot[5], 1u);
    EXPECT_EQ(snapshot[6], 0u);
    EXPECT_EQ(snapshot[7], 1u);
    EXPECT_EQ(snapshot[8], 0u);
    EXPECT_EQ(snapshot[9], 7u);
}

TEST_F(ROAFrontEnd, StatusReportLeadsTheReorderBufferReport)
{
    build();
    input_.push(scalar_load(0x1000, 8));
    roa_->cycle();
    log_.clear();
    roa_->print_status();
    const std::vector<std::string> lines = log_.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[LOG LEVEL=1] ROA status:");
    EXPECT_EQ(lines[1], "[LOG LEVEL=1]  - OutputBuffer size = 1");
    EXPECT_EQ(lines[2], "[LOG LEVEL=1]  - LDQueue information:");
    EXPECT_EQ(lines[3], "[LOG LEVEL=1] ROB status:");
}

TEST_F(ROAFrontEnd, StatisticsCarryTheROANameAndId)
{
    build();
    roa_.reset();
    const std::vector<std::string> lines = sink_.lines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines.front(), "0:ROA number of RaaC table accesses:ROA:0");
    EXPECT_EQ(lines.back(), "0:ROA number of load instructions:ROA:0");
}

struct ModeCase {
    const char* detail_mode;  // "<absent>": no key
    sim::cpu::cpu_mode mode;
    const std::type_info& rob;
};

class ROAMode : public ROAFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ROAMode, SelectsTheReorderBuffer)
{
    cpu_["detail_mode"] = GetParam().detail_mode;
    build();
    EXPECT_EQ(typeid(roa_->get_rob()), GetParam().rob);
    EXPECT_EQ(roa_->get_cpu_mode(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, ROAMode,
                         ::testing::Values(ModeCase{"<absent>", sim::cpu::BASE, typeid(sim::cpu::timing_models::simple_ROB)},
                                           ModeCase{"BASE", sim::cpu::BASE, typeid(sim::cpu::timing_models::simple_ROB)},
                                           ModeCase{"SIMPLE", sim::cpu::SIMPLE, typeid(sim::cpu::timing_models::simple_ROB)},
                                           ModeCase{"COMPLEX", sim::cpu::COMPLEX, typeid(sim::cpu::timing_models::complex_ROB)},
                                           ModeCase{"RISCV", sim::cpu::RISCV, typeid(sim::cpu::timing_models::riscv_ROB)}));

TEST_F(ROAFrontEnd, UnknownModeLeavesTheConstructor)
{
    cpu_["detail_mode"] = "riscv";  // names are case-sensitive
    EXPECT_THROW(build(), std::out_of_range);
}

struct RateErrorCase {
    const char* issue_rate;
    const char* commit_rate;
    const char* line;
};

class ROARateError : public ROAFixture, public ::testing::WithParamInterface<RateErrorCase> {};

TEST_P(ROARateError, EndsTheRun)
{
    cpu_["issue_rate"] = GetParam().issue_rate;
    cpu_["commit_rate"] = GetParam().commit_rate;
    EXPECT_EXIT(
        {
            sim::utils::Log::out_.reset();
            build();
        },
        ::testing::ExitedWithCode(255), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ROARateError,
    ::testing::Values(
        RateErrorCase{"0", "1", "\\[LOG LEVEL=0\\] \\[ERROR\\] Configuration file has a non-positive issue_rate \\(0\\)"},
        RateErrorCase{"-1.5", "1",
                      "\\[LOG LEVEL=0\\] \\[ERROR\\] Configuration file has a non-positive issue_rate \\(-1\\.5\\)"},
        RateErrorCase{"11", "0", "non-positive commit_rate \\(0\\)"},
        RateErrorCase{"11", "12", "bigger issue_rate \\(11\\) than rob_size \\(10\\)"},
        RateErrorCase{"1", "10.5",
                      "\\[LOG LEVEL=0\\] \\[ERROR\\] Configuration file has a bigger commit_rate \\(10\\.5\\) than "
                      "rob_size \\(10\\)"}));

TEST_F(ROAFrontEnd, RateEqualToTheReorderBufferSizeIsAccepted)
{
    cpu_["issue_rate"] = "10";
    cpu_["commit_rate"] = "10";
    build();
    for (int i = 0; i < 12; ++i) {
        input_.push(non_memory());
    }
    step();
    EXPECT_EQ(occupied_entries(), 10u);
}

}  // namespace
