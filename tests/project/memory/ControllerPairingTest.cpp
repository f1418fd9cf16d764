#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "memory/ControllerFixture.h"

// Acknowledgements from the next level are paired with the message they
// answer, never by address alone: every requester is answered once, and
// nobody is answered for a request that came without one.

namespace sim::test {
namespace {

constexpr engine::addr_t LINE = 0x1000;
constexpr auto R = req_op_t::READ;
constexpr auto W = req_op_t::WRITE;
constexpr auto NW = req_op_t::NON_CACHEABLE_WRITE;

class ControllerPairingTest : public ControllerFixture {
protected:
    void build_write_not_allocate()
    {
        ControllerSetup setup;
        setup.write_not_allocate = true;
        setup.num_ports = 4;
        build(setup);
    }

    static Request clear_request(engine::addr_t start, std::uint64_t length)
    {
        return Request(req_op_t::CLEAR, start, length, 0);
    }

    static std::vector<ack_op_t> ops_of(const std::vector<Ack>& acks)
    {
        std::vector<ack_op_t> ops;
        for (const Ack& ack : acks) {
            ops.push_back(ack.get_op());
        }
        return ops;
    }

    // READ, WRITE hit, FLUSH (its dirty line written back) and a write of
    // the same line sent on without allocation: four requests, four
    // requesters, and three requests down, in this order.
    std::vector<Request> flush_then_forwarded_write(req_op_t last_write)
    {
        complete(R, LINE);
        EXPECT_TRUE(present(W, LINE));
        EXPECT_TRUE(present(req_op_t::FLUSH, LINE));
        EXPECT_FALSE(present(last_write, LINE));
        EXPECT_FALSE(ctrl_->is_stalled());
        const std::vector<Request> sent = drain_requests();
        EXPECT_EQ(sent.size(), 3u);
        return sent;
    }
};

// The flush write-back and the forwarded write share an address; each
// acknowledgement answers only its own write, in either arrival order.
class ControllerFlushPairingTest : public ControllerPairingTest,
                                   public ::testing::WithParamInterface<std::tuple<req_op_t, bool>> {};

TEST_P(ControllerFlushPairingTest, FlushWriteBackDoesNotAnswerAForwardedWrite)
{
    const auto [last_write, write_first] = GetParam();
    build_write_not_allocate();
    const std::vector<Request> sent = flush_then_forwarded_write(last_write);
    ASSERT_EQ(sent.size(), 3u);
    const Request& write_back = sent[0];
    const Request& forwarded = sent[2];
    ASSERT_EQ(write_back.get_op(), W);
    ASSERT_EQ(sent[1].get_op(), req_op_t::FLUSH);
    ASSERT_EQ(forwarded.get_op(), last_write);
    EXPECT_EQ(ops_of(drain_acks()), (std::vector<ack_op_t>{ack_op_t::WRITE, ack_op_t::FLUSH}));

    if (write_first) {
        ctrl_->process_ack(Ack(forwarded));
        const std::vector<Ack> acks = drain_acks();
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0], Ack(make(last_write, LINE)));
        ctrl_->process_ack(Ack(write_back));
        EXPECT_TRUE(drain_acks().empty());
    } else {
        // The write-back comes back first: the write still waits for its own.
        ctrl_->process_ack(Ack(write_back));
        EXPECT_TRUE(drain_acks().empty());
        EXPECT_EQ(ctrl_->get_write_not_allocate_table().count(LINE), 1u);
        ctrl_->process_ack(Ack(sent[1]));
        ctrl_->process_ack(Ack(forwarded));
        const std::vector<Ack> acks = drain_acks();
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0], Ack(make(last_write, LINE)));
        EXPECT_EQ(acks[0].get_size(), 8u);  // the write's own byte count, not the line's
    }
    EXPECT_TRUE(ctrl_->get_write_not_allocate_table().empty());
    EXPECT_TRUE(ctrl_->get_evict_table().empty());
}

INSTANTIATE_TEST_SUITE_P(WritesAndOrders, ControllerFlushPairingTest,
                         ::testing::Combine(::testing::Values(W, NW), ::testing::Bool()));

// A forwarded write's acknowledgement completes no miss of its line, and
// the miss's data complete no forwarded write.
TEST_F(ControllerPairingTest, ForwardedWriteAndAMissOfItsLineCompleteSeparately)
{
    build_write_not_allocate();
    present(NW, LINE);
    present(R, LINE);
    const std::vector<Request> sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    ctrl_->process_ack(Ack(sent[0]));
    EXPECT_EQ(ops_of(drain_acks()), std::vector<ack_op_t>{ack_op_t::NON_CACHEABLE_WRITE});
    ASSERT_NE(ctrl_->get_mshr().lookup_entry(LINE), nullptr);
    EXPECT_EQ(main_state(LINE), CacheLine::ALLOCATED);
    ctrl_->process_ack(Ack(sent[1]));
    EXPECT_EQ(ops_of(drain_acks()), std::vector<ack_op_t>{ack_op_t::READ});
    EXPECT_EQ(main_state(LINE), CacheLine::VALID);
}

// Writes forwarded for two requesters of one address, answered out of
// order: each acknowledgement answers the write it mirrors.
TEST_F(ControllerPairingTest, OutOfOrderForwardedWritesAreAnsweredByTheirOwnAcknowledgements)
{
    build_write_not_allocate();
    Request first = make(W, LINE + 8);
    first.instruction_id = 11;
    Request second = make(W, LINE + 8);
    second.instruction_id = 12;
    second.data = 5;
    ctrl_->process_request(0, first);
    ctrl_->process_request(0, second);
    const std::vector<Request> sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    ctrl_->process_ack(Ack(sent[1]));
    ctrl_->process_ack(Ack(sent[0]));
    const std::vector<Ack> acks = drain_acks();
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].instruction_id, 12u);
    EXPECT_EQ(acks[0].get_data(), 5u);
    EXPECT_EQ(acks[1].instruction_id, 11u);
}

// A request without a requester is served, never acknowledged.
TEST_F(ControllerPairingTest, PortlessForwardedWriteIsNeverAcknowledged)
{
    for (const req_op_t op : {W, NW}) {
        build_write_not_allocate();
        EXPECT_FALSE(ctrl_->process_request(NO_PORT, make(op, LINE)));
        answer_all();
        EXPECT_TRUE(ctrl_->is_empty_output_ack_buffer()) << static_cast<unsigned>(op);
        EXPECT_TRUE(ctrl_->get_write_not_allocate_table().empty());
        TearDown();
    }
}

// Two clears of one line below the last level: the first waits for its
// write-back, the second goes on at once. The acknowledgement of the CLEAR
// answers the second; the first goes on and is answered after its write-back.
TEST_F(ControllerPairingTest, ClearAcknowledgementAnswersOnlyAForwardedClear)
{
    build();
    complete(W, LINE);
    const Request first = clear_request(LINE, 64);
    Request second = clear_request(LINE, 64);
    second.wd_id = 2;
    EXPECT_FALSE(ctrl_->process_request(0, first));
    EXPECT_FALSE(ctrl_->process_request(0, second));
    const std::vector<Request> sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].get_op(), W);
    ASSERT_EQ(sent[1].get_op(), req_op_t::CLEAR);

    ctrl_->process_ack(Ack(sent[1]));  // before the write-back
    std::vector<Ack> acks = drain_acks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].wd_id, 2u);
    ASSERT_EQ(ctrl_->get_clear_requests().size(), 1u);
    EXPECT_EQ(ctrl_->get_clear_requests().front().pending_writebacks_, 1u);

    ctrl_->process_ack(Ack(sent[0]));
    const std::vector<Request> forwarded = drain_requests();
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].get_op(), req_op_t::CLEAR);
    EXPECT_TRUE(drain_acks().empty());
    ctrl_->process_ack(Ack(forwarded[0]));
    acks = drain_acks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].wd_id, 0u);
    EXPECT_TRUE(ctrl_->get_clear_requests().empty());
}

// Several clears in flight are answered oldest first, one acknowledgement
// each; a port-less clear is forwarded and completed without an answer.
TEST_F(ControllerPairingTest, SeveralClearsInFlightAndAPortlessClear)
{
    ControllerSetup setup;
    setup.num_ports = 4;
    build(setup);
    for (std::uint64_t wd = 1; wd <= 3; ++wd) {
        Request clear = clear_request(LINE, 128);
        clear.wd_id = wd;
        ctrl_->process_request(wd == 2 ? NO_PORT : 0, clear);
    }
    const std::vector<Request> sent = drain_requests();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(ctrl_->get_clear_requests().size(), 3u);
    // The acknowledgements are matched on the range only: whichever comes
    // back answers the oldest forwarded clear.
    for (auto request = sent.rbegin(); request != sent.rend(); ++request) {
        ctrl_->process_ack(Ack(*request));
    }
    EXPECT_TRUE(ctrl_->get_clear_requests().empty());
    const std::vector<Ack> acks = drain_acks();
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].wd_id, 1u);
    EXPECT_EQ(acks[1].wd_id, 3u);
}

// A task request is served as an access and also sent on; the
// acknowledgement of the copy sent on completes no miss of its line, in
// either arrival order, and releases the tag from the evict table.
TEST_F(ControllerPairingTest, TaskRequestAcknowledgementCompletesNoMiss)
{
    for (const bool forward_first : {true, false}) {
        SCOPED_TRACE(forward_first);
        build();
        EXPECT_FALSE(present(R, Controller::TASK_START_TAG));
        const std::vector<Request> sent = drain_requests();
        ASSERT_EQ(sent.size(), 2u);
        const Request& forward = sent[0];
        const Request& miss = sent[1];
        ASSERT_EQ(forward.get_size(), 8u);
        ASSERT_EQ(miss.get_size(), 64u);
        ctrl_->process_ack(Ack(forward_first ? forward : miss));
        EXPECT_EQ(drain_acks().size(), forward_first ? 0u : 1u);
        ctrl_->process_ack(Ack(forward_first ? miss : forward));
        EXPECT_EQ(drain_acks().size(), forward_first ? 1u : 0u);
        EXPECT_TRUE(ctrl_->get_evict_table().empty());
        EXPECT_EQ(ctrl_->get_mshr().lookup_entry(Controller::TASK_START_TAG), nullptr);
        EXPECT_EQ(main_state(Controller::TASK_START_TAG), CacheLine::VALID);
        TearDown();
    }
}

// A request presented again after a stall counts its victim-cache miss once.
TEST_F(ControllerPairingTest, StalledMissCountsItsVictimMissOnce)
{
    ControllerSetup setup;
    setup.mshr = 1;
    build(setup);
    present(R, LINE);
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(present(R, LINE + 512));
        EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_FULL_MSHR);
    }
    answer_all();
    drain_acks();
    EXPECT_FALSE(present(R, LINE + 512));
    EXPECT_FALSE(ctrl_->is_stalled());
    EXPECT_EQ(stats_->victim_read_.miss_.get_total(), 2u);
    EXPECT_EQ(stats_->read_.miss_.get_total(), 2u);
    EXPECT_EQ(stats_->mshr_overcapacity_events_.get_total(), 3u);  // an event per refusal
}

}  // namespace
}  // namespace sim::test
