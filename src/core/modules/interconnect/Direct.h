#pragma once

#include <cstdint>

#include "core/engine/InPort.h"
#include "core/engine/Module.h"
#include "core/engine/OutPort.h"

namespace sim::interconnect {

// Point-to-point link between a requester and a responder: requests flow
// from the requester's Output end to the responder's Input end, and
// acknowledgements flow back. A third channel of bool is built and connected
// with the others and carries nothing.
template <typename Message>
class Direct {
public:
    using Request = typename Message::Request;
    using Ack = typename Message::Ack;

    class Input;
    class Output;

    // Base of both link ends.
    class Interface {
    public:
        // The module at the other end of the link.
        engine::Module& get_peer() const;

    protected:
        friend class Direct;

        engine::Module* peer_ = nullptr;
    };

    // The requester's end.
    class Output : public Interface {
    public:
        Output(engine::Module& owner, std::uint32_t request_capacity);

        // Queues a copy of payload and tells the responder which end it
        // arrived at; false when the link is full.
        bool write_request(const Request& payload);
        bool read_ack(Ack& ack) { return ack_port_.read(ack); }
        // An acknowledgement waits to be read.
        bool has_ack() const { return !ack_port_.is_empty(); }

        const engine::OutPort<Request>& get_request_port() const { return request_port_; }

    private:
        friend class Direct;

        engine::OutPort<Request> request_port_;
        engine::InPort<Ack> ack_port_;
        engine::InPort<bool> bool_port_;
        Input* input_ = nullptr;
    };

    // The responder's end.
    class Input : public Interface {
    public:
        explicit Input(engine::Module& owner);
        virtual ~Input() = default;

        bool read_request(Request& request) { return request_port_.read(request); }
        // A request waits to be read.
        bool has_request() const { return !request_port_.is_empty(); }
        // False when the acknowledgement channel is full.
        bool write_ack(const Ack& payload);

        const engine::OutPort<Ack>& get_ack_port() const { return ack_port_; }

    private:
        friend class Direct;

        engine::InPort<Request> request_port_;
        engine::OutPort<Ack> ack_port_;
        engine::OutPort<bool> bool_port_;
    };

    // Joins the three channels of a link and both ends' peers.
    static void connect(Output& output, Input& input);
};

}  // namespace sim::interconnect

#include "core/modules/interconnect/Direct-impl.h"
