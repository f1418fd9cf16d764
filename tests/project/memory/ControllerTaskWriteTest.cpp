#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "memory/ControllerFixture.h"

// A task request to the task-start line waits in the evict table at the
// line's own address until its acknowledgement comes back. Meanwhile the
// line may be written back, or cleared; each acknowledgement completes the
// write it mirrors, and the evict table keeps the address until the last of
// them is back.

namespace sim::test {
namespace {

constexpr engine::addr_t TASK_LINE = Controller::TASK_START_TAG;  // in set 0
constexpr engine::addr_t LINE = 0x1000;                           // set 0 as well
constexpr auto R = req_op_t::READ;
constexpr auto W = req_op_t::WRITE;

class ControllerTaskWriteTest : public ControllerFixture {
protected:
    void build_last_level(const std::string& affinity)
    {
        ControllerSetup setup;
        setup.last_level = true;
        setup.affinity = affinity;
        build(setup);
    }

    static Request task_request(req_op_t op, runtime::task_dep_t dep, engine::addr_t tag = TASK_LINE)
    {
        Request request = make(op, tag);
        request.dep_type = dep;
        request.instruction_id = op == W ? 21 : 22;
        return request;
    }

    // Writes the task line at tag (answered, its task request too), then
    // presents a second task request of op, a hit that leaves the line
    // dirty; returns that request's forward, not yet answered.
    Request dirty_task_line_with_task_request(req_op_t op, runtime::task_dep_t dep = runtime::NONE,
                                              engine::addr_t tag = TASK_LINE)
    {
        EXPECT_FALSE(ctrl_->process_request(0, task_request(W, dep, tag)));
        answer_all();
        EXPECT_EQ(drain_acks().size(), 1u);
        EXPECT_EQ(main_state(TASK_LINE), CacheLine::DIRTY);
        EXPECT_TRUE(ctrl_->get_evict_table().empty());

        EXPECT_TRUE(ctrl_->process_request(0, task_request(op, dep, tag)));
        EXPECT_EQ(drain_acks().size(), 1u);
        EXPECT_EQ(ctrl_->get_evict_table().count(tag), 1u);
        const std::vector<Request> forward = drain_requests();
        EXPECT_EQ(forward.size(), 1u);
        return forward.empty() ? Request() : forward[0];
    }

    // Two fills of the task line's set push the dirty task line out of it.
    void fill_task_set_twice()
    {
        complete(R, LINE);
        EXPECT_FALSE(present(R, LINE + 512));
        EXPECT_EQ(main_state(TASK_LINE), -1);
    }
};

// The dirty task line leaves its set while its task request waits: written
// back at once (no victim cache) or, when the victim cache takes it, by the
// victim cache's eager write-back. The write-back and the task request are
// in flight together; whichever is acknowledged first, the address stays in
// the evict table (a write of the line waits) until the other one is back,
// and neither answers anybody.
class ControllerTaskWriteBackTest
    : public ControllerTaskWriteTest,
      public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(ControllerTaskWriteBackTest, LineWriteBackAndTaskWriteAreAcknowledgedSeparately)
{
    const auto [affinity, write_back_first] = GetParam();
    build_last_level(affinity);
    const Request task = dirty_task_line_with_task_request(W, runtime::IN);
    fill_task_set_twice();
    std::vector<Request> sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    const bool evicted_to_victim_cache = sent[0].get_op() == R;
    EXPECT_EQ(evicted_to_victim_cache, std::string(affinity) != "NONE");
    const Request write_back = evicted_to_victim_cache ? sent[1] : sent[0];
    const Request fill = evicted_to_victim_cache ? sent[0] : sent[1];
    ASSERT_EQ(write_back.get_op(), W);
    ASSERT_EQ(write_back.get_tag(), TASK_LINE);
    ASSERT_EQ(write_back.get_data_size(), 64u);
    ASSERT_EQ(fill.get_tag(), LINE + 512);
    ctrl_->process_ack(Ack(fill));
    EXPECT_EQ(drain_acks().size(), 1u);

    ctrl_->process_ack(Ack(write_back_first ? write_back : task));
    EXPECT_EQ(ctrl_->get_evict_table().count(TASK_LINE), 1u);
    EXPECT_FALSE(present(W, TASK_LINE));
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_COHERENCE);
    ctrl_->process_ack(Ack(write_back_first ? task : write_back));
    EXPECT_TRUE(ctrl_->get_evict_table().empty());
    EXPECT_TRUE(drain_acks().empty());

    // The line is free to be written again, and its miss completes as usual.
    complete(W, TASK_LINE);
    EXPECT_EQ(main_state(TASK_LINE), CacheLine::DIRTY);
    EXPECT_TRUE(ctrl_->get_evict_table().empty());
    EXPECT_EQ(ctrl_->get_free_mshr_size(), ctrl_->get_mshr_size());
}

INSTANTIATE_TEST_SUITE_P(AffinitiesAndOrders, ControllerTaskWriteBackTest,
                         ::testing::Combine(::testing::Values("NONE", "IN"), ::testing::Bool()));

// A CLEAR over the dirty task line while its task request waits leaves the
// line and waits for that write; the task request's acknowledgement answers
// the clear, whatever the task request's operation.
TEST_F(ControllerTaskWriteTest, ClearWaitingForTheTaskRequestIsAnsweredByItsAcknowledgement)
{
    for (const req_op_t op : {W, R}) {
        SCOPED_TRACE(static_cast<unsigned>(op));
        build_last_level("NONE");
        const Request task = dirty_task_line_with_task_request(op);
        Request clear(req_op_t::CLEAR, TASK_LINE - 64, 128, 0);
        clear.instruction_id = 30;
        EXPECT_FALSE(ctrl_->process_request(0, clear));
        EXPECT_EQ(main_state(TASK_LINE), CacheLine::DIRTY);
        ASSERT_EQ(ctrl_->get_clear_requests().size(), 1u);
        EXPECT_EQ(ctrl_->get_clear_requests().front().pending_writebacks_, 1u);
        EXPECT_TRUE(drain_requests().empty());

        ctrl_->process_ack(Ack(task));
        const std::vector<Ack> acks = drain_acks();
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].get_op(), ack_op_t::CLEAR);
        EXPECT_EQ(acks[0].instruction_id, 30u);
        EXPECT_TRUE(ctrl_->get_clear_requests().empty());
        EXPECT_TRUE(ctrl_->get_evict_table().empty());
        TearDown();
    }
}

// A task request to the task-end tag waits in the evict table at that tag,
// inside the task line: a CLEAR over the dirty line does not find the line
// there, writes it back and waits for that write-back alone; the task
// request's acknowledgement answers nothing.
TEST_F(ControllerTaskWriteTest, ClearIsNotAnsweredByATaskRequestInsideTheLine)
{
    build_last_level("NONE");
    const Request task = dirty_task_line_with_task_request(W, runtime::NONE, Controller::TASK_END_TAG);
    Request clear(req_op_t::CLEAR, TASK_LINE - 64, 128, 0);
    clear.instruction_id = 30;
    EXPECT_FALSE(ctrl_->process_request(0, clear));
    const std::vector<Request> write_back = drain_requests();
    ASSERT_EQ(write_back.size(), 1u);
    EXPECT_EQ(write_back[0].get_op(), W);
    EXPECT_EQ(write_back[0].get_tag(), TASK_LINE);

    ctrl_->process_ack(Ack(task));
    EXPECT_TRUE(drain_acks().empty());
    EXPECT_EQ(ctrl_->get_clear_requests().size(), 1u);

    ctrl_->process_ack(Ack(write_back[0]));
    const std::vector<Ack> acks = drain_acks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].get_op(), ack_op_t::CLEAR);
    EXPECT_EQ(acks[0].instruction_id, 30u);
    EXPECT_TRUE(ctrl_->get_evict_table().empty());
}

}  // namespace
}  // namespace sim::test
