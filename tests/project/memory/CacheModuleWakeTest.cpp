#include <gtest/gtest.h>

#include <vector>

#include "memory/CacheModuleSupport.h"
#include "support/LogCapture.h"

// The cache module keeps itself scheduled while its controller holds a
// request it could send, even after the output port once refused one.

namespace sim::test {
namespace {

using engine::cycles_t;
using logic::coherence::single::ack_op_t;
using logic::coherence::single::req_op_t;

using CacheModuleWakeTest = CacheModuleFixture;

// Two misses at once, with a DRAM that takes one request at a time, leave
// the second refused by the link (the flag of a failed write is set). Later
// a CLEAR waits for its write-back, whose acknowledgement sends the CLEAR on
// while the port is empty. The CLEAR must still leave.
TEST_F(CacheModuleWakeTest, ClearSentOnByAnAcknowledgementLeavesAfterAFailedWrite)
{
    build(2, 1);
    requester_->send_at(1, Request(req_op_t::READ, 0x1000, 8, 0));
    requester_->send_at(1, Request(req_op_t::READ, 0x2000, 8, 0));
    requester_->send_at(30, Request(req_op_t::WRITE, 0x1000, 0, 8));
    requester_->send_at(40, Request(req_op_t::CLEAR, 0x1000, 64, 0));
    run();
    {
        LogCapture capture;
        cache_->print_status();
        ASSERT_GE(capture.lines().size(), 2u);
        EXPECT_EQ(capture.lines()[1], "[LOG LEVEL=1]  - Last write request failed? 1");
    }
    ASSERT_EQ(requester_->received().size(), 4u);
    EXPECT_EQ(requester_->received()[3].ack.get_op(), ack_op_t::CLEAR);
    // The write-back and the CLEAR both reached the DRAM.
    ASSERT_EQ(dram_->served().size(), 4u);
    EXPECT_EQ(dram_->served()[2].request.get_op(), req_op_t::WRITE);
    EXPECT_EQ(dram_->served()[3].request.get_op(), req_op_t::CLEAR);
    // The CLEAR goes down the cycle after the write-back's acknowledgement.
    EXPECT_EQ(dram_->served()[3].cycle, dram_->served()[2].cycle + 1 + 10);
}

}  // namespace
}  // namespace sim::test
