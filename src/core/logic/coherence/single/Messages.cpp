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



bool Ack::operator==(const Ack& other) const
{
    return op == other.op && size == other.size && data_size == other.data_size &&
           tag == other.tag && data == other.data && wd_id == other.wd_id;
}

}  // namespace sim::logic::coherence::single
