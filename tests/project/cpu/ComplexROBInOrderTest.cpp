#include <gtest/gtest.h>

#include <vector>

#include "cpu/ComplexRig.h"

namespace sim::test {
namespace {

using req_op_t = ComplexRig::req_op_t;

// Memory instructions leave the hold-back map strictly in program order.
class ComplexROBInOrderTest : public ComplexRig {
protected:
    void SetUp() override { set_cpu("issue_memory_operations_in_order", 1); }
};

TEST_F(ComplexROBInOrderTest, AReadyLoadWaitsBehindAnOlderUnreadyOne)
{
    build();
    insert(Ins(trace::VADD).writes({70}).latency(5));
    elem_t* indexed = insert(Ins(trace::LD, 0x100, 8).reads({70}));
    elem_t* ready = insert(Ins(trace::LD, 0x200, 8));
    EXPECT_TRUE(ready->mem_ready_);
    EXPECT_TRUE(ready->wait_outbuf_);
    EXPECT_EQ(rob_->outbuf_wait_.size(), 2u);

    at_cycle(1);
    rob_->retire(4);
    EXPECT_TRUE(out_->empty());
    at_cycle(5);
    EXPECT_EQ(rob_->retire(4), 1u);  // the add; the first load is only now sent
    EXPECT_TRUE(indexed->mem_ready_);
    EXPECT_EQ(take_request_ids(), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(ComplexROBInOrderTest, AFenceLeavesTheMapForExecutionOnceTheAccessesBeforeItRetired)
{
    build();
    insert(Ins(trace::LD, 0x100, 8));
    elem_t* fence = insert(Ins(trace::FENCE0));
    elem_t* after = insert(Ins(trace::LD, 0x200, 8));
    EXPECT_EQ(after->mem_dependencies_, (std::vector<elem_t*>{fence}));

    at_cycle(1);
    EXPECT_EQ(rob_->retire(4), 0u);
    answer_reads();
    at_cycle(2);
    EXPECT_EQ(rob_->retire(4), 1u);  // the load; the fence is now ready but held
    EXPECT_TRUE(fence->mem_ready_);
    EXPECT_TRUE(fence->wait_outbuf_);
    EXPECT_TRUE(out_->empty());

    at_cycle(3);
    EXPECT_EQ(rob_->retire(4), 1u);  // the fence executes, retires, and lets the load go
    EXPECT_EQ(pieces_of(answer_reads()), (std::vector<Piece>{{req_op_t::READ, 0x200, 8}}));
    at_cycle(4);
    EXPECT_EQ(rob_->retire(4), 1u);
    EXPECT_TRUE(rob_->empty());
}

TEST_F(ComplexROBInOrderTest, AStoreAtTheHeadWaitsForTheMapToSendIt)
{
    set_cpu("num-ports", 1);
    build();
    elem_t* store = insert(Ins(trace::ST, 0x80, 8));
    out_->push(Request(req_op_t::READ, 0x1000, 8));  // the only port is taken

    at_cycle(1);
    EXPECT_EQ(rob_->retire(1), 0u);
    EXPECT_TRUE(store->wait_outbuf_);
    EXPECT_EQ(out_->size(), 1u);

    take_requests();
    at_cycle(2);
    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_EQ(take_pieces(), (std::vector<Piece>{{req_op_t::WRITE, 0x80, 8}}));
}

TEST_F(ComplexROBInOrderTest, ADiscardedStoreStillInTheMapRetiresWithoutBeingSent)
{
    build();
    insert(Ins(trace::LD, 0x100, 8).writes({70}));
    // Stores vector register 70, so it waits for the load's retirement...
    elem_t* overwritten = insert(Ins(trace::ST, 0x80, 8).reads({70}));
    // ...and this one covers it: the older store is discarded.
    elem_t* covering = insert(Ins(trace::ST, 0x80, 8));
    EXPECT_TRUE(overwritten->discarded_);
    EXPECT_TRUE(overwritten->wait_outbuf_);

    at_cycle(1);
    EXPECT_EQ(take_pieces(), (std::vector<Piece>{}));
    rob_->retire(4);
    answer_reads();
    at_cycle(2);
    // The load retires, then the discarded store leaves the map and
    // retires; the covering store waits for the map to send it.
    EXPECT_EQ(rob_->retire(4), 2u);
    EXPECT_TRUE(out_->empty());
    EXPECT_TRUE(covering->wait_outbuf_);
    at_cycle(3);
    EXPECT_EQ(rob_->retire(4), 1u);
    EXPECT_EQ(take_pieces(), (std::vector<Piece>{{req_op_t::WRITE, 0x80, 8}}));
}

}  // namespace
}  // namespace sim::test
