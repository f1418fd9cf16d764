/*
 * Builds acknowledgements from requests and compares messages field by field.
 */
#include "core/logic/coherence/single/Messages.h"

namespace sim::logic::coherence::single {

Ack Request::ack() const
{
    return Ack(*this);
}

bool Request::operator==(const Request& other) const
{
    // Equality skips cpu, instruction, dependence, task type and remaining bytes, and for requests
    // also the flag, so messages that differ only there compare equal.
    return op == other.op && size == other.size && data_size == other.data_size &&
           tag == other.tag && data == other.data && wd_id == other.wd_id;
}

bool Ack::operator==(const Ack& other) const
{
    return op == other.op && size == other.size && data_size == other.data_size &&
           tag == other.tag && data == other.data && wd_id == other.wd_id;
}

}  // namespace sim::logic::coherence::single
