#pragma once

#include <cstdint>

namespace sim::engine {

using cycles_t = std::uint64_t;  // simulated cycle count
using addr_t = std::uint64_t;    // byte address

inline constexpr cycles_t NEVER = ~cycles_t{0};  // no further activity
inline constexpr cycles_t NEXT = 1;              // the next cycle

}  // namespace sim::engine
