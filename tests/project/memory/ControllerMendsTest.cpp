/*
 * Regression tests for controller corner cases. They cover non-cacheable and portless accesses
 * that join a prefetch, write-not-allocate answering, and requests carrying the task start and end
 * tags. They also cover FLUSH, INVALIDATE and CLEAR on a full output buffer, clear counting,
 * flush_contents in mid-run, victim-cache swaps of dirty lines and configuration errors. Many
 * tests set num_ports to 1, so a single request queued with add_output_request fills the output
 * and forces the stall being checked. Every test builds through the fixture, except the recording
 * test, which needs its own simulator with recording on.
 */
#include <gtest/gtest.h>

#include <string>

#include "memory/ControllerFixture.h"
#include "support/TempDir.h"

namespace sim::test {
namespace {

constexpr engine::addr_t LINE = 0x1000;
constexpr auto R = req_op_t::READ;
constexpr auto W = req_op_t::WRITE;
constexpr auto NR = req_op_t::NON_CACHEABLE_READ;
constexpr auto NW = req_op_t::NON_CACHEABLE_WRITE;
constexpr auto P = req_op_t::PREFETCH;

class ControllerMendsTest : public ControllerFixture {
protected:
    // An IN-affinity controller whose victim cache holds LINE while its set
    // holds LINE + 512 dirty, so that a hit on LINE swaps that dirty line out.
    void build_victim_swap(std::uint64_t num_ports)
    {
        ControllerSetup setup;
        setup.affinity = "IN";
        setup.num_ports = num_ports;
        build(setup);
        Request in_line = make(R, LINE);
        // The dependence type IN matches the IN affinity, so this line goes to the victim cache
        // when it is evicted, and the dirty line does not.
        in_line.dep_type = runtime::IN;
        ctrl_->process_request(0, in_line);
        answer_all();
        drain_acks();
        // LINE + 512 shares LINE's set and is left dirty.
        complete(W, LINE + 512);
        complete(R, LINE + 1024);  // LINE goes to the victim cache
    }
};

// A non-cacheable read joining a prefetch must not leave the reserved line
// locked forever.
TEST_F(ControllerMendsTest, NonCacheableJoiningAPrefetchLetsTheLineComplete)
{
    build();
    // The prefetch reserves LINE in the MSHR without a requester; the non-cacheable read then
    // joins that entry.
    present(P, LINE, NO_PORT);
    present(NR, LINE);
    answer_all();
    // Exactly one acknowledgement goes up, for the non-cacheable read, and afterwards the line is
    // valid with no MSHR entry left.
    EXPECT_EQ(drain_acks().size(), 1u);
    EXPECT_EQ(main_state(LINE), CacheLine::VALID);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(LINE), nullptr);
}

TEST_F(ControllerMendsTest, NonCacheableWriteJoiningASentPrefetchLeavesADirtyLine)
{
    build();
    present(P, LINE, NO_PORT);
    // The prefetch has already left here, so the write joins an entry whose request is out.
    const auto sent = drain_requests();
    present(NW, LINE);
    // sent[0] is the prefetch; its fill must take the joined write into account, leaving the line
    // dirty.
    ctrl_->process_ack(Ack(sent[0]));
    EXPECT_EQ(drain_acks().size(), 1u);
    EXPECT_EQ(main_state(LINE), CacheLine::DIRTY);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(LINE), nullptr);
}

// A non-cacheable write under write-not-allocate is answered by its
// acknowledgement instead of tripping the data handler.
TEST_F(ControllerMendsTest, NonCacheableWriteNotAllocateIsAnswered)
{
    ControllerSetup setup;
    setup.write_not_allocate = true;
    build(setup);
    // Under write-not-allocate, the non-cacheable write is not answered at once; it is forwarded
    // unchanged.
    EXPECT_FALSE(present(NW, LINE + 8));
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_op(), NW);
    ctrl_->process_ack(Ack(sent[0]));
    const auto acks = drain_acks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].get_op(), ack_op_t::NON_CACHEABLE_WRITE);
    // The acknowledgement keeps the request's own address, LINE + 8, and the table entry is gone
    // once it is answered.
    EXPECT_EQ(acks[0].get_tag(), LINE + 8);
    EXPECT_TRUE(ctrl_->get_write_not_allocate_table().empty());
}

TEST_F(ControllerMendsTest, EveryWriteNotAllocateWriteIsAnsweredOnce)
{
    ControllerSetup setup;
    setup.write_not_allocate = true;
    build(setup);
    present(W, LINE);
    present(W, LINE);
    // The table counts outstanding writes per line: two writes to LINE give 2, and each
    // acknowledgement takes one off, so two acks go up.
    EXPECT_EQ(ctrl_->get_write_not_allocate_table().at(LINE), 2u);
    answer_all();
    EXPECT_EQ(drain_acks().size(), 2u);
    EXPECT_TRUE(ctrl_->get_write_not_allocate_table().empty());
}

TEST_F(ControllerMendsTest, WriteNotAllocateStallsOnAFullBuffer)
{
    ControllerSetup setup;
    setup.write_not_allocate = true;
    setup.num_ports = 1;
    build(setup);
    present(W, LINE);
    // With one port, the first write's forward fills the buffer, so the second write stalls.
    EXPECT_FALSE(present(W, LINE + 64));
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_OUTPUT_BUFFER);
    // The stalled write was not counted, so only one miss is recorded.
    EXPECT_EQ(stats_->write_.miss_.get_total(), 1u);
}

// A task request is served only when its forward has room, so it is
// answered and counted exactly once.
TEST_F(ControllerMendsTest, TaskRequestWaitsForRoomBeforeBeingServed)
{
    ControllerSetup setup;
    setup.num_ports = 1;
    build(setup);
    present(R, LINE);
    drain_requests();  // the link now holds the miss, and the buffer is empty
    // The buffer's only slot is now taken, so the task request's forward has no room.
    ctrl_->add_output_request(make(R, 0x5000));
    const Request task = make(R, Controller::TASK_START_TAG);
    // It stalls before being served, so neither the miss counter nor the evict table changes yet.
    EXPECT_FALSE(ctrl_->process_request(0, task));
    EXPECT_TRUE(ctrl_->is_stalled());
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_OUTPUT_BUFFER);
    EXPECT_EQ(stats_->read_.miss_.get_total(), 1u);  // not counted yet

    // Sending the queued request and reading it out frees the slot and lifts the stall.
    EXPECT_TRUE(ctrl_->send_request(*output_));  // room again
    Request sent;
    ASSERT_TRUE(memory_in_->read_request(sent));
    EXPECT_FALSE(ctrl_->is_stalled());
    // Presenting the same request again serves it once: it is counted as the second miss and its
    // forward is queued.
    EXPECT_FALSE(ctrl_->process_request(0, task));
    EXPECT_FALSE(ctrl_->is_stalled());
    EXPECT_EQ(stats_->read_.miss_.get_total(), 2u);
    EXPECT_EQ(ctrl_->get_evict_table().count(Controller::TASK_START_TAG), 1u);
    const auto forwarded = drain_requests();
    ASSERT_EQ(forwarded.size(), 2u);
    // Both the forward and the miss carry TASK_START_TAG.
    EXPECT_EQ(forwarded[0].get_tag(), Controller::TASK_START_TAG);  // the forward
    EXPECT_EQ(forwarded[1].get_tag(), Controller::TASK_START_TAG);  // the miss
}

TEST_F(ControllerMendsTest, TaskForwardWaitsBehindTheWriteBackItsServingNeeded)
{
    ControllerSetup setup;
    setup.num_ports = 1;
    setup.affinity = "NONE";
    build(setup);
    // Clearing the low six bits gives the 64-byte line that holds TASK_END_TAG.
    const engine::addr_t task_line = Controller::TASK_END_TAG & ~engine::addr_t{63};  // in LINE's set
    complete(W, LINE);
    complete(R, LINE + 512);
    // The task request's miss evicts the dirty line: its write-back takes the
    // only slot, the forward waits behind it.
    EXPECT_FALSE(ctrl_->process_request(0, make(R, Controller::TASK_END_TAG)));
    EXPECT_FALSE(ctrl_->is_stalled());
    EXPECT_EQ(ctrl_->get_output_requests().size(), 1u);
    EXPECT_EQ(ctrl_->get_overflow_requests().size(), 1u);
    const auto sent = drain_requests();
    // Order sent: the write-back, then the forward, then the miss.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].get_op(), W);
    EXPECT_EQ(sent[1].get_tag(), Controller::TASK_END_TAG);
    EXPECT_EQ(sent[2].get_tag(), task_line);  // the miss
    // The two read misses are LINE + 512 and the task request; the write to LINE counts as a write
    // miss.
    EXPECT_EQ(stats_->read_.miss_.get_total(), 2u);
}

TEST_F(ControllerMendsTest, TaskRequestsReachThePolicyTrainer)
{
    ControllerSetup setup;
    // The trainer settings use periods of one and a history of one.
    setup.more = [](engine::Config& config) {
        config.add_value("true", "forward_task_start_to_cpu", "Global");
        config.add_value("true", "forward_task_end_to_cpu", "Global");
        config.add_value(1, "ncpus", "Global");
        config.add_value("LRUPolicy", "default-policy", "DL1Policy");
        config.add_value("Trainer", "trainer", "DL1Policy");
        config.add_value("LRU", "type", "LRUPolicy");
        config.add_value(1, "test_period_length", "Trainer");
        config.add_value(1, "training_period_length_per_policy", "Trainer");
        config.add_value(1, "history_length", "Trainer");
        config.add_value("false", "discard_bad_policies", "Trainer");
    };
    // Stdout stays captured until after the explicit TearDown, so the trainer's lines up to and
    // including teardown are swallowed.
    testing::internal::CaptureStdout();  // the trainer's own lines
    build(setup);
    auto* trainer = ctrl_->get_cache().get_policy_trainer();
    ASSERT_NE(trainer, nullptr);
    Request start = make(R, Controller::TASK_START_TAG);
    start.cpu_id = 0;
    start.task_type = 1;
    Request end = start;
    end.tag = Controller::TASK_END_TAG;
    // The start request is served as a read miss, but the trainer does not count a task instance
    // of type 1 yet.
    EXPECT_FALSE(ctrl_->process_request(0, start));  // served as a read miss
    EXPECT_EQ(stats_->read_.miss_.get_total(), 1u);
    EXPECT_EQ(ctrl_->get_evict_table().count(Controller::TASK_START_TAG), 1u);
    EXPECT_EQ(trainer->get_task_instances().get_value(1), 0u);
    // The end request falls in the same line, so it joins the pending miss, and the trainer then
    // counts one instance.
    EXPECT_FALSE(ctrl_->process_request(0, end));  // joins the miss
    EXPECT_EQ(trainer->get_task_instances().get_value(1), 1u);
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].get_tag(), Controller::TASK_START_TAG);
    EXPECT_EQ(sent[1].get_tag(), Controller::TASK_END_TAG);
    EXPECT_EQ(sent[2].get_op(), R);  // the line's miss
    // This TearDown runs while output is still captured. The framework calls TearDown again
    // afterwards, and with ctrl_ already null that second call only resets pointers.
    TearDown();
    testing::internal::GetCapturedStdout();
}

// A demand miss without requester completes when its data arrive.
TEST_F(ControllerMendsTest, PortlessDemandMissCompletesWithItsFill)
{
    build();
    // Three demand misses with no requester, in three neighbouring lines.
    present(R, LINE, NO_PORT);
    present(W, LINE + 0x40, NO_PORT);
    present(NR, LINE + 0x80, NO_PORT);
    answer_all();
    // No acknowledgement is queued, since none of them has a port; the write leaves its line
    // dirty, and every MSHR entry is free again.
    EXPECT_TRUE(ctrl_->is_empty_output_ack_buffer());
    EXPECT_EQ(main_state(LINE), CacheLine::VALID);
    EXPECT_EQ(main_state(LINE + 0x40), CacheLine::DIRTY);
    EXPECT_EQ(ctrl_->get_free_mshr_size(), ctrl_->get_mshr_size());
}

TEST_F(ControllerMendsTest, PortlessWriteJoiningAPrefetchKeepsItsData)
{
    build();
    present(P, LINE, NO_PORT);
    // The portless write joins the prefetch, so the fill must leave the line dirty.
    present(W, LINE, NO_PORT);
    answer_all();
    EXPECT_EQ(main_state(LINE), CacheLine::DIRTY);
    EXPECT_EQ(ctrl_->get_mshr().lookup_entry(LINE), nullptr);
}

// FLUSH, INVALIDATE and CLEAR stall on a full output buffer instead of
// overrunning it.
TEST_F(ControllerMendsTest, FlushInvalidateAndClearStallOnAFullBuffer)
{
    ControllerSetup setup;
    setup.num_ports = 1;
    build(setup);
    complete(R, LINE);
    // With one port, this queued request fills the output buffer before any of the three requests
    // arrive.
    ctrl_->add_output_request(make(R, 0x5000));
    const Request requests[] = {make(req_op_t::FLUSH, LINE), make(req_op_t::INVALIDATE, LINE),
                                Request(req_op_t::CLEAR, LINE, 64, 0)};
    // Each request stalls with STALL_OUTPUT_BUFFER, leaves the valid line in place and queues no
    // acknowledgement.
    for (const Request& request : requests) {
        EXPECT_FALSE(ctrl_->process_request(0, request)) << static_cast<unsigned>(request.get_op());
        EXPECT_TRUE(ctrl_->is_stalled());
        EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_OUTPUT_BUFFER);
        EXPECT_EQ(main_state(LINE), CacheLine::VALID);
    }
    EXPECT_TRUE(ctrl_->is_empty_output_ack_buffer());
}

TEST_F(ControllerMendsTest, DirtyFlushWithOnePortSendsBothInOrder)
{
    ControllerSetup setup;
    setup.num_ports = 1;
    build(setup);
    complete(W, LINE);
    // Even with one port, the flush is answered at once, and both the write-back and the FLUSH go
    // out, in that order.
    EXPECT_TRUE(present(req_op_t::FLUSH, LINE));
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].get_op(), W);
    EXPECT_EQ(sent[1].get_op(), req_op_t::FLUSH);
}

TEST_F(ControllerMendsTest, ClearWritingBackMoreLinesThanPortsKeepsThemAll)
{
    ControllerSetup setup;
    setup.num_ports = 1;
    setup.last_level = true;
    build(setup);
    // Four dirty lines, LINE to LINE + 192, all inside the clear's 256-byte range.
    for (engine::addr_t line = LINE; line < LINE + 4 * 64; line += 64) {
        complete(W, line);
    }
    // Four write-backs exceed the one port, yet the clear does not stall, and all four reach the
    // link.
    EXPECT_FALSE(ctrl_->process_request(0, Request(req_op_t::CLEAR, LINE, 4 * 64, 0)));
    EXPECT_FALSE(ctrl_->is_stalled());
    const auto sent = drain_requests();
    EXPECT_EQ(sent.size(), 4u);
    for (const Request& request : sent) {
        ctrl_->process_ack(Ack(request));
    }
    // A single acknowledgement comes back, after the last write-back is answered.
    EXPECT_EQ(drain_acks().size(), 1u);
    EXPECT_TRUE(ctrl_->get_clear_requests().empty());
}

// Write acknowledgements a clear did not wait for neither wrap its count
// nor forward it twice.
TEST_F(ControllerMendsTest, ClearCountsDoNotWrap)
{
    build();
    complete(W, LINE);
    // Default build, so not the last level: after its one write-back, the clear is forwarded and
    // waits for the next level.
    EXPECT_FALSE(ctrl_->process_request(0, Request(req_op_t::CLEAR, LINE, 256, 0)));
    ASSERT_EQ(ctrl_->get_clear_requests().front().pending_writebacks_, 1u);
    const auto write_back = drain_requests();
    ASSERT_EQ(write_back.size(), 1u);
    // A write acknowledgement the clear did not wait for must not take its pending count below
    // zero.
    ctrl_->process_ack(Ack(ack_op_t::WRITE, LINE + 64));  // not awaited
    ctrl_->process_ack(Ack(write_back[0]));
    ctrl_->process_ack(Ack(ack_op_t::WRITE, LINE + 128));
    ASSERT_EQ(ctrl_->get_clear_requests().size(), 1u);
    EXPECT_EQ(ctrl_->get_clear_requests().front().pending_writebacks_, 0u);
    // With both counts at zero, the clear is forwarded exactly once.
    EXPECT_EQ(ctrl_->get_clear_requests().front().pending_fills_, 0u);
    const auto forwarded = drain_requests();
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].get_op(), req_op_t::CLEAR);
    ctrl_->process_ack(Ack(forwarded[0]));
    EXPECT_EQ(drain_acks().size(), 1u);
}

// A flush of the contents in mid-run, then fills and write-backs of the
// lines it dropped.
TEST_F(ControllerMendsTest, FillsAndWriteBacksAfterAFlushOfTheContents)
{
    build();
    complete(W, LINE);
    complete(R, LINE + 512);
    // This miss pushes the dirty LINE into the victim cache without a write-back.
    present(R, LINE + 1024);  // the dirty line goes to the victim cache
    present(P, 0x2000, NO_PORT);
    present(R, 0x3040);
    const auto sent = drain_requests();
    // flush_contents runs while a prefetch and two demand reads are outstanding.
    ctrl_->flush_contents();
    EXPECT_EQ(victim_state(LINE), -1);
    // The fills still come back; they free every MSHR entry and answer the two demand reads, but
    // they install nothing.
    for (const Request& request : sent) {
        ctrl_->process_ack(Ack(request));
    }
    EXPECT_EQ(drain_acks().size(), 2u);
    EXPECT_EQ(ctrl_->get_free_mshr_size(), ctrl_->get_mshr_size());
    EXPECT_EQ(main_state(LINE + 1024), -1);
    EXPECT_EQ(main_state(0x2000), -1);
    EXPECT_TRUE(ctrl_->is_empty_output_request_buffer());
    // The dropped line misses again; nothing in the cache or the MSHR still refers to it.
    EXPECT_FALSE(present(R, LINE + 1024));  // a plain miss again
}

// A dirty line the victim cache will not take leaves with a write-back when
// a victim-cache hit swaps it out.
TEST_F(ControllerMendsTest, SwapWritesBackAnExcludedDirtyLine)
{
    build_victim_swap(2);
    ASSERT_EQ(victim_state(LINE), CacheLine::VALID);

    // The hit on LINE in the victim cache swaps it in. The dirty LINE + 512 is excluded from the
    // victim cache by the IN affinity, so it leaves both caches and is written back, with an entry
    // in the evict table.
    EXPECT_TRUE(present(R, LINE));
    EXPECT_EQ(main_state(LINE + 512), -1);
    EXPECT_EQ(victim_state(LINE + 512), -1);
    EXPECT_EQ(ctrl_->get_evict_table().count(LINE + 512), 1u);
    const auto sent = drain_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_op(), W);
    EXPECT_EQ(sent[0].get_tag(), LINE + 512);
}

TEST_F(ControllerMendsTest, SwapOfAnExcludedDirtyLineStallsOnAFullBuffer)
{
    build_victim_swap(1);
    // With one port, this fills the buffer, so the swap's write-back has no room.
    ctrl_->add_output_request(make(R, 0x5000));
    EXPECT_FALSE(present(R, LINE));
    // The swap is refused with STALL_WRITEBACK, and both lines stay where they were.
    EXPECT_EQ(ctrl_->get_stall_reason(), Controller::STALL_WRITEBACK);
    EXPECT_EQ(victim_state(LINE), CacheLine::VALID);
    EXPECT_EQ(main_state(LINE + 512), CacheLine::DIRTY);
}

// Configuration values that would divide by zero are configuration errors.
TEST_F(ControllerMendsTest, ZeroLineSizeIsAConfigurationError)
{
    ControllerSetup setup;
    setup.line_size = 0;
    // A line size of 0 and one of 48 both end the program with exit code 255, since neither is a
    // power of two.
    EXPECT_EXIT(build(setup), ::testing::ExitedWithCode(255),
                "\\[LOG LEVEL=0\\] \\[ERROR\\] Cache line size should be a power of 2.");
    setup.line_size = 48;
    EXPECT_EXIT(build(setup), ::testing::ExitedWithCode(255), "Cache line size should be a power of 2.");
}

TEST_F(ControllerMendsTest, ImpossibleGeometryIsAConfigurationError)
{
    // Each bad setup is paired with the message it must print.
    struct Bad {
        ControllerSetup setup;
        const char* message;
    };
    ControllerSetup no_ways;
    no_ways.assoc = 0;
    ControllerSetup too_small;
    // 32 bytes cannot hold one line, so this fails the same check as zero ways.
    too_small.size = 32;
    ControllerSetup no_ports;
    no_ports.num_ports = 0;
    ControllerSetup no_mshr;
    no_mshr.mshr = 0;
    const Bad cases[] = {
        {no_ways, "size must hold at least one line and assoc must be at least 1"},
        {too_small, "size must hold at least one line and assoc must be at least 1"},
        {no_ports, "num-ports must be at least 1"},
        {no_mshr, "MSHR size must be at least 1"},
    };
    for (const Bad& bad : cases) {
        // The pattern also requires the error to name the DL1Cache section.
        EXPECT_EXIT(build(bad.setup), ::testing::ExitedWithCode(255),
                    std::string("\\[ERROR\\] Cache Controller ") + bad.message + "[^\\n]*\\n.*section DL1Cache");
    }
}

TEST_F(ControllerMendsTest, UnknownAffinityIsAConfigurationError)
{
    ControllerSetup setup;
    setup.affinity = "SOMETIMES";
    // The affinity string must name a dependence type.
    EXPECT_EXIT(build(setup), ::testing::ExitedWithCode(255),
                "\\[ERROR\\] Cache Controller victim-cache-affinity SOMETIMES is not a dependence type.");
}

// With recording on, hits of instructions the recorder does not follow are
// ignored.
TEST_F(ControllerMendsTest, RecordingIgnoresUnknownInstructions)
{
    // A simulator and controller are built here instead of the fixture's, so that recording can be
    // turned on in their configuration.
    engine::Config config;
    config.add_value("/tmp/trace", "trace_base_name", "Lumetra");
    config.add_value(100000, "deadlock_detection_interval", "Global");
    config.add_value(10000, "idle_cycles", "Global");
    // trace_dir is declared before the simulator, so it outlives the simulator that writes into
    // it.
    const sim::test::TempDir trace_dir;  // the recorder's trace file goes, and is removed, with it
    const std::string trace = (trace_dir.path() / "controller_recording").string();
    config.add_value(trace, "lmt_trace", "Global");
    config.add_value("false", "disable_lumetra_trace", "Global");
    config.add_value("false", "inorder_commit", "MemCPU");
    add_controller_section(config, ControllerSetup());
    {
        LogCapture quiet;
        engine::Simulator simulator(config);
        // Recording must be on, or the check at the end would prove nothing.
        ASSERT_FALSE(simulator.get_instrumentation().is_disabled());
        simulator.set_clock(0);
        memory::CacheStats stats(owner_);
        Controller controller(1, stats, simulator, directory_, engine::Config(config, "DL1Cache"));
        // Inserting a prefetched line directly lets the read hit it without a miss.
        controller.get_cache().insert(LINE, CacheLine(CacheLine::PREFETCHED, runtime::NON_IN_OUT, 0));
        Request request = make(R, LINE);
        request.instruction_id = 42;
        // Instruction 42 was never registered with the recorder.
        EXPECT_TRUE(controller.process_request(0, request));  // a prefetched-line hit of id 42
        // The controller's buffers are emptied before the scope ends, where the controller,
        // statistics and simulator are destroyed in reverse order of declaration.
        controller.clear_buffers();
        // The hit left no record for the unknown instruction.
        EXPECT_EQ(simulator.get_instrumentation().find_record(42), nullptr);
    }
}

}  // namespace
}  // namespace sim::test
