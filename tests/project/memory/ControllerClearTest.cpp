/*
 * Checks how the controller handles FLUSH, INVALIDATE and CLEAR requests, and also flush_contents
 * and print_status. Each test builds a controller through the fixture and warms lines with
 * complete. It then checks line states, what drain_requests sends down and what drain_acks sends
 * up. CLEAR is tested at the last level, where the controller answers it itself once the
 * write-backs it started return. It is also tested below the last level, where it is forwarded and
 * answered only when the next level acknowledges it.
 */
#include <gtest/gtest.h>

#include "memory/ControllerFixture.h"
#include "support/LogCapture.h"

namespace sim::test {
namespace {

// Base address for most tests; neighbouring lines are reached in steps of 64, the line size the
// 64-byte write-back below confirms.
constexpr engine::addr_t LINE = 0x1000;
constexpr auto R = req_op_t::READ;
constexpr auto W = req_op_t::WRITE;

class ControllerClearTest : public ControllerFixture {
protected:
    // The length goes in the argument that make uses for a read's size, and the fourth argument is
    // zero as for any read.
    Request clear_request(engine::addr_t start, std::uint64_t length)
    {
        Request clear(req_op_t::CLEAR, start, length, 0);
        return clear;
    }
};

TEST_F(ControllerClearTest, FlushWritesBackADirtyLineAndPassesTheFlushOn)
{
    build();
    complete(W, LINE);
    // LINE + 4 lies inside the dirty line, so the flush hits it; present returning true means it
    // is answered without waiting for the write-back.
    EXPECT_TRUE(present(req_op_t::FLUSH, LINE + 4));  // answered at once
    EXPECT_EQ(main_state(LINE), -1);
    // The write-back of the dirty data must go down before the FLUSH, so the next level sees the
    // data first.
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].get_op(), W);
    EXPECT_EQ(sent[0].get_tag(), LINE);
    EXPECT_EQ(sent[0].get_data_size(), 64u);
    EXPECT_EQ(sent[1].get_op(), req_op_t::FLUSH);
    EXPECT_EQ(sent[1].get_tag(), LINE + 4);
    // A flush's write-back leaves no entry behind in the evict table once sent.
    EXPECT_TRUE(ctrl_->get_evict_table().empty());
    EXPECT_EQ(ctrl_->get_output_acks(0).back().ack_.get_op(), ack_op_t::FLUSH);
}

TEST_F(ControllerClearTest, FlushOfAnAbsentOrAllocatedLineStaysHere)
{
    build();
    // A flush of a line that was never cached is still answered at once, but nothing is sent down
    // for it.
    EXPECT_TRUE(present(req_op_t::FLUSH, LINE));
    present(R, 0x2000);
    EXPECT_TRUE(present(req_op_t::FLUSH, 0x2000));
    // The miss on 0x2000 is still outstanding, so the flush leaves the reserved line in place.
    EXPECT_EQ(main_state(0x2000), CacheLine::ALLOCATED);
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 1u);  // only the read miss
    EXPECT_EQ(sent[0].get_op(), R);
}

TEST_F(ControllerClearTest, InvalidateDropsEvenADirtyLineAndAlwaysPassesOn)
{
    build();
    // LINE is dirty here, yet the invalidate sends no write-back: only the two INVALIDATE requests
    // go down.
    complete(W, LINE);
    EXPECT_TRUE(present(req_op_t::INVALIDATE, LINE));
    EXPECT_EQ(main_state(LINE), -1);
    // 0x7000 was never cached, and the invalidate still travels down.
    EXPECT_TRUE(present(req_op_t::INVALIDATE, 0x7000));
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].get_op(), req_op_t::INVALIDATE);
    EXPECT_EQ(sent[1].get_op(), req_op_t::INVALIDATE);
}

TEST_F(ControllerClearTest, ClearAtTheLastLevelWaitsForItsWriteBacks)
{
    ControllerSetup setup;
    setup.last_level = true;
    build(setup);
    complete(R, LINE);
    complete(W, LINE + 64);
    complete(req_op_t::PREFETCH, LINE + 128, NO_PORT);
    complete(R, LINE + 256);  // outside the range

    // The range runs from LINE + 8 for 0xF8 bytes, so it ends at LINE + 0x100 and covers LINE to
    // LINE + 192; LINE + 256 lies outside it. The clean line and the dirty line are dropped, the
    // prefetched line stays, and the clear waits for one write-back, the dirty line at LINE + 64.
    EXPECT_FALSE(ctrl_->process_request(0, clear_request(LINE + 8, 0x100 - 8)));
    EXPECT_EQ(main_state(LINE), -1);
    EXPECT_EQ(main_state(LINE + 64), -1);
    EXPECT_EQ(main_state(LINE + 128), CacheLine::PREFETCHED);
    EXPECT_EQ(main_state(LINE + 256), CacheLine::VALID);
    ASSERT_EQ(ctrl_->get_clear_requests().size(), 1u);
    EXPECT_EQ(ctrl_->get_clear_requests().front().pending_writebacks_, 1u);
    EXPECT_TRUE(ctrl_->is_empty_output_ack_buffer());

    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_tag(), LINE + 64);
    // The write-back's acknowledgement brings the pending count to zero, which releases the
    // clear's own acknowledgement.
    ctrl_->process_ack(Ack(sent[0]));
    EXPECT_TRUE(ctrl_->get_clear_requests().empty());
    const auto acks = drain_acks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].get_op(), ack_op_t::CLEAR);
    // The acknowledgement carries the clear's original start, LINE + 8, not the aligned line
    // address.
    EXPECT_EQ(acks[0].get_tag(), LINE + 8);
}

TEST_F(ControllerClearTest, CleanClearAtTheLastLevelIsAnsweredAtOnce)
{
    ControllerSetup setup;
    setup.last_level = true;
    build(setup);
    complete(R, LINE);
    // process_request returns false even though the clear is already answered: its acknowledgement
    // sits in the output buffer and nothing is left to wait for.
    EXPECT_FALSE(ctrl_->process_request(0, clear_request(LINE, 64)));
    EXPECT_EQ(ctrl_->get_output_acks(0).size(), 1u);
    EXPECT_TRUE(ctrl_->get_clear_requests().empty());
    EXPECT_TRUE(drain_requests().empty());
}

// A range that runs past the top of the address space still counts off the
// write-back of its last line, so the clear is answered.
TEST_F(ControllerClearTest, ClearReachingTheTopOfMemoryIsAnsweredAfterItsWriteBack)
{
    constexpr engine::addr_t TOP = 0xFFFFFFFFFFFFFFC0;
    ControllerSetup setup;
    setup.last_level = true;
    build(setup);
    complete(W, TOP);
    // TOP + 0x100 wraps past 64 bits to 0xC0, so the range end is below its start; only TOP holds
    // data, and its write-back must still be counted.
    EXPECT_FALSE(ctrl_->process_request(0, clear_request(TOP, 0x100)));
    EXPECT_EQ(main_state(TOP), -1);
    answer_all();  // the write-back of TOP comes back
    EXPECT_TRUE(ctrl_->get_clear_requests().empty());
    const auto acks = drain_acks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].get_op(), ack_op_t::CLEAR);
    EXPECT_EQ(acks[0].get_tag(), TOP);
}

TEST_F(ControllerClearTest, ClearBelowTheLastLevelIsForwardedAndAnsweredByItsAcknowledgement)
{
    build();
    // The range holds no cached lines, so the forwarded CLEAR is the only request sent, and no
    // acknowledgement goes up until the next level answers.
    EXPECT_FALSE(ctrl_->process_request(0, clear_request(LINE, 128)));
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_op(), req_op_t::CLEAR);
    EXPECT_TRUE(ctrl_->is_empty_output_ack_buffer());
    // The next level answers with Ack(request): the length travels in the
    // acknowledgement's data size.
    ctrl_->process_ack(Ack(sent[0]));
    EXPECT_TRUE(ctrl_->get_clear_requests().empty());
    const auto acks = drain_acks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].get_op(), ack_op_t::CLEAR);
}

TEST_F(ControllerClearTest, ClearWaitsForAMissInItsRange)
{
    build();
    present(R, LINE + 64);
    // The read miss on LINE + 64 is still outstanding, so the clear stalls with STALL_COHERENCE
    // and is not queued.
    EXPECT_FALSE(ctrl_->process_request(0, clear_request(LINE, 256)));
    EXPECT_TRUE(ctrl_->is_stalled());
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_COHERENCE);
    EXPECT_TRUE(ctrl_->get_clear_requests().empty());
    // Once the fill returns and its acknowledgement is sent, the stall lifts; the clear is then
    // presented a second time, and this time it is queued to wait for the next level.
    answer_all();
    drain_acks();
    EXPECT_FALSE(ctrl_->is_stalled());
    EXPECT_FALSE(ctrl_->process_request(0, clear_request(LINE, 256)));
    EXPECT_EQ(main_state(LINE + 64), -1);
    EXPECT_EQ(ctrl_->get_clear_requests().size(), 1u);
}

TEST_F(ControllerClearTest, FlushContentsDropsEveryLineWithoutWriteBack)
{
    build();
    complete(W, LINE);
    complete(R, LINE + 512);
    complete(R, LINE + 64);
    // flush_contents drops the dirty line without writing it back; drain_requests below confirms
    // that nothing was sent.
    ctrl_->flush_contents();
    EXPECT_EQ(main_state(LINE), -1);
    EXPECT_EQ(main_state(LINE + 512), -1);
    // All 16 lines of the default geometry are free again.
    EXPECT_EQ(ctrl_->get_free_lines(), 16u);
    EXPECT_TRUE(drain_requests().empty());
    EXPECT_FALSE(present(R, LINE));  // a plain miss again
}

TEST_F(ControllerClearTest, StatusOfAnIdleController)
{
    build();
    // The capture starts right before the call, so only the status lines are compared.
    LogCapture log;
    ctrl_->print_status();
    // The owner name and id in the prefix come from the fixture's owner_.
    EXPECT_EQ(log.str(),
              "[LOG LEVEL=1] [CacheL1:7] Logic::cache status:\n"
              "[LOG LEVEL=1]  - Pending requests: 0 of 2\n"
              "[LOG LEVEL=1]  - Port 0 has 0 pending ACKs.\n"
              "[LOG LEVEL=1]  - MSHR status:\n"
              "[LOG LEVEL=1]  - MSHR has 0 entries of a limit of 4\n"
              "[LOG LEVEL=1]  - EvictTable size 0 contents:\n");
}

TEST_F(ControllerClearTest, StatusOfABusyController)
{
    ControllerSetup setup;
    // With affinity NONE, an evicted dirty line is not kept in the victim cache and must leave
    // through a write-back.
    setup.affinity = "NONE";
    build(setup);
    complete(W, LINE);
    complete(R, LINE + 512);
    complete(R, 0x3040);
    // LINE, LINE + 512 and LINE + 1024 fall in one set, and the earlier fills have filled it.
    present(R, LINE + 1024);  // evicts the dirty line: a write-back
    present(req_op_t::NON_CACHEABLE_READ, 0x2000);
    // The hit's acknowledgement stays queued on port 0, since no drain_acks follows; this is the
    // one pending ACK the status line reports.
    EXPECT_TRUE(present(R, 0x3040));
    LogCapture log;
    ctrl_->print_status();
    const std::string text = log.str();
    EXPECT_NE(text.find("[LOG LEVEL=1]  - Pending requests: 1 of 2\n"
                        "[LOG LEVEL=1]  + 1:0x1000:0:64:0:0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[LOG LEVEL=1]  - Port 0 has 1 pending ACKs.\n"
                        "[LOG LEVEL=1]    - Ack: 0:0x3040:0:8:0:0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[LOG LEVEL=1]  - MSHR has 2 entries of a limit of 4\n"), std::string::npos) << text;
    // The evicted line appears in the evict table while its write-back is outstanding.
    EXPECT_NE(text.find("[LOG LEVEL=1]  - EvictTable size 1 contents:\n[LOG LEVEL=1] 1000:1\n"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace sim::test
