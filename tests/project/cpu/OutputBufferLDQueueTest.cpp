/*
 * Checks two CPU timing-model buffers. The first is OutputBuffer, a first-in-first-out queue of
 * Request copies: it warns on stdout with a count if requests remain when it is destroyed, and it
 * asserts if front, back or pop is called while it is empty. The second is LDQueue, which files
 * each load's ROB entry under its address and size. Retrieval needs an exact size match and
 * returns the oldest such entry. An address is dropped once its last pair is gone. Misses are
 * logged, and print_status lists each address with its pairs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/LDQueue.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROB_entry_t.h"
#include "support/LogCapture.h"

namespace {

using sim::cpu::timing_models::LDQueue;
using sim::cpu::timing_models::OutputBuffer;
using sim::cpu::timing_models::rob_entry_t;
using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using sim::test::LogCapture;

TEST(OutputBuffer, KeepsOrderAndChangesOnlyTheStoredCopy)
{
    OutputBuffer out;
    Request first(req_op_t::READ, 0x80, 8);
    out.push(first);
    out.push(Request(req_op_t::WRITE, 0xC0, 0, 16));
    // back() gives a reference to the stored last request, so the 5 written here is still there
    // when it reaches the front after the first pop.
    out.back().remaining_bytes = 5;

    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.front().get_tag(), 0x80u);
    // push stored its own copy, so writing wd_id through front() leaves the local first at 0.
    out.front().wd_id = 9;
    EXPECT_EQ(first.wd_id, 0u);
    out.pop();
    EXPECT_EQ(out.front().get_tag(), 0xC0u);
    EXPECT_EQ(out.front().remaining_bytes, 5u);
    out.pop();
    EXPECT_TRUE(out.empty());
}

TEST(OutputBuffer, WarnsAboutRequestsLeftWhenDestroyed)
{
    testing::internal::CaptureStdout();
    {
        OutputBuffer out;
        out.push(Request(req_op_t::READ, 0x80, 8));
        out.push(Request(req_op_t::READ, 0xC0, 8));
    }
    { OutputBuffer empty; }
    // The empty buffer prints nothing, so the captured text holds only the two-request warning.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "warning: 2 memory accesses left in output buffer\n");
}

// Any count left is reported, one as well, with the same words.
TEST(OutputBuffer, WarningCountsEveryRequestLeft)
{
    for (const unsigned left : {1u, 3u}) {
        testing::internal::CaptureStdout();
        {
            OutputBuffer out;
            for (unsigned i = 0; i < left; ++i) {
                // With left = 3 the addresses are 0x80, 0xC0 and 0x100.
                out.push(Request(req_op_t::READ, 0x80 + 0x40 * i, 8));
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "warning: " + std::to_string(left) + " memory accesses left in output buffer\n");
    }
}

TEST(OutputBuffer, ReachingIntoAnEmptyBufferIsAnInternalError)
{
    OutputBuffer out;
    const OutputBuffer& view = out;
    // The regex matches the failed assertion's text, and both the const and non-const front
    // overloads are checked.
    EXPECT_DEATH(out.front(), "not requests_.empty\\(\\)");
    EXPECT_DEATH(view.front(), "not requests_.empty\\(\\)");
    EXPECT_DEATH(out.back(), "not requests_.empty\\(\\)");
    EXPECT_DEATH(out.pop(), "not requests_.empty\\(\\)");
}

TEST(LDQueue, MatchesExactSizeOldestFirstAndForgetsEmptyAddresses)
{
    LDQueue queue;
    rob_entry_t a(1, nullptr, 0), b(2, nullptr, 0), c(3, nullptr, 0);
    queue.insert(0x200, 8, &a);
    queue.insert(0x200, 32, &b);
    queue.insert(0x200, 8, &c);

    // A size-32 lookup skips the older size-8 entry a, while the two size-8 entries come back in
    // insertion order: a, then c.
    EXPECT_EQ(queue.retrieve(0x200, 32), &b);
    EXPECT_EQ(queue.retrieve(0x200, 8), &a);
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(queue.retrieve(0x200, 8), &c);
    // Removing c empties the list for 0x200, so the address itself goes and the queue reports
    // empty.
    EXPECT_TRUE(queue.empty());
}

TEST(LDQueue, MissesAreLoggedAtTheirLevelsAndChangeNothing)
{
    LDQueue queue;
    rob_entry_t a(1, nullptr, 0);
    queue.insert(0x1a40, 8, &a);

    LogCapture log;
    EXPECT_EQ(queue.retrieve(0x1a40, 4), nullptr);
    EXPECT_EQ(queue.retrieve(0x2b00, 8), nullptr);
    EXPECT_EQ(queue.retrieve(0x1a40, 8), &a);
    EXPECT_EQ(queue.retrieve(0x1a40, 8), nullptr);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[LOG LEVEL=0] LDQueue::retrieve: cannot find Request for address 1a40 and size 4",
                  "[LOG LEVEL=1] LDQueue::retrieve: cannot find READ Requests for address 2b00",
                  "[LOG LEVEL=1] LDQueue::retrieve: cannot find READ Requests for address 1a40"}));
}

TEST(LDQueue, StatusListsAddressesWithTheirPairs)
{
    LDQueue queue;
    rob_entry_t a(1, nullptr, 0), b(2, nullptr, 0);
    // This value appears as the sixth colon-separated field of b's status line.
    b.num_pending_requests_ = 2;
    {
        LogCapture log;
        queue.print_status();
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[LOG LEVEL=1]  - LDQueue elements: 0"});
    }
    queue.insert(0xa0, 8, &a);
    queue.insert(0xa0, 16, &b);
    LogCapture log;
    queue.print_status();
    // The element count is the number of addresses (one), not the two pairs filed under it.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[LOG LEVEL=1]  - LDQueue elements: 1",
                  "[LOG LEVEL=1]  + Addr a0",
                  "[LOG LEVEL=1]    - Size 8 req <no instruction>:1:0:0:0:0:0:0:1",
                  "[LOG LEVEL=1]    - Size 16 req <no instruction>:2:0:0:0:2:0:0:1"}));
}

}  // namespace
