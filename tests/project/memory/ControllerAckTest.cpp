/*
 * Drives the cache controller through ControllerFixture. Requests are presented, the requests the
 * controller queues are drained, and acknowledgements are fed back with process_ack or checked
 * with inspect. The tests follow a miss from its MSHR entry to answered waiters and a dirty line,
 * and cover non-cacheable and prefetch misses and late-prefetch timing. They also cover full link
 * ports, eager write-back of dirty victim lines with the evict table, fatal cases, touch pulling a
 * victim line back, and stalls. State checks read -1 where a line is absent.
 */
#include <gtest/gtest.h>

#include "memory/ControllerFixture.h"

namespace sim::test {
namespace {

constexpr engine::addr_t LINE = 0x1000;
constexpr auto R = req_op_t::READ;
constexpr auto W = req_op_t::WRITE;

using State = logic::memory::MSHR::MSHRState;

class ControllerAckTest : public ControllerFixture {
protected:
    void SetUp() override { build(); }
};

TEST_F(ControllerAckTest, ReadMissAnswersEveryWaiterThenCompletes)
{
    // The miss is queued at cycle 10 and answered at 25, giving the mean miss time 25 - 10 = 15.
    sim_->set_clock(10);
    present(R, LINE);
    present(W, LINE + 8);
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_op(), R);  // a write miss fetches the line too
    EXPECT_EQ(sent[0].get_tag(), LINE);
    EXPECT_EQ(sent[0].get_size(), 64u);
    EXPECT_EQ(sent[0].get_data_size(), 0u);

    sim_->set_clock(25);
    ctrl_->process_ack(Ack(sent[0]));
    auto* entry = ctrl_->get_mshr().lookup_entry(LINE);
    ASSERT_NE(entry, nullptr);
    // The entry stays READY and the line ALLOCATED until the queued acknowledgements leave.
    EXPECT_EQ(entry->state_.value_, State::READY);
    EXPECT_EQ(main_state(LINE), CacheLine::ALLOCATED);
    EXPECT_EQ(stats_->miss_time_.get_mean(), 15.0);
    const auto& acks = ctrl_->get_output_acks(0);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks.front().ack_.get_op(), ack_op_t::READ);
    EXPECT_EQ(acks.front().ack_.get_tag(), LINE);
    EXPECT_EQ(acks.front().ack_.get_data_size(), 8u);  // the read's size
    EXPECT_EQ(acks.back().ack_.get_op(), ack_op_t::WRITE);
    // The write's acknowledgement carries the MSHR entry it belongs to.
    EXPECT_EQ(acks.back().mshr_entry_, entry);

    const auto answered = drain_acks();
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(LINE), nullptr);
    // Once the acks drain, the entry is gone and the write waiter has left the line DIRTY.
    EXPECT_EQ(main_state(LINE), CacheLine::DIRTY);
    EXPECT_FALSE(ctrl_->is_stalled());
}

TEST_F(ControllerAckTest, NonCacheableMissNeverTouchesTheCache)
{
    present(req_op_t::NON_CACHEABLE_READ, LINE);
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_op(), req_op_t::NON_CACHEABLE_READ);
    ctrl_->process_ack(Ack(sent[0]));
    EXPECT_EQ(ctrl_->get_output_acks(0).size(), 1u);
    EXPECT_EQ(drain_acks().size(), 1u);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(LINE), nullptr);
    // No line was allocated in either cache for the non-cacheable miss.
    EXPECT_EQ(main_state(LINE), -1);
}

TEST_F(ControllerAckTest, PrefetchWithoutWaiterLeavesAPrefetchedLine)
{
    // NO_PORT leaves the prefetch with no waiter to answer.
    present(req_op_t::PREFETCH, LINE, NO_PORT);
    const auto sent = answer_all();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_op(), req_op_t::PREFETCH);
    EXPECT_EQ(main_state(LINE), CacheLine::PREFETCHED);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(LINE), nullptr);
    EXPECT_TRUE(ctrl_->is_empty_output_ack_buffer());
    // A later read hits the prefetched line and is counted as such.
    EXPECT_TRUE(present(R, LINE));
    EXPECT_EQ(stats_->read_request_on_prefetched_line_.get_total(), 1u);
}

TEST_F(ControllerAckTest, LatePrefetchSamplesTheTimeSinceQueuing)
{
    sim_->set_clock(100);
    present(req_op_t::PREFETCH, LINE, NO_PORT);
    sim_->set_clock(112);
    present(R, LINE);
    EXPECT_EQ(stats_->read_late_prefetch_time_saved_.get_count(), 1u);
    // The read at 112 on a prefetch queued at 100 samples 112 - 100 = 12 cycles saved.
    EXPECT_EQ(stats_->read_late_prefetch_time_saved_.get_mean(), 12.0);
    EXPECT_EQ(stats_->write_late_prefetch_time_saved_.get_count(), 0u);
    // The prefetch answer completes the read and leaves a valid line.
    answer_all();
    EXPECT_EQ(drain_acks().size(), 1u);
    EXPECT_EQ(main_state(LINE), CacheLine::VALID);
}

TEST_F(ControllerAckTest, FullPortsKeepTheirMessages)
{
    ControllerSetup setup;
    setup.num_ports = 1;
    TearDown();
    build(setup);
    present(R, LINE);
    present(R, LINE + 0x40);
    EXPECT_TRUE(ctrl_->send_request(*output_));
    EXPECT_FALSE(ctrl_->send_request(*output_));  // the link holds one request
    EXPECT_EQ(ctrl_->get_output_requests().size(), 1u);
    Request first;
    // Reading the request on the memory side frees the link slot for the next send.
    ASSERT_TRUE(memory_in_->read_request(first));
    EXPECT_TRUE(ctrl_->send_request(*output_));
    Request second;
    ASSERT_TRUE(memory_in_->read_request(second));
    ctrl_->process_ack(Ack(first));
    ctrl_->process_ack(Ack(second));
    // The acknowledgement side of the link holds one message.
    EXPECT_TRUE(ctrl_->send_ack(0, *input_));
    EXPECT_FALSE(ctrl_->send_ack(0, *input_));
    EXPECT_EQ(ctrl_->get_output_acks(0).size(), 1u);
}

TEST_F(ControllerAckTest, InspectAcceptsASentMissOnce)
{
    present(R, LINE);
    EXPECT_FALSE(ctrl_->inspect(Ack(ack_op_t::READ, LINE)));  // still queued
    const auto sent = drain_requests();
    EXPECT_TRUE(ctrl_->inspect(Ack(sent[0])));
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(LINE)->state_.value_, State::ACKED);
    // A second acceptance is refused because the entry is already ACKED.
    EXPECT_FALSE(ctrl_->inspect(Ack(sent[0])));
    EXPECT_FALSE(ctrl_->inspect(Ack(ack_op_t::READ, 0x9000)));
    EXPECT_FALSE(ctrl_->inspect(Ack(ack_op_t::WRITE, 0x9000)));
    // An unknown tag or a FLUSH operation is not accepted as the answer to a miss.
    EXPECT_FALSE(ctrl_->inspect(Ack(ack_op_t::FLUSH, LINE)));
}

TEST_F(ControllerAckTest, DirtyVictimLinesAreWrittenBackEagerly)
{
    // The dependence kind and task type of this write must carry through to its later write-back.
    Request dirty = make(W, LINE);
    dirty.dep_type = runtime::IN;
    dirty.task_type = 9;
    ctrl_->process_request(0, dirty);
    answer_all();
    drain_acks();
    // The cache has 16 lines in two-way sets of 64-byte lines, giving 8 sets. Tags 512 bytes apart
    // therefore share a set: 0x1000 / 64 = 64 and (0x1000 + 512) / 64 = 72, both 0 mod 8.
    complete(R, LINE + 512);
    present(R, LINE + 1024);  // pushes the dirty line into the victim cache
    ASSERT_EQ(victim_state(LINE), CacheLine::DIRTY);
    EXPECT_FALSE(ctrl_->is_empty_output_request_buffer());

    // The miss goes first; the write-back when nothing else waits.
    auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].get_tag(), LINE + 1024);
    ctrl_->process_ack(Ack(sent[0]));
    drain_acks();
    sent.erase(sent.begin());
    EXPECT_EQ(sent[0].get_op(), W);
    EXPECT_EQ(sent[0].get_tag(), LINE);
    EXPECT_EQ(sent[0].get_size(), 0u);
    EXPECT_EQ(sent[0].get_data_size(), 64u);
    EXPECT_EQ(sent[0].dep_type, runtime::IN);
    EXPECT_EQ(sent[0].task_type, 9u);
    EXPECT_EQ(sent[0].cpu_id, 0xffff);
    EXPECT_EQ(victim_state(LINE), CacheLine::VALID);
    // The evict table holds LINE while its write-back is outstanding.
    EXPECT_EQ(ctrl_->get_evict_table().count(LINE), 1u);
    // A clean line in the victim cache gives send_request nothing to do.
    EXPECT_TRUE(ctrl_->is_empty_output_request_buffer());

    EXPECT_TRUE(ctrl_->inspect(Ack(sent[0])));
    // Accepting the write-back's ack leaves the entry in place with a count of 0; process_ack then
    // erases it.
    EXPECT_EQ(ctrl_->get_evict_table().at(LINE), 0u);
    ctrl_->process_ack(Ack(sent[0]));
    EXPECT_EQ(ctrl_->get_evict_table().count(LINE), 0u);
}

TEST_F(ControllerAckTest, UnknownClearAcknowledgementIsFatal)
{
    // A CLEAR ack with no matching request ends the process with code 255 and this message.
    EXPECT_EXIT(ctrl_->process_ack(Ack(ack_op_t::CLEAR, 4096, 0, 128)), ::testing::ExitedWithCode(255),
                "\\[LOG LEVEL=0\\] \\[ERROR\\] Received clear request for addres 4096 and size 128 but we "
                "did not generate/relly it.");
}

TEST_F(ControllerAckTest, FlushAndInvalidateAcknowledgementsChangeNothing)
{
    complete(R, LINE);
    // FLUSH and INVALIDATE acks leave the line and the ack buffer untouched.
    ctrl_->process_ack(Ack(ack_op_t::FLUSH, LINE));
    ctrl_->process_ack(Ack(ack_op_t::INVALIDATE, LINE));
    EXPECT_EQ(main_state(LINE), CacheLine::VALID);
    EXPECT_TRUE(ctrl_->is_empty_output_ack_buffer());
}

TEST_F(ControllerAckTest, TouchMovesAVictimLineBack)
{
    complete(R, LINE);
    complete(R, LINE + 512);
    complete(R, LINE + 1024);
    ASSERT_EQ(victim_state(LINE), CacheLine::VALID);
    const auto before = counters();
    // Any address inside the line works; LINE + 3 moves LINE back into the main cache.
    ctrl_->touch_addr(LINE + 3);
    EXPECT_EQ(main_state(LINE), CacheLine::VALID);
    EXPECT_EQ(victim_state(LINE), -1);
    EXPECT_EQ(victim_state(LINE + 512), CacheLine::VALID);  // the main set's victim took its place
    // Touching changes no statistics counter.
    EXPECT_TRUE(changes_since(before).empty());
    EXPECT_TRUE(ctrl_->contains(LINE + 512));
    EXPECT_FALSE(ctrl_->contains(0x8000));
}

TEST_F(ControllerAckTest, FullSetAndFullMSHRStall)
{
    present(R, LINE);
    present(R, LINE + 512);
    EXPECT_FALSE(present(R, LINE + 1024));  // both ways ALLOCATED
    EXPECT_TRUE(ctrl_->is_stalled());
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_FULL_SET);
    answer_all();  // fills clear the stall
    EXPECT_FALSE(ctrl_->is_stalled());
    drain_acks();

    // Four misses in four different sets use up the four MSHR entries, so the fifth miss stalls on
    // the MSHR rather than on a set.
    present(R, 0x0);
    present(R, 0x40);
    present(R, 0x80);
    present(R, 0xc0);
    EXPECT_EQ(ctrl_->get_free_mshr_size(), 0u);
    EXPECT_FALSE(present(R, 0x100));
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_FULL_MSHR);
    EXPECT_EQ(stats_->mshr_overcapacity_events_.get_total(), 1u);
}

TEST_F(ControllerAckTest, OutputBufferLimitIsFatal)
{
    ControllerSetup setup;
    setup.num_ports = 1;
    TearDown();
    build(setup);
    // With one port, a second queued request goes over the buffer limit and the process exits with
    // 255.
    ctrl_->add_output_request(make(R, LINE));
    EXPECT_EXIT(ctrl_->add_output_request(make(R, LINE + 64)), ::testing::ExitedWithCode(255),
                "\\[ERROR\\] Cache Controller output request buffer limit surpassed.");
}

TEST_F(ControllerAckTest, FreeLinesCountEveryWay)
{
    // 8 sets of two ways give 16 free lines; one completed read leaves 15.
    EXPECT_EQ(ctrl_->get_free_lines(), 16u);
    complete(R, LINE);
    EXPECT_EQ(ctrl_->get_free_lines(), 15u);
    EXPECT_EQ(ctrl_->get_mshr_size(), 4u);
}

}  // namespace
}  // namespace sim::test
