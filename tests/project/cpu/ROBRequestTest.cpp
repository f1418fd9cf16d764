/*
 * Checks how the reorder buffer turns loads and stores into requests: where accesses are cut, the
 * fields each piece carries, how acknowledgements bring a load to served, how pieces are counted,
 * the exits for an acknowledgement with nothing to match, and the status report with one load
 * pending. Requests are drained from the output buffer with take_requests and acknowledged one by
 * one through process_ack.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ROBRig.h"
#include "support/LogCapture.h"

namespace {

using sim::test::Ack;
using sim::test::Piece;
using sim::test::pieces_of;
using sim::test::req_op_t;
using sim::test::Request;
using sim::test::ROB;
using sim::test::ROBRig;
namespace trace = sim::trace;

struct CuttingCase {
    trace::op_t op;
    std::uint64_t addr;
    std::uint16_t size;
    std::vector<Piece> pieces;
};

void PrintTo(const CuttingCase& c, std::ostream* os)
{
    *os << c.size << " bytes at 0x" << std::hex << c.addr << std::dec;
}

class ROBCutting : public ROBRig, public ::testing::WithParamInterface<CuttingCase> {};

// Reads leave at insertion, writes when the store retires; no piece crosses
// a 64-byte granule and every piece carries the buffer's and entry's ids.
TEST_P(ROBCutting, AccessesAreCutAtGranuleBoundaries)
{
    const CuttingCase& c = GetParam();
    build();
    insert(trace::OTHER, 0, 0);  // so that the access is not entry 0
    ROB::elem_t* entry = insert(c.op, c.addr, c.size);
    if (c.op == trace::ST) rob_->retire(2);

    const std::vector<Request> requests = take_requests();
    EXPECT_EQ(pieces_of(requests), c.pieces);
    for (const Request& request : requests) {
        EXPECT_EQ(request.cpu_id, cpu_id);
        EXPECT_EQ(request.instruction_id, 1u);
        // A read's piece is compared by its size and a write's by its data size, so the other
        // field of each must be 0.
        EXPECT_EQ(request.get_op() == req_op_t::READ ? request.get_data_size() : request.get_size(),
                  0u);
        EXPECT_EQ(request.data, 0u);
        EXPECT_EQ(request.dep_type, sim::runtime::NON_IN_OUT);
        EXPECT_EQ(request.task_type, 0u);
        EXPECT_EQ(request.wd_id, 0u);
        EXPECT_EQ(request.remaining_bytes, 0u);
        EXPECT_FALSE(request.flag);
    }
    if (c.op == trace::LD) {
        // There is one pending request per piece. Once every piece is acknowledged, the load is
        // served and nothing is left in the load queue.
        EXPECT_EQ(entry->num_pending_requests_, c.pieces.size());
        EXPECT_FALSE(entry->served_);
        for (const Request& request : requests) rob_->process_ack(Ack(request));
        EXPECT_TRUE(entry->served_);
        EXPECT_TRUE(rob_->load_queue().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ROBCutting,
    ::testing::Values(
        CuttingCase{trace::LD, 0x80, 8, {{req_op_t::READ, 0x80, 8}}},
        CuttingCase{trace::LD, 0xA0, 64, {{req_op_t::READ, 0xA0, 32}, {req_op_t::READ, 0xC0, 32}}},
        CuttingCase{trace::LD, 0x80, 128, {{req_op_t::READ, 0x80, 64}, {req_op_t::READ, 0xC0, 64}}},
        CuttingCase{trace::LD, 0x7F, 130,
                    {{req_op_t::READ, 0x7F, 1}, {req_op_t::READ, 0x80, 64},
                     {req_op_t::READ, 0xC0, 64}, {req_op_t::READ, 0x100, 1}}},
        CuttingCase{trace::ST, 0x90, 64, {{req_op_t::WRITE, 0x90, 48}, {req_op_t::WRITE, 0xC0, 16}}},
        CuttingCase{trace::ST, 0x40, 64, {{req_op_t::WRITE, 0x40, 64}}}));

TEST_F(ROBRig, AcknowledgementsServeALoadWhenItsLastPieceArrives)
{
    build();
    ROB::elem_t* load = insert(trace::LD, 0xA0, 64);
    const std::vector<Request> reads = take_requests();
    ASSERT_EQ(reads.size(), 2u);

    // Acknowledging the second piece first still leaves exactly one pending.
    rob_->process_ack(Ack(reads[1]));
    EXPECT_EQ(load->num_pending_requests_, 1u);
    EXPECT_FALSE(load->served_);
    // Only reads are tracked: other acknowledgements change nothing.
    rob_->process_ack(Ack(Request(req_op_t::WRITE, 0xA0, 0, 32)));
    rob_->process_ack(Ack(Request(req_op_t::NON_CACHEABLE_READ, 0xA0, 32)));
    EXPECT_EQ(load->num_pending_requests_, 1u);
    rob_->process_ack(Ack(reads[0]));
    EXPECT_EQ(load->num_pending_requests_, 0u);
    EXPECT_TRUE(load->served_);
}

TEST_F(ROBRig, UnmatchedReadAcknowledgementEndsTheRun)
{
    build();
    // A READ acknowledgement with no pending load gives two log lines, one from the load queue and
    // one from process_ack, before the exit with code 255. Addresses print in hex without a
    // prefix.
    EXPECT_EXIT(
        {
            sim::utils::Log::out_.reset();
            rob_->process_ack(Ack(Request(req_op_t::READ, 0x1a40, 8)));
        },
        ::testing::ExitedWithCode(255),
        "^\\[LOG LEVEL=1\\] LDQueue::retrieve: cannot find READ Requests for address 1a40\n"
        "\\[LOG LEVEL=0\\] ROB::process_ack\\(\\): Cannot find pending load for address 1a40 "
        "and size 8\n$");
}

TEST_F(ROBRig, AcknowledgingAnEntryWithNothingPendingIsAnInternalError)
{
    build();
    ROB::elem_t* other = insert(trace::OTHER, 0, 0);
    // ack() expects at least one pending request; an OTHER entry has none, so the assertion fires.
    EXPECT_DEATH(rob_->ack(*other), "elem.num_pending_requests_ > 0");
}

TEST_F(ROBRig, RequestCounts)
{
    build();
    const struct {
        std::uint64_t addr;
        std::uint16_t size;
        unsigned aligned;
    } cases[] = {{0x80, 8, 1}, {0x80, 64, 2}, {0xA0, 64, 2}, {0x7F, 130, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(rob_->num_aligned_requests(sim::cpu::base_instruction_t(trace::LD, c.addr, c.size)),
                  c.aligned)
            << c.size << " bytes at " << c.addr;
    }
    // num_of_requests agrees with the cutting above: an aligned 64-byte access is one piece, and
    // one at 0xA0 is two.
    EXPECT_EQ(rob_->num_of_requests(0x80, 64), 1u);
    EXPECT_EQ(rob_->num_of_requests(0xA0, 64), 2u);
    // Empty accesses have no piece, wherever they are.
    EXPECT_EQ(rob_->num_of_requests(0, 0), 0u);
    EXPECT_EQ(rob_->num_of_requests(0x81, 0), 0u);

    // A store counts its own pieces and those of what waits for it.
    ROB::elem_t* store = insert(trace::ST, 0xA0, 64);
    insert(trace::LD, 0xA0, 128);
    const ROB::elem_t* other = insert(trace::OTHER, 0, 0);
    EXPECT_EQ(rob_->number_of_requests(*store), 2u + 3u);
    EXPECT_EQ(rob_->number_of_requests(*other), 0u);
}

TEST_F(ROBRig, StatusReportListsEntriesThenTheLoadQueue)
{
    build();
    insert(trace::LD, 0x80, 8);
    // An equal instruction built separately gives the text the report prints for the entry.
    const std::string item = sim::cpu::base_instruction_t(trace::LD, 0x80, 8).to_string();
    // Started after the insertion so that only the report is captured.
    sim::test::LogCapture log;
    rob_->print_status();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[LOG LEVEL=1] ROB status:",
                  "[LOG LEVEL=1] Max Size: 10, current size = 1",
                  "[LOG LEVEL=1] ID #0 ROB entry reg_ready?true mem_ready? true served? false, "
                  "discarded? false, waiting for outbuf? false, waiting for dest? false, pending "
                  "requests 1, reg_dependencies: 0, reg_dependants: 0, mem_dependencies: 0, "
                  "mem_dependants: 0, associated item: " + item,
                  "[LOG LEVEL=1]  - LDQueue elements: 1",
                  "[LOG LEVEL=1]  + Addr 80",
                  "[LOG LEVEL=1]    - Size 8 req " + item + ":0:0:0:0:1:0:0:1"}));
}

}  // namespace
