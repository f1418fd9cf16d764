/*
 * Implements the two ends of a Direct link. Output queues requests and wakes the responder's
 * module with the Input end they reached, while Input queues acknowledgements. connect must run
 * before get_peer or write_request, because it sets peer_ and input_.
 */
#pragma once

#include <cassert>

#include "core/modules/interconnect/Direct.h"

namespace sim::interconnect {

template <typename Message>
engine::Module& Direct<Message>::Interface::get_peer() const
{
    assert(peer_ != nullptr);
    return *peer_;
}

template <typename Message>
Direct<Message>::Output::Output(engine::Module& owner, std::uint32_t request_capacity)
    : request_port_(owner, request_capacity), ack_port_(owner), bool_port_(owner)
{
}

template <typename Message>
bool Direct<Message>::Output::write_request(const Request& payload)
{
    // The request's operation must be below LAST.
    assert(payload.get_op() < Message::Request::op_t::LAST);
    if (!request_port_.write(payload)) {
        return false;
    }
    // Passing input_ lets a responder with several ends find the one that holds the request.
    request_port_.get_peer().notify_wakeup(input_);
    return true;
}

// The ack and bool channels start with room for one; connect widens the ack channel.
template <typename Message>
Direct<Message>::Input::Input(engine::Module& owner)
    : request_port_(owner), ack_port_(owner, 1), bool_port_(owner, 1)
{
}

template <typename Message>
bool Direct<Message>::Input::write_ack(const Ack& payload)
{
    assert(payload.get_op() < Message::Ack::op_t::LAST);
    return ack_port_.write(payload);
}

// The acknowledgement channel gets the request channel's capacity, so a
// responder can answer every request the link can hold.
template <typename Message>
void Direct<Message>::connect(Output& output, Input& input)
{
    output.request_port_.connect(input.request_port_);
    input.ack_port_.connect(output.ack_port_);
    input.ack_port_.set_capacity(output.request_port_.get_capacity());
    input.bool_port_.connect(output.bool_port_);
    // Each end's peer is the owner of the opposite end's port.
    output.peer_ = &input.request_port_.get_owner();
    input.peer_ = &output.request_port_.get_owner();
    output.input_ = &input;
}

}  // namespace sim::interconnect
