#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace sim::logic::memory {

// Tells whether a cache line type offers dirty(): the cache's insert queues
// dirty lines for write-back only for such line types.
template <typename Line, typename = void>
struct has_dirty : std::false_type {};

template <typename Line>
struct has_dirty<Line, std::void_t<decltype(std::declval<const Line&>().dirty())>> : std::true_type {};

template <typename Line>
inline constexpr bool has_dirty_v = has_dirty<Line>::value;

// The task type of a line: the coherence line's task_type_ field, or what a
// line type without that field answers to get_task_type().
template <typename Line, typename = void>
struct has_task_type_field : std::false_type {};

template <typename Line>
struct has_task_type_field<Line, std::void_t<decltype(std::declval<const Line&>().task_type_)>>
    : std::true_type {};

template <typename Line>
std::uint64_t line_task_type(const Line& line)
{
    if constexpr (has_task_type_field<Line>::value) {
        return line.task_type_;
    } else {
        return line.get_task_type();
    }
}

// A line that the replacement policies may name as victim: not reserved for
// an outstanding miss and, when a clean victim is wanted, not dirty.
template <typename Line>
bool is_victim_candidate(const Line& line, bool clean_only)
{
    return !line.locked() && !(clean_only && line.dirty());
}

}  // namespace sim::logic::memory
