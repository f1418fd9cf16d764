/*
 * Checks a one-to-one link between two modules in both directions: requests go from the Output
 * end, held by the requester module, to the Input end, held by the responder, and acks go back.
 * Every scenario goes through the fixture helpers. Each helper writes one message and expects a
 * second write to be refused while the first is unread. It then reads the message back equal and
 * expects the link to be empty afterwards. SetUp must connect the two ends before any write, and
 * TearDown drains and deletes everything.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Module.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/interconnect/Direct.h"

namespace {

using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::ack_op_t;
using sim::logic::coherence::single::Message;
using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using Link = sim::interconnect::Direct<Message>;

// A module that does nothing but sit at one end of a link.
class TestModule : public sim::engine::Module {
public:
    explicit TestModule(sim::engine::Simulator& simulator)
        : Module(simulator, static_cast<sim::engine::ModuleType>(0))
    {
    }
    std::string get_name() const override { return "TestModule"; }
    bool reset() override { return true; }
    void start() override {}
    void end() override {}
};

// Six reads, then five writes to the same tags as the last five reads.
const std::vector<Request> eleven_requests = {
    Request(req_op_t::READ, 0x7FFF, 1, 0),   Request(req_op_t::READ, 0x8000, 16, 0),
    Request(req_op_t::READ, 0x8080, 8, 0),   Request(req_op_t::READ, 0x4000, 2, 0),
    Request(req_op_t::READ, 0x2010, 16, 0),  Request(req_op_t::READ, 0x1004, 4, 0),
    Request(req_op_t::WRITE, 0x8000, 0, 16), Request(req_op_t::WRITE, 0x8080, 0, 8),
    Request(req_op_t::WRITE, 0x4000, 0, 2),  Request(req_op_t::WRITE, 0x2010, 0, 16),
    Request(req_op_t::WRITE, 0x1004, 0, 4),
};

// Each entry mirrors the request at the same position in eleven_requests with its two trailing
// numbers swapped, e.g. Request(READ, 0x7FFF, 1, 0) against Ack(READ, 0x7FFF, 0, 1);
// exchange_message checks the same swap between a request and its ack.
const std::vector<Ack> eleven_acks = {
    Ack(ack_op_t::READ, 0x7FFF, 0, 1),   Ack(ack_op_t::READ, 0x8000, 0, 16),
    Ack(ack_op_t::READ, 0x8080, 0, 8),   Ack(ack_op_t::READ, 0x4000, 0, 2),
    Ack(ack_op_t::READ, 0x2010, 0, 16),  Ack(ack_op_t::READ, 0x1004, 0, 4),
    Ack(ack_op_t::WRITE, 0x8000, 16, 0), Ack(ack_op_t::WRITE, 0x8080, 8, 0),
    Ack(ack_op_t::WRITE, 0x4000, 2, 0),  Ack(ack_op_t::WRITE, 0x2010, 16, 0),
    Ack(ack_op_t::WRITE, 0x1004, 4, 0),
};

class DirectConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::engine::Config config;
        sim::test::add_common_config(config);
        sim_ = new sim::engine::Simulator(config);
        responder_ = new TestModule(*sim_);
        requester_ = new TestModule(*sim_);
        in_ = new Link::Input(*responder_);
        out_ = new Link::Output(*requester_, 1);
        // Pairs the two ends; every helper relies on this having run.
        Link::connect(*out_, *in_);
    }

    void TearDown() override
    {
        // A failed check may leave messages queued: empty the link first.
        if (in_ != nullptr && out_ != nullptr) {
            Request request;
            while (in_->read_request(request)) {
            }
            Ack ack;
            while (out_->read_ack(ack)) {
            }
        }
        delete sim_;
        // The link ends were built on the modules, so they are deleted before the modules they
        // refer to.
        delete out_;
        delete in_;
        delete requester_;
        delete responder_;
    }

    // Sends req over the link and receives it into req2.
    void exchange_request(const Request& req, Request& req2)
    {
        ASSERT_TRUE(out_->write_request(req));
        // The test expects the link to hold only one unread request: a second write before the
        // read must return false.
        ASSERT_FALSE(out_->write_request(req));
        ASSERT_TRUE(in_->read_request(req2));
        ASSERT_TRUE(req == req2);
        // With the only message taken, the link is empty again, so the next exchange starts from
        // the same state.
        ASSERT_FALSE(in_->read_request(req2));
    }

    // Sends ack back over the link and receives it into ack2.
    void exchange_ack(const Ack& ack, Ack& ack2)
    {
        ASSERT_TRUE(in_->write_ack(ack));
        // The same one-message rule holds on the return path.
        ASSERT_FALSE(in_->write_ack(ack));
        ASSERT_TRUE(out_->read_ack(ack2));
        ASSERT_TRUE(ack == ack2);
        ASSERT_FALSE(out_->read_ack(ack2));
    }

    // A request there and its acknowledgement back.
    void exchange_message(const Request& req)
    {
        Request req2;
        // A failed ASSERT inside a helper only returns from that helper; the wrapper stops this
        // method as well.
        ASSERT_NO_FATAL_FAILURE(exchange_request(req, req2));
        // The ack is built from the received copy, not the original, so the checks below also
        // cover what the link delivered.
        const Ack ack = req2.ack();
        Ack ack2;
        ASSERT_NO_FATAL_FAILURE(exchange_ack(ack, ack2));
        ASSERT_EQ(req.get_tag(), ack2.get_tag());
        ASSERT_EQ(req.get_data(), ack2.get_data());
        // Size and data size trade places between a request and its ack, so these two checks cross
        // the getters.
        ASSERT_EQ(req.get_size(), ack2.get_data_size());
        ASSERT_EQ(req.get_data_size(), ack2.get_size());
    }

    sim::engine::Simulator* sim_ = nullptr;
    TestModule* responder_ = nullptr;
    TestModule* requester_ = nullptr;
    Link::Input* in_ = nullptr;
    Link::Output* out_ = nullptr;
};

TEST_F(DirectConnectTest, singleRequest)
{
    Request req2;
    ASSERT_NO_FATAL_FAILURE(exchange_request(Request(req_op_t::READ, 0x7FFF, 1, 0), req2));
}

TEST_F(DirectConnectTest, singleAck)
{
    Ack ack2;
    ASSERT_NO_FATAL_FAILURE(exchange_ack(Ack(ack_op_t::READ, 0x7FFF, 0, 1), ack2));
}

TEST_F(DirectConnectTest, MultipleRequests)
{
    // Each request needs a fresh exchange; the one-message checks inside pass only if the previous
    // request was fully read.
    for (const Request& req : eleven_requests) {
        Request req2;
        ASSERT_NO_FATAL_FAILURE(exchange_request(req, req2));
    }
}

TEST_F(DirectConnectTest, MultipleAcks)
{
    for (const Ack& ack : eleven_acks) {
        Ack ack2;
        ASSERT_NO_FATAL_FAILURE(exchange_ack(ack, ack2));
    }
}

TEST_F(DirectConnectTest, singleMessage)
{
    ASSERT_NO_FATAL_FAILURE(exchange_message(Request(req_op_t::READ, 0x7FFF, 1, 0)));
}

TEST_F(DirectConnectTest, MultipleMessages)
{
    for (const Request& req : eleven_requests) {
        ASSERT_NO_FATAL_FAILURE(exchange_message(req));
    }
}

}  // namespace
