#pragma once

#include <cassert>
#include <cstdint>
#include <limits>
#include <list>
#include <vector>

namespace sim::cpu::timing_models {

// One contiguous byte range [addr, addr + size) of a vector memory access.
// The reorder buffer cuts every range into line-sized requests; remaining is
// the byte count the first of those requests reports as still to come.
struct access_range_t {
    std::uint64_t addr = 0;
    std::uint64_t size = 0;
    std::uint64_t remaining = 0;

    bool operator==(const access_range_t&) const = default;
};

// The ranges of a strided access whose elements (in trace order) are
// element_size bytes each. When every element starts at or beyond the end of
// the one before it and at most element_size times merge_limit bytes after
// that one's start, the elements form one merged range; otherwise every
// element is its own range. A list whose elements all share the first address
// is one range. The list is only read.
std::vector<access_range_t> strided_access_ranges(const std::list<std::uint64_t>& elements,
                                                  std::uint64_t element_size, std::uint32_t merge_limit);

// The ranges of an indexed (gather or scatter) access. With one_per_element
// every element is a range, in list order. Otherwise the elements are sorted
// and contiguous ones joined into runs of any length; a repeated address
// joins its run once. The list is only read.
std::vector<access_range_t> indexed_access_ranges(const std::list<std::uint64_t>& elements,
                                                  std::uint64_t element_size, bool one_per_element);

// Calls piece(addr, size, remaining) for every piece of [addr, addr + size)
// cut at multiples of line_size, in ascending order. The first piece reports
// remaining as given and every later one that count less the bytes before it
// (an unsigned count: it wraps below zero). A size of 0 gives no piece.
// Pieces have 32-bit lengths, so a line holds at most 2^32 - 1 bytes.
template <typename Piece>
void for_each_line_piece(std::uint64_t addr, std::uint64_t size, std::uint64_t remaining,
                         std::uint64_t line_size, Piece&& piece)
{
    assert(line_size > 0 && line_size <= std::numeric_limits<std::uint32_t>::max());
    while (size > 0) {
        const std::uint64_t room = line_size - addr % line_size;
        const auto length = static_cast<std::uint32_t>(size < room ? size : room);
        piece(addr, length, remaining);
        addr += length;
        remaining -= length;
        size -= length;
    }
}

}  // namespace sim::cpu::timing_models
