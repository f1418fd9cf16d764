/*
 * Converts policy kinds to and from their table names, by indexing the name vector or reading the
 * name map declared with the enum.
 */
#include "core/logic/memory/policy/types.h"

#include <cassert>

namespace sim::logic::memory::policy {

std::string type_t_to_string(type_t type)
{
    assert(type < type_t::LAST);
    return policy_type_to_string[static_cast<std::size_t>(type)];
}

type_t string_to_type_t(const std::string& name)
{
    return string_to_policy_type.at(name);
}

}  // namespace sim::logic::memory::policy
