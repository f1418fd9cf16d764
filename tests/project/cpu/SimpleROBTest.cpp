/*
 * Drives the reorder buffer through ROBRig by inserting loads, stores, fences and plain
 * instructions, answering reads and retiring entries, then checks which requests reach the output
 * and when entries may retire. Requests are compared as (op, address, bytes) pieces taken from the
 * output. In the first fixture a store's write appears only when the store retires. The second
 * fixture sets send_stores_when_ready before build(), so a ready store is sent when it is
 * inserted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ROBRig.h"

namespace {

using sim::test::Ack;
using sim::test::Piece;
using sim::test::pieces_of;
using sim::test::req_op_t;
using sim::test::Request;
using sim::test::ROB;
using sim::test::ROBRig;
namespace trace = sim::trace;
namespace engine = sim::engine;

constexpr auto READ = req_op_t::READ;
constexpr auto WRITE = req_op_t::WRITE;

class SimpleROB : public ROBRig {
protected:
    void SetUp() override { build(); }
};

TEST_F(SimpleROB, EmptyBufferRetiresNothing)
{
    // With nothing inside, retire reports zero entries and no commit is scheduled.
    EXPECT_EQ(rob_->retire(1), 0u);
    EXPECT_EQ(rob_->get_next_commit_cycle(), engine::NEVER);
}

TEST_F(SimpleROB, UnansweredLoadAtTheHeadStopsRetirement)
{
    insert(trace::LD, 0x80, 8);
    insert(trace::OTHER, 0, 0);
    insert(trace::ST, 0x1000, 8);
    // The head load has no answer, so none of the three entries may retire, even though the two
    // behind it need no memory.
    EXPECT_EQ(rob_->retire(3), 0u);
    EXPECT_EQ(rob_->get_next_commit_cycle(), engine::NEVER);

    answer_reads();
    EXPECT_EQ(rob_->get_next_commit_cycle(), engine::NEXT);
    EXPECT_EQ(rob_->retire(1), 1u);
    // The buffer holds 10 entries: with three inserted, retiring one leaves 8 free, and retiring
    // the other two leaves 10.
    EXPECT_EQ(rob_->free_entries(), 8u);
    EXPECT_EQ(rob_->retire(3), 2u);
    EXPECT_EQ(rob_->free_entries(), 10u);
    EXPECT_EQ(pieces_of(take_requests()), (std::vector<Piece>{{WRITE, 0x1000, 8}}));
}

TEST_F(SimpleROB, StoreIsSentWhenItRetiresWithoutWaitingForAcknowledgement)
{
    insert(trace::LD, 0x80, 8);
    insert(trace::ST, 0x1000, 8);
    EXPECT_EQ(pieces_of(take_requests()), (std::vector<Piece>{{READ, 0x80, 8}}));
    // A matching Request is built here only to acknowledge the load's read, so the load can
    // retire.
    rob_->process_ack(Ack(Request(READ, 0x80, 8)));
    // The store retires together with the load without any acknowledgement of its own write, and
    // its write is emitted at that point.
    EXPECT_EQ(rob_->retire(2), 2u);
    EXPECT_EQ(pieces_of(take_requests()), (std::vector<Piece>{{WRITE, 0x1000, 8}}));
    EXPECT_TRUE(rob_->empty());
}

TEST_F(SimpleROB, LoadWaitingForAStoreIsSentAfterTheStoresWrites)
{
    insert(trace::ST, 0x80, 4);
    const ROB::elem_t* load = insert(trace::LD, 0x80, 8);
    // The store covers only bytes 0x80 to 0x83 of the load's 0x80 to 0x87, so the load has to read
    // memory, and it is held back rather than sent at insertion.
    EXPECT_TRUE(out_->empty());
    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_TRUE(load->mem_dependencies_.empty());
    // Retiring the store clears the load's dependency, and the write comes out ahead of the read.
    EXPECT_EQ(pieces_of(take_requests()),
              (std::vector<Piece>{{WRITE, 0x80, 4}, {READ, 0x80, 8}}));
}

TEST_F(SimpleROB, ForwardedLoadSendsNothing)
{
    insert(trace::ST, 0x80, 8);
    insert(trace::LD, 0x80, 4);
    // The 8-byte store covers the whole 4-byte load, so retiring both produces no read at all.
    EXPECT_EQ(rob_->retire(2), 2u);
    EXPECT_EQ(pieces_of(take_requests()), (std::vector<Piece>{{WRITE, 0x80, 8}}));
}

// A load overlapping two older stores is sent once, after both stores.
TEST_F(SimpleROB, LoadWaitingForTwoStoresIsSentOnceAfterBoth)
{
    insert(trace::ST, 0x80, 4);
    insert(trace::ST, 0x84, 4);
    const ROB::elem_t* load = insert(trace::LD, 0x80, 8);
    ASSERT_EQ(load->mem_dependencies_.size(), 2u);

    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_EQ(pieces_of(take_requests()), (std::vector<Piece>{{WRITE, 0x80, 4}}));
    // Each store that retires removes exactly one dependency, so the read stays held until the
    // second store is gone.
    EXPECT_EQ(load->mem_dependencies_.size(), 1u);
    EXPECT_EQ(rob_->retire(1), 1u);
    const std::vector<Request> requests = take_requests();
    EXPECT_EQ(pieces_of(requests), (std::vector<Piece>{{WRITE, 0x84, 4}, {READ, 0x80, 8}}));
    // Both the write and the read are answered, because the load cannot retire until its read is
    // answered.
    answer(requests);
    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_TRUE(rob_->empty());
    EXPECT_TRUE(rob_->load_queue().empty());
}

// A store among a store's dependants is not read: it is sent when it retires.
TEST_F(SimpleROB, StoreWaitingForAStoreIsNotTurnedIntoARead)
{
    insert(trace::ST, 0x80, 8);
    insert(trace::ST, 0x84, 8);
    // The second store (0x84 to 0x8B) overlaps the first, and the load (0x88 to 0x8F) overlaps
    // only the second store.
    insert(trace::LD, 0x88, 8);
    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_EQ(pieces_of(take_requests()), (std::vector<Piece>{{WRITE, 0x80, 8}}));
    EXPECT_EQ(rob_->retire(1), 1u);
    const std::vector<Request> requests = take_requests();
    EXPECT_EQ(pieces_of(requests), (std::vector<Piece>{{WRITE, 0x84, 8}, {READ, 0x88, 8}}));
    answer(requests);
    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_TRUE(rob_->load_queue().empty());
}

// A load merged into an older load is served when that load retires, so the
// same address read twice does not stop retirement.
TEST_F(SimpleROB, LoadMergedIntoALoadRetiresAfterIt)
{
    insert(trace::LD, 0x80, 8);
    const ROB::elem_t* merged = insert(trace::LD, 0x80, 8);
    insert(trace::OTHER, 0, 0);
    ASSERT_TRUE(merged->merged_);
    answer_reads();
    EXPECT_EQ(rob_->retire(3), 3u);
    EXPECT_TRUE(rob_->empty());
    // Retiring the merged load adds nothing to the output.
    EXPECT_TRUE(out_->empty());
}

// A fence waiting for a load is served when the load retires; the load
// behind the fence is sent when the fence retires.
TEST_F(SimpleROB, FenceAtAddressZeroOrdersAndThenReleasesTheLoadBehindIt)
{
    insert(trace::LD, 0x1000, 8);
    const ROB::elem_t* fence = insert(trace::FENCE0, 0, 0);
    const ROB::elem_t* load = insert(trace::LD, 0x80, 8);
    // While the older load is unanswered, the fence is not served and the load behind it is
    // neither sent nor discarded.
    EXPECT_FALSE(fence->served_);
    EXPECT_FALSE(load->served_ || load->discarded_);

    answer_reads();
    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_TRUE(fence->served_);
    // Retiring the first load serves the fence but still sends nothing, because the younger load
    // waits until the fence itself retires.
    EXPECT_TRUE(out_->empty());
    EXPECT_EQ(rob_->retire(1), 1u);
    const std::vector<Request> requests = take_requests();
    EXPECT_EQ(pieces_of(requests), (std::vector<Piece>{{READ, 0x80, 8}}));
    answer(requests);
    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_TRUE(rob_->empty());
}

TEST_F(SimpleROB, EmptyLoadIsServedAtOnceAndRetires)
{
    // A zero-byte load has nothing to fetch, so it is served at insertion with no pending requests
    // and can retire on the next cycle.
    const ROB::elem_t* load = insert(trace::LD, 0x80, 0);
    EXPECT_TRUE(load->served_);
    EXPECT_EQ(load->num_pending_requests_, 0u);
    EXPECT_TRUE(out_->empty());
    EXPECT_EQ(rob_->get_next_commit_cycle(), engine::NEXT);
    EXPECT_EQ(rob_->retire(1), 1u);
}

// An empty load released by a store is served as well.
TEST_F(SimpleROB, ReleasedEmptyLoadIsServed)
{
    insert(trace::LD, 0x1000, 8);
    insert(trace::FENCE0, 0, 0);
    const ROB::elem_t* load = insert(trace::LD, 0x80, 0);
    answer_reads();
    // The first load and the fence retire together, which serves the empty load behind them
    // without it sending anything.
    EXPECT_EQ(rob_->retire(2), 2u);
    EXPECT_TRUE(load->served_);
    EXPECT_EQ(rob_->retire(1), 1u);
}

TEST_F(SimpleROB, OverfillingOrOverRetiringIsAnInternalError)
{
    for (int i = 0; i < 10; ++i) insert(trace::OTHER, 0, 0);
    // Death tests run in a child process, so the buffer here still holds exactly the ten entries
    // that the final retire removes.
    EXPECT_DEATH(insert(trace::OTHER, 0, 0), "size_ < max_size_");
    EXPECT_DEATH(rob_->retire(11), "ins <= max_size_");
    EXPECT_EQ(rob_->retire(10), 10u);
}

class SimpleROBSendingWhenReady : public ROBRig {
protected:
    void SetUp() override
    {
        set_cpu("send_stores_when_ready", 1);
        build();
    }
};

TEST_F(SimpleROBSendingWhenReady, ReadyStoreIsSentAtInsertionAndRetiredWithoutResending)
{
    const ROB::elem_t* store = insert(trace::ST, 0x80, 8);
    // With the option on, a store that depends on nothing is served and its write is sent at
    // insertion.
    EXPECT_TRUE(store->served_);
    EXPECT_EQ(pieces_of(take_requests()), (std::vector<Piece>{{WRITE, 0x80, 8}}));
    EXPECT_EQ(rob_->retire(1), 1u);
    // Retiring the already-sent store emits nothing further.
    EXPECT_TRUE(out_->empty());
}

// A store that waited for a load and is then overwritten by a younger store
// becomes ready when it is discarded: it must not write its own bytes.
TEST_F(SimpleROBSendingWhenReady, DiscardedStoreSendsNothingOfItsOwn)
{
    insert(trace::LD, 0x80, 8);
    const ROB::elem_t* older = insert(trace::ST, 0x80, 8);
    // The store to the load's address has to wait for that load, so it is not sent at insertion.
    EXPECT_FALSE(older->served_);
    answer_reads();
    EXPECT_EQ(rob_->retire(1), 1u);

    const ROB::elem_t* younger = insert(trace::ST, 0x80, 8);
    EXPECT_TRUE(older->discarded_);
    const std::vector<Request> requests = take_requests();
    ASSERT_EQ(pieces_of(requests), (std::vector<Piece>{{WRITE, 0x80, 8}}));
    // Only one write comes out, tagged with the younger store's id, so the discarded older store
    // never sends its bytes.
    EXPECT_EQ(requests[0].instruction_id, younger->ins_id_);
    EXPECT_EQ(rob_->retire(2), 2u);
    EXPECT_TRUE(out_->empty());
}

}  // namespace
