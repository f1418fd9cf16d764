#include "core/logic/coherence/single/Messages.h"

namespace sim::logic::coherence::single {

void Packet::init_new(engine::addr_t new_tag, std::uint64_t new_size, std::uint64_t new_data_size)
{
    *this = Packet{};
    tag = new_tag;
    size = new_size;
    data_size = new_data_size;
    cpu_id = NO_CPU;
    instruction_id = NO_INSTRUCTION;
}

Request::Request(op_t operation, engine::addr_t new_tag, std::uint64_t new_size,
                 std::uint64_t new_data_size)
    : op(operation)
{
    init_new(new_tag, new_size, new_data_size);
}

// The packet is a virtual base, so the copy must copy it explicitly.
Request::Request(const Request& other) : Packet(other), op(other.op), flag(other.flag) {}

Request& Request::operator=(const Request& other)
{
    Packet::operator=(other);
    op = other.op;
    flag = other.flag;
    return *this;
}

Ack Request::ack() const
{
    return Ack(*this);
}

bool Request::operator==(const Request& other) const
{
    return op == other.op && size == other.size && data_size == other.data_size &&
           tag == other.tag && data == other.data && wd_id == other.wd_id;
}

Ack::Ack(op_t operation, engine::addr_t new_tag, std::uint64_t new_size, std::uint64_t new_data_size)
    : op(operation)
{
    init_new(new_tag, new_size, new_data_size);
}

Ack::Ack(const Request& request) : Packet(request)
{
    size = request.data_size;
    data_size = request.size;
    remaining_bytes = 0;
    op = request.op < req_op_t::LAST ? static_cast<ack_op_t>(request.op) : ack_op_t::LAST;
}

Ack::Ack(const Ack& other) : Packet(other), op(other.op) {}

Ack& Ack::operator=(const Ack& other)
{
    Packet::operator=(other);
    op = other.op;
    return *this;
}

bool Ack::operator==(const Ack& other) const
{
    return op == other.op && size == other.size && data_size == other.data_size &&
           tag == other.tag && data == other.data && wd_id == other.wd_id;
}

}  // namespace sim::logic::coherence::single
