/*
 * Tests the direct link between two modules and the queues underneath it. An output end, owned by
 * the requester and given a capacity, sends requests to an input end owned by the responder, and
 * acknowledgements travel back the other way. The fixture builds a simulator from the common
 * configuration with two scripted modules that log their calls into log_. connect creates and
 * joins a fresh pair of ends. Other cases cover the typed OutPort and InPort on their own, and
 * EventBuffer holding items that count their destructions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/EventBuffer.h"
#include "core/engine/InPort.h"
#include "core/engine/OutPort.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/interconnect/Direct.h"
#include "engine/ScriptedModule.h"
#include "support/LogCapture.h"

namespace {

using sim::engine::EventBuffer;
using sim::engine::InPort;
using sim::engine::NEVER;
using sim::engine::OutPort;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::ack_op_t;
using sim::logic::coherence::single::Message;
using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using sim::test::ScriptedModule;
using Link = sim::interconnect::Direct<Message>;

// A responder that notes the link end each request arrived at.
class Responder : public ScriptedModule {
public:
    using ScriptedModule::ScriptedModule;
    // Stores the source passed with each wake-up, so a test can check that it is the input end.
    void notify_wakeup(void* source) override { sources_.push_back(source); }
    std::vector<void*> sources_;
};

class PortTest : public ::testing::Test {
protected:
    // The responder is created before the requester, and both share one call log.
    PortTest()
    {
        sim::engine::Config config;
        sim::test::add_common_config(config);
        sim_ = std::make_unique<sim::engine::Simulator>(config);
        responder_ = std::make_unique<Responder>(*sim_, "responder", log_);
        requester_ = std::make_unique<ScriptedModule>(*sim_, "requester", log_);
    }
    // Requests wait in the output end's queue, and an end destroyed with its own queue non-empty
    // stops on an is_empty assertion. Both queues are therefore drained before the ends are reset,
    // and the ends go before the modules that own them.
    ~PortTest() override
    {
        // Empty the link so that a failed check does not end in an assertion.
        if (in_ && out_) {
            Request request;
            while (in_->read_request(request)) {
            }
            Ack ack;
            while (out_->read_ack(ack)) {
            }
        }
        out_.reset();
        in_.reset();
    }

    // Replaces any earlier pair of ends. The old output end must already be empty at that point,
    // which is why the capacity loop drains the link at the end of each pass.
    void connect(std::uint32_t capacity)
    {
        in_ = std::make_unique<Link::Input>(*responder_);
        out_ = std::make_unique<Link::Output>(*requester_, capacity);
        Link::connect(*out_, *in_);
    }

    sim::test::LogCapture quiet_;  // outlives the simulator and its modules
    std::vector<std::string> log_;
    std::unique_ptr<sim::engine::Simulator> sim_;
    std::unique_ptr<Responder> responder_;
    std::unique_ptr<ScriptedModule> requester_;
    std::unique_ptr<Link::Input> in_;
    std::unique_ptr<Link::Output> out_;
};

TEST_F(PortTest, LinkHoldsAsManyRequestsAsItsCapacity)
{
    // Capacity 0 refuses every write. Capacity n accepts n writes, refuses the next, and accepts
    // one more after a single read.
    for (const std::uint32_t capacity : {0U, 1U, 2U, 5U}) {
        SCOPED_TRACE(capacity);
        connect(capacity);
        const Request request(req_op_t::READ, 0x40, 8);
        for (std::uint32_t i = 0; i < capacity; ++i) {
            EXPECT_TRUE(out_->write_request(request));
        }
        EXPECT_FALSE(out_->write_request(request));
        EXPECT_EQ(out_->get_request_port().size(), capacity);
        Request received;
        if (capacity > 0) {
            // Reading frees one place.
            EXPECT_TRUE(in_->read_request(received));
            EXPECT_TRUE(out_->write_request(request));
        }
        // The input end's acknowledgement queue gets the same capacity as the output end that was
        // given it.
        EXPECT_EQ(in_->get_ack_port().get_capacity(), capacity);
        while (in_->read_request(received)) {
        }
    }
}

TEST_F(PortTest, ReadOnEmptyLinkLeavesItsArgument)
{
    connect(1);
    Request request(req_op_t::WRITE, 0x99, 0, 4);
    // A failed read returns false and leaves the argument exactly as it was, for requests and
    // acknowledgements alike.
    EXPECT_FALSE(in_->read_request(request));
    EXPECT_TRUE(request == Request(req_op_t::WRITE, 0x99, 0, 4));
    Ack ack(ack_op_t::READ, 0x5, 0, 1);
    EXPECT_FALSE(out_->read_ack(ack));
    EXPECT_TRUE(ack == Ack(ack_op_t::READ, 0x5, 0, 1));
}

TEST_F(PortTest, RequestArrivesWithEveryField)
{
    connect(1);
    Request sent(req_op_t::NON_CACHEABLE_READ, 0x1234, 64);
    sent.wd_id = 17;
    sent.cpu_id = 3;
    sent.instruction_id = 42;
    sent.task_type = 9;
    sent.flag = true;
    ASSERT_TRUE(out_->write_request(sent));
    Request received;
    ASSERT_TRUE(in_->read_request(received));
    // Fields are checked one by one as well as through ==, so a field that == ignores still has to
    // arrive.
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(received.wd_id, 17U);
    EXPECT_EQ(received.cpu_id, 3U);
    EXPECT_EQ(received.instruction_id, 42U);
    EXPECT_EQ(received.task_type, 9U);
    EXPECT_TRUE(received.flag);
}

TEST_F(PortTest, WriteWakesReaderAndReadWakesWriter)
{
    connect(1);
    // Clock 5 is set so the checks can tell a wake-up in the current cycle from any other cycle.
    sim_->set_clock(5);
    ASSERT_TRUE(out_->write_request(Request(req_op_t::READ, 0x40, 8)));
    // The write schedules the reader in the current cycle and passes the input end as the wake-up
    // source. The writer stays unscheduled.
    EXPECT_EQ(responder_->get_next_activity(), 5U);
    EXPECT_EQ(requester_->get_next_activity(), NEVER);
    EXPECT_EQ(responder_->sources_, std::vector<void*>{in_.get()});
    Request request;
    ASSERT_TRUE(in_->read_request(request));
    // Reading frees a place in the queue, so the writer is woken in the same cycle.
    EXPECT_EQ(requester_->get_next_activity(), 5U);
    // request.ack() builds the reply from the request, so it carries the READ op and the data size
    // 8.
    ASSERT_TRUE(in_->write_ack(request.ack()));
    Ack ack;
    ASSERT_TRUE(out_->read_ack(ack));
    EXPECT_EQ(ack.get_op(), ack_op_t::READ);
    EXPECT_EQ(ack.get_data_size(), 8U);
}

// The requester writes in its end phase, so the responder runs in the next
// cycle; its read wakes the requester in that cycle's start phase.
TEST_F(PortTest, WriteInEndPhaseWakesReaderNextCycle)
{
    connect(1);
    // Only the requester is scheduled at reset, so the responder runs only after the write wakes
    // it.
    requester_->reset_result_ = true;
    bool sent = false;
    requester_->on_end_ = [&] {
        if (!sent) sent = out_->write_request(Request(req_op_t::READ, 0x40, 8));
    };
    responder_->on_start_ = [&] {
        Request request;
        EXPECT_TRUE(in_->read_request(request));
    };
    ::testing::internal::CaptureStdout();
    sim_->run();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Final cycle count: 1\n");
    EXPECT_TRUE(sent);
    // Expected trace: both modules sample at cycle 0, and the requester starts and ends at cycle
    // 0, writing in its end phase. In cycle 1 the responder starts and reads, which wakes the
    // requester for cycle 1, so the requester's end comes before the responder's end. Nothing
    // stays scheduled after that, so the run ends at cycle 1.
    EXPECT_EQ(log_, (std::vector<std::string>{"responder.sample@0,false,0", "requester.sample@0,false,0",
                                              "requester.start@0", "requester.end@0", "responder.start@1",
                                              "requester.end@1", "responder.end@1"}));
}

TEST_F(PortTest, OperationLimitsOfTheLink)
{
    connect(1);
    // Both directions assert that the op is below LAST.
    EXPECT_DEATH(out_->write_request(Request(req_op_t::LAST, 0x40)),
                 "payload.get_op\\(\\) < Message::Request::op_t::LAST");
    EXPECT_DEATH(in_->write_ack(Ack(ack_op_t::LAST, 0x40)), "payload.get_op\\(\\) < Message::Ack::op_t::LAST");
    // A MISS acknowledgement passes the link end.
    ASSERT_TRUE(in_->write_ack(Ack(ack_op_t::MISS, 0x40)));
    Ack ack;
    ASSERT_TRUE(out_->read_ack(ack));
    EXPECT_EQ(ack.get_op(), ack_op_t::MISS);
}

TEST_F(PortTest, UnconnectedEndsStop)
{
    Link::Output output(*requester_, 1);
    Link::Input input(*responder_);
    Request request;
    // Any use of an end before connect stops on the peer_ assertion, including get_peer. An
    // unconnected InPort still reports itself empty.
    EXPECT_DEATH(output.write_request(Request(req_op_t::READ, 0x40)), "peer_ != nullptr");
    EXPECT_DEATH(input.read_request(request), "peer_ != nullptr");
    EXPECT_DEATH(output.get_peer(), "peer_ != nullptr");
    EXPECT_TRUE(InPort<int>(*responder_).is_empty());
}

TEST_F(PortTest, EndDestroyedWithItsOwnQueueHoldingMessagesStops)
{
    connect(1);
    ASSERT_TRUE(out_->write_request(Request(req_op_t::READ, 0x40)));
    // Messages waiting in the other end's queue do not count.
    EXPECT_EXIT(
        {
            in_.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_DEATH(out_.reset(), "is_empty\\(\\)");
}

TEST_F(PortTest, CopiedPortTakesTheQueuedMessages)
{
    OutPort<int> port(*requester_, 3);
    InPort<int> reader(*responder_);
    port.connect(reader);
    ASSERT_TRUE(port.write(1));
    ASSERT_TRUE(port.write(2));
    // The copy takes its own copy of the two queued messages, along with the capacity and the
    // peer.
    OutPort<int> copy(port);
    EXPECT_EQ(copy.size(), 2U);
    EXPECT_EQ(copy.get_capacity(), 3U);
    EXPECT_EQ(&copy.get_peer(), responder_.get());
    int value = 0;
    // The reader takes the message from the original port's queue, so the copy still holds both of
    // its messages.
    ASSERT_TRUE(reader.read(value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(copy.size(), 2U);  // the copy keeps its own messages
    // Two consumes empty the copy, and one empties the original, which is left with one message
    // after the read. Without them, both destructors would find their queues non-empty.
    copy.consume();
    copy.consume();
    port.consume();
}

// An item that counts its destructions.
struct Counted {
    explicit Counted(int value, int& destroyed) : value_(value), destroyed_(destroyed) {}
    // Virtual, and counts each destruction through the shared counter, so a test can tell whether
    // an item was released or leaked.
    virtual ~Counted() { ++destroyed_; }
    int value_;
    int& destroyed_;
};

using Buffer = EventBuffer<std::unique_ptr<Counted>>;

TEST(EventBufferTest, PushStopsAtCapacityAndLeavesTheItemWithTheCaller)
{
    int destroyed = 0;
    // The first argument is the refill callback, which this buffer leaves empty, and 2 is the
    // capacity.
    Buffer buffer([](Buffer&) {}, 2);
    EXPECT_EQ(buffer.get_capacity(), 2U);
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_unique<Counted>(i, destroyed);
        EXPECT_TRUE(buffer.push(std::move(item)));
    }
    auto extra = std::make_unique<Counted>(9, destroyed);
    // A push refused at capacity does not take the item, so extra still owns the value 9.
    EXPECT_FALSE(buffer.push(std::move(extra)));
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->value_, 9);
    EXPECT_EQ(buffer.size(), 2U);
    for (int expected = 0; expected < 2; ++expected) {
        const std::unique_ptr<Counted> taken = std::move(buffer.front());
        buffer.pop();
        EXPECT_EQ(taken->value_, expected);
    }
    EXPECT_TRUE(buffer.empty());
    // Only the two taken items count as destroyed, each when its taken pointer leaves scope in its
    // loop pass. extra is still alive at this point.
    EXPECT_EQ(destroyed, 2);
}

TEST(EventBufferTest, ConsumerRefillsAnEmptyBufferOnce)
{
    int destroyed = 0;
    int refills = 0;
    int next = 0;
    // The producer adds three items per refill while it has any left (six in all).
    Buffer buffer(
        [&](Buffer& target) {
            ++refills;
            for (int i = 0; i < 3 && next < 6; ++i) {
                target.push(std::make_unique<Counted>(next++, destroyed));
            }
        },
        1000);
    std::vector<int> consumed;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // refill runs only on an empty buffer. Trace: attempt 0 refills 0 to 2, and attempt 3
        // refills 3 to 5. Attempts 6 to 9 each refill but get nothing. That gives 6 refills in
        // all, with items 0 to 5 consumed in order.
        if (buffer.empty()) buffer.refill();
        if (buffer.empty()) continue;  // nothing this time
        consumed.push_back(buffer.front()->value_);
        buffer.pop();
    }
    EXPECT_EQ(consumed, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(refills, 6);  // two that filled, then one per empty attempt
}

TEST(EventBufferTest, DestroyedWithItemsLeftReportsAndReleasesThem)
{
    int destroyed = 0;
    auto buffer = std::make_unique<Buffer>([](Buffer&) {}, 1000);
    for (int i = 0; i < 3; ++i) {
        buffer->push(std::make_unique<Counted>(i, destroyed));
    }
    ::testing::internal::CaptureStderr();
    buffer.reset();
    // With three items left, the destructor prints the count to stderr and still destroys all
    // three items.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: EventBuffer not empty, 3 elements remaining\n");
    EXPECT_EQ(destroyed, 3);
}

}  // namespace
