#include <gtest/gtest.h>

#include <vector>

#include "memory/ControllerFixture.h"

// Paths of the request path that long runs take: a full victim cache, the
// remaining stall paths, flushes of clean lines, requests without requester
// joining misses, and victim swaps into a set with room or past the affinity.

namespace sim::test {
namespace {

constexpr auto R = req_op_t::READ;
constexpr auto W = req_op_t::WRITE;
constexpr auto NR = req_op_t::NON_CACHEABLE_READ;
constexpr auto P = req_op_t::PREFETCH;

// Lines of set 0 (8 sets of 2 ways of 64 bytes).
constexpr engine::addr_t line_of_set0(unsigned i) { return 0x1000 + 512 * engine::addr_t{i}; }

class ControllerVictimPathsTest : public ControllerFixture {
protected:
    // One miss to completion, sending only its own request: a dirty line
    // waiting in the victim cache is not written back on the way.
    void one_miss(req_op_t op, engine::addr_t address)
    {
        ASSERT_FALSE(present(op, address));
        ASSERT_TRUE(ctrl_->send_request(*output_));
        Request sent;
        ASSERT_TRUE(memory_in_->read_request(sent));
        ctrl_->process_ack(Ack(sent));
        drain_acks();
    }

    // Lines of set 0 held by the victim cache.
    std::vector<engine::addr_t> victim_lines_of_set0(unsigned up_to = 12)
    {
        std::vector<engine::addr_t> lines;
        for (unsigned i = 0; i < up_to; ++i) {
            if (victim_state(line_of_set0(i)) != -1) {
                lines.push_back(line_of_set0(i));
            }
        }
        return lines;
    }
};

// The victim cache holds at least four lines; when it is full, a clean line
// leaves without any request and counts as a victim eviction.
class ControllerVictimCapacityTest : public ControllerVictimPathsTest,
                                     public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(ControllerVictimCapacityTest, FullVictimCacheDropsItsOldestCleanLine)
{
    ControllerSetup setup;
    setup.victim_lines = GetParam();
    build(setup);
    const std::uint64_t capacity = std::max<std::uint64_t>(GetParam(), 4);
    // Two lines fill the set; each further miss pushes one into the victim cache.
    for (unsigned i = 0; i < 2 + capacity; ++i) {
        one_miss(R, line_of_set0(i));
    }
    EXPECT_EQ(victim_lines_of_set0().size(), capacity);
    EXPECT_EQ(stats_->victim_evict_.get_total(), 0u);

    ASSERT_FALSE(present(R, line_of_set0(2 + capacity)));
    EXPECT_EQ(stats_->victim_evict_.get_total(), 1u);
    EXPECT_EQ(victim_state(line_of_set0(0)), -1);  // the oldest is gone
    EXPECT_EQ(main_state(line_of_set0(0)), -1);
    EXPECT_EQ(victim_lines_of_set0().size(), capacity);
    const std::vector<Request> sent = drain_requests();
    ASSERT_EQ(sent.size(), 1u);  // only the miss
    EXPECT_EQ(sent[0].get_op(), R);
    EXPECT_TRUE(ctrl_->evicted_lines_.empty());
    ctrl_->process_ack(Ack(sent[0]));
    drain_acks();
}

INSTANTIATE_TEST_SUITE_P(VictimLines, ControllerVictimCapacityTest, ::testing::Values(1, 2, 3, 4, 5));

// A dirty line pushed out of a full victim cache is written back ahead of
// the miss that pushed it, entered in the evict table and reported; with
// the output buffer full the miss stalls (reason 1) and nothing moves.
TEST_F(ControllerVictimPathsTest, DirtyLineLeavingAFullVictimCacheIsWrittenBackFirst)
{
    ControllerSetup setup;
    setup.num_ports = 1;
    build(setup);
    one_miss(W, line_of_set0(0));
    for (unsigned i = 1; i < 6; ++i) {
        one_miss(R, line_of_set0(i));
    }
    ASSERT_EQ(victim_state(line_of_set0(0)), CacheLine::DIRTY);  // the oldest victim line
    ASSERT_EQ(victim_lines_of_set0().size(), 4u);

    ctrl_->add_output_request(make(R, 0x8000));  // the buffer is full
    EXPECT_FALSE(present(R, line_of_set0(6)));
    EXPECT_TRUE(ctrl_->is_stalled());
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_WRITEBACK);
    EXPECT_EQ(victim_state(line_of_set0(0)), CacheLine::DIRTY);
    EXPECT_EQ(main_state(line_of_set0(4)), CacheLine::VALID);
    EXPECT_EQ(main_state(line_of_set0(6)), -1);
    EXPECT_EQ(stats_->victim_evict_.get_total(), 0u);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(line_of_set0(6)), nullptr);

    ASSERT_TRUE(ctrl_->send_request(*output_));
    Request filler;
    ASSERT_TRUE(memory_in_->read_request(filler));
    EXPECT_FALSE(ctrl_->is_stalled());
    EXPECT_FALSE(present(R, line_of_set0(6)));
    EXPECT_FALSE(ctrl_->is_stalled());
    EXPECT_EQ(stats_->victim_evict_.get_total(), 1u);
    EXPECT_EQ(victim_state(line_of_set0(0)), -1);
    EXPECT_EQ(ctrl_->get_evict_table().count(line_of_set0(0)), 1u);
    EXPECT_EQ(ctrl_->evicted_lines_, std::vector<engine::addr_t>{line_of_set0(0)});
    const std::vector<Request> sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].get_op(), W);
    EXPECT_EQ(sent[0].get_tag(), line_of_set0(0));
    EXPECT_EQ(sent[1].get_op(), R);
    EXPECT_EQ(sent[1].get_tag(), line_of_set0(6));
    for (const Request& request : sent) {
        ctrl_->process_ack(Ack(request));
    }
    drain_acks();
    EXPECT_TRUE(ctrl_->get_evict_table().empty());
}

// A FLUSH of a clean or prefetched line drops it and goes on alone.
TEST_F(ControllerVictimPathsTest, FlushOfACleanOrPrefetchedLine)
{
    for (const req_op_t fill : {R, P}) {
        SCOPED_TRACE(static_cast<unsigned>(fill));
        build();
        complete(fill, line_of_set0(0), fill == P ? NO_PORT : 0u);
        ASSERT_EQ(main_state(line_of_set0(0)), fill == P ? CacheLine::PREFETCHED : CacheLine::VALID);
        EXPECT_TRUE(present(req_op_t::FLUSH, line_of_set0(0) + 8));
        EXPECT_EQ(main_state(line_of_set0(0)), -1);
        const std::vector<Request> sent = drain_requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].get_op(), req_op_t::FLUSH);
        EXPECT_TRUE(ctrl_->get_evict_table().empty());
        TearDown();
    }
}

TEST_F(ControllerVictimPathsTest, VictimHitIntoASetOfAllocatedLinesStalls)
{
    build();
    for (unsigned i = 0; i < 3; ++i) {
        complete(R, line_of_set0(i));  // line 0 goes to the victim cache
    }
    present(R, line_of_set0(3));
    present(R, line_of_set0(4));  // both ways of the set are ALLOCATED
    const auto before = counters();
    EXPECT_FALSE(present(R, line_of_set0(0)));
    EXPECT_TRUE(ctrl_->is_stalled());
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_FULL_SET);
    EXPECT_EQ(victim_state(line_of_set0(0)), CacheLine::VALID);
    EXPECT_TRUE(changes_since(before).empty());
    answer_all();
    drain_acks();
    EXPECT_TRUE(present(R, line_of_set0(0)));
    EXPECT_EQ(main_state(line_of_set0(0)), CacheLine::VALID);
}

TEST_F(ControllerVictimPathsTest, NonCacheableMissWithAFullMSHRStalls)
{
    ControllerSetup setup;
    setup.mshr = 1;
    build(setup);
    present(R, line_of_set0(0));
    EXPECT_FALSE(present(NR, 0x2000));
    EXPECT_TRUE(ctrl_->is_stalled());
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_FULL_MSHR);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(0x2000), nullptr);
    EXPECT_EQ(stats_->mshr_overcapacity_events_.get_total(), 0u);  // counted for cacheable misses only
    answer_all();
    drain_acks();
    EXPECT_FALSE(present(NR, 0x2000));
    EXPECT_FALSE(ctrl_->is_stalled());
    EXPECT_NE(ctrl_->get_mshr().lookup_entry(0x2000), nullptr);
}

// A dirty line the affinity keeps out of the victim cache needs room in the
// output buffer for its write-back before the miss may evict it.
TEST_F(ControllerVictimPathsTest, ExcludedDirtyVictimWaitsForRoomInTheOutputBuffer)
{
    ControllerSetup setup;
    setup.affinity = "NONE";
    setup.num_ports = 1;
    build(setup);
    complete(W, line_of_set0(0));
    complete(R, line_of_set0(1));
    ctrl_->add_output_request(make(R, 0x8000));
    EXPECT_FALSE(present(R, line_of_set0(2)));
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_WRITEBACK);
    EXPECT_EQ(main_state(line_of_set0(0)), CacheLine::DIRTY);
    EXPECT_TRUE(ctrl_->get_evict_table().empty());

    ASSERT_TRUE(ctrl_->send_request(*output_));
    Request filler;
    ASSERT_TRUE(memory_in_->read_request(filler));
    EXPECT_FALSE(present(R, line_of_set0(2)));
    EXPECT_FALSE(ctrl_->is_stalled());
    EXPECT_EQ(main_state(line_of_set0(0)), -1);
    EXPECT_EQ(victim_state(line_of_set0(0)), -1);
    EXPECT_EQ(ctrl_->get_evict_table().count(line_of_set0(0)), 1u);
    answer_all();
    drain_acks();
}

// Requests with and without a requester joining each other's misses: only
// the requests with one are answered, and the line ends as the writes say.
struct JoinCase {
    req_op_t first;
    bool first_has_port;
    req_op_t second;
    bool second_has_port;
    std::size_t acks;
    int final_state;
};

class ControllerPortlessJoinTest : public ControllerVictimPathsTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(ControllerPortlessJoinTest, OnlyRequestsWithARequesterAreAnswered)
{
    const JoinCase& c = GetParam();
    build();
    constexpr engine::addr_t LINE = 0x3000;
    ctrl_->process_request(c.first_has_port ? 0u : NO_PORT, make(c.first, LINE));
    ctrl_->process_request(c.second_has_port ? 0u : NO_PORT, make(c.second, LINE + 8));
    const auto* entry = ctrl_->get_mshr().lookup_entry(LINE);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->list_.size(), c.acks);
    answer_all();
    EXPECT_EQ(drain_acks().size(), c.acks);
    EXPECT_EQ(main_state(LINE), c.final_state);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(LINE), nullptr);

    // A port-less hit is served and counted but not answered.
    const auto hits = stats_->read_.hit_.get_total();
    EXPECT_TRUE(ctrl_->process_request(NO_PORT, make(R, LINE)));
    EXPECT_TRUE(ctrl_->is_empty_output_ack_buffer());
    EXPECT_EQ(stats_->read_.hit_.get_total(), hits + 1);
}

INSTANTIATE_TEST_SUITE_P(Joins, ControllerPortlessJoinTest,
                         ::testing::Values(JoinCase{R, true, P, false, 1, CacheLine::VALID},
                                           JoinCase{P, false, R, false, 0, CacheLine::VALID},
                                           JoinCase{P, false, W, false, 0, CacheLine::DIRTY},
                                           JoinCase{R, true, W, false, 1, CacheLine::DIRTY},
                                           JoinCase{W, false, R, true, 1, CacheLine::DIRTY},
                                           JoinCase{P, true, R, true, 2, CacheLine::VALID}));

// Swapping a victim line back into a set with a free way evicts nothing.
TEST_F(ControllerVictimPathsTest, SwapIntoASetWithAFreeWay)
{
    build();
    for (unsigned i = 0; i < 3; ++i) {
        complete(R, line_of_set0(i));
    }
    EXPECT_TRUE(present(req_op_t::INVALIDATE, line_of_set0(1)));
    drain_requests();
    const auto before = counters();
    EXPECT_TRUE(present(R, line_of_set0(0)));
    EXPECT_EQ(changes_since(before), (std::map<std::string, std::uint64_t>{{"victim-swap", 1},
                                                                             {"read_hit", 1},
                                                                             {"mem_written_bytes", 64},
                                                                             {"victim-read_hit", 1}}));
    EXPECT_EQ(main_state(line_of_set0(0)), CacheLine::VALID);
    EXPECT_EQ(main_state(line_of_set0(2)), CacheLine::VALID);
    EXPECT_TRUE(victim_lines_of_set0().empty());
}

// A clean line the affinity keeps out of the victim cache simply leaves.
TEST_F(ControllerVictimPathsTest, SwapDropsACleanLineTheAffinityExcludes)
{
    ControllerSetup setup;
    setup.affinity = "IN";
    build(setup);
    Request in_line = make(R, line_of_set0(0));
    in_line.dep_type = runtime::IN;
    ctrl_->process_request(0, in_line);
    answer_all();
    drain_acks();
    complete(R, line_of_set0(1));
    complete(R, line_of_set0(2));  // line 0 (IN) goes to the victim cache
    ASSERT_EQ(victim_state(line_of_set0(0)), CacheLine::VALID);
    const auto before = counters();
    EXPECT_TRUE(present(R, line_of_set0(0)));
    EXPECT_EQ(changes_since(before).count("victim-insert_on_read"), 0u);
    EXPECT_EQ(main_state(line_of_set0(1)), -1);  // the set's victim, clean and excluded
    EXPECT_EQ(victim_state(line_of_set0(1)), -1);
    EXPECT_TRUE(drain_requests().empty());
    EXPECT_TRUE(ctrl_->get_evict_table().empty());
}

}  // namespace
}  // namespace sim::test
