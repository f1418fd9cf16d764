/*
 * Tests the helpers that turn a vector access's element addresses into byte ranges, and those
 * ranges into line-sized pieces. strided_access_ranges keeps the list order: it makes one run only
 * when the elements ascend without overlap and every gap fits the merge limit, and otherwise
 * returns one range per element. indexed_access_ranges sorts the elements, joins contiguous ones
 * and counts a repeated address once, unless its flag asks for one range per element.
 * for_each_line_piece cuts a range at line boundaries and reports each piece with a carried
 * remaining count. Several cases check sizes too wide for 16 or 32 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <tuple>
#include <vector>

#include "core/modules/cpu/models/vector_access_ranges.h"

namespace {

using sim::cpu::timing_models::access_range_t;
using sim::cpu::timing_models::for_each_line_piece;
using sim::cpu::timing_models::indexed_access_ranges;
using sim::cpu::timing_models::strided_access_ranges;
using ranges_t = std::vector<access_range_t>;

// Printed beside a failing comparison, so the ranges actually produced are readable.
std::string describe(const ranges_t& ranges)
{
    std::string text;
    for (const access_range_t& r : ranges) {
        text += "[" + std::to_string(r.addr) + "+" + std::to_string(r.size) + "] ";
    }
    return text;
}

// Builds the expected result when no merging happens: one range of the element width per element,
// in list order.
ranges_t per_element(const std::list<std::uint64_t>& elements, std::uint64_t size)
{
    ranges_t ranges;
    for (const std::uint64_t e : elements) {
        ranges.push_back({e, size, 0});
    }
    return ranges;
}

struct strided_case_t {
    const char* what;
    std::list<std::uint64_t> elements;
    std::uint64_t size;
    std::uint32_t merge_limit;
    ranges_t expected;
};

TEST(StridedAccessRanges, MergeLimitDecidesBetweenOneRunAndOneRangePerElement)
{
    const std::list<std::uint64_t> stride16 = {0x100, 0x110, 0x120};
    const std::list<std::uint64_t> stride4 = {0x100, 0x104, 0x108};
    const std::list<std::uint64_t> descending = {0x120, 0x110, 0x100};
    // With 8-byte elements, an 8-byte gap merges under limit 2 but not under limit 1, a zero gap
    // merges under limit 1, and limit 0 merges nothing but repeats of one address; a merged run
    // spans from the first address to the last element's end, for example 0x100 to 0x128 gives 40.
    const std::vector<strided_case_t> cases = {
        {"empty list", {}, 8, 2, {}},
        {"one element", {0x100}, 8, 0, {{0x100, 8, 0}}},
        {"all at one address", {0x100, 0x100, 0x100}, 8, 0, {{0x100, 8, 0}}},
        {"no merging by default", stride16, 8, 0, per_element(stride16, 8)},
        {"gap beyond the merge distance", stride16, 8, 1, per_element(stride16, 8)},
        {"gap at the merge distance", stride16, 8, 2, {{0x100, 40, 0}}},
        {"contiguous elements", {0x100, 0x108, 0x110}, 8, 1, {{0x100, 24, 0}}},
        {"descending stride", descending, 8, 4, per_element(descending, 8)},
        {"an element below the first", {0x110, 0x120, 0x100}, 8, 4, per_element({0x110, 0x120, 0x100}, 8)},
        // Elements overlapping their predecessor cannot be one run.
        {"stride below the width", stride4, 8, 2, per_element(stride4, 8)},
        {"first repeated, then others", {0x100, 0x100, 0x108}, 8, 2, per_element({0x100, 0x100, 0x108}, 8)},
        {"later element out of order", {0x100, 0x110, 0x108}, 8, 4, per_element({0x100, 0x110, 0x108}, 8)},
        {"uneven gaps within the distance", {0x100, 0x108, 0x118}, 8, 2, {{0x100, 32, 0}}},
        // One range would span the far element's gap: 2^30 line requests.
        {"a later gap beyond the distance", {0x100, 0x108, 0x1000000000}, 8, 1,
         per_element({0x100, 0x108, 0x1000000000}, 8)},
    };
    for (const strided_case_t& c : cases) {
        // Labels any failure with the name of the case.
        SCOPED_TRACE(c.what);
        const ranges_t got = strided_access_ranges(c.elements, c.size, c.merge_limit);
        EXPECT_EQ(got, c.expected) << describe(got);
    }
}

TEST(StridedAccessRanges, LargeMergeLimitDoesNotOverflow)
{
    constexpr std::uint64_t top = ~std::uint64_t{0};
    const std::vector<strided_case_t> cases = {
        // A merge distance of 2^32 bytes: kept to 32 bits it would be 0.
        {"distance beyond 32 bits", {0, 0x10000}, 0x8000, 0x20000, {{0, 0x18000, 0}}},
        {"run ending at the top of memory", {top - 0x1F, top - 0xF}, 0x10, 1, {{top - 0x1F, 0x20, 0}}},
    };
    for (const strided_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const ranges_t got = strided_access_ranges(c.elements, c.size, c.merge_limit);
        EXPECT_EQ(got, c.expected) << describe(got);
    }
}

TEST(IndexedAccessRanges, SortedElementsFormRunsAndRepeatsJoinOnce)
{
    const std::list<std::uint64_t> elements = {0x118, 0x100, 0x108, 0x100};
    // Sorted, the elements are 0x100, 0x100, 0x108 and 0x118: the repeat counts once, 0x100 and
    // 0x108 join into 16 bytes, and 0x118 leaves a gap and stands alone; with the flag set, each
    // element keeps its own range in the original order.
    EXPECT_EQ(indexed_access_ranges(elements, 8, false), (ranges_t{{0x100, 16, 0}, {0x118, 8, 0}}));
    EXPECT_EQ(indexed_access_ranges(elements, 8, true), per_element(elements, 8));
    EXPECT_TRUE(indexed_access_ranges({}, 8, false).empty());
    // Overlapping but not contiguous elements start runs of their own.
    EXPECT_EQ(indexed_access_ranges({0x100, 0x104}, 8, false), (ranges_t{{0x100, 8, 0}, {0x104, 8, 0}}));
}

TEST(IndexedAccessRanges, RunLengthIsNotLimitedTo16Bits)
{
    // 8,192 contiguous 8-byte elements make one 65,536-byte run.
    std::list<std::uint64_t> elements;
    for (std::uint64_t i = 0; i < 8192; ++i) {
        elements.push_back(0x10000 + 8 * i);
    }
    EXPECT_EQ(indexed_access_ranges(elements, 8, false), (ranges_t{{0x10000, 65536, 0}}));
    elements.push_back(0x10000 + 8 * 8192);
    // One more element makes the run 65,544 bytes, which a 16-bit length could not hold.
    EXPECT_EQ(indexed_access_ranges(elements, 8, false), (ranges_t{{0x10000, 65544, 0}}));
}

TEST(LinePieces, RangesAreCutAtLineBoundariesWithTheRemainingCountCarried)
{
    using piece_t = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;
    const auto pieces = [](std::uint64_t addr, std::uint64_t size, std::uint64_t remaining) {
        std::vector<piece_t> got;
        const auto record = [&](std::uint64_t a, std::uint32_t n, std::uint64_t r) {
            got.emplace_back(a, n, r);
        };
        // The line size is 64 bytes in every call below except the large one.
        for_each_line_piece(addr, size, remaining, 64, record);
        return got;
    };
    EXPECT_EQ(pieces(0x8000, 64, 0), (std::vector<piece_t>{{0x8000, 64, 0}}));
    // 0x80A0 sits 32 bytes into its line, so the first piece is 32 bytes; each piece carries the
    // remaining count minus the bytes already emitted, 64 and then 32.
    EXPECT_EQ(pieces(0x80A0, 64, 64), (std::vector<piece_t>{{0x80A0, 32, 64}, {0x80C0, 32, 32}}));
    EXPECT_EQ(pieces(0x8000, 128, 64), (std::vector<piece_t>{{0x8000, 64, 64}, {0x8040, 64, 0}}));
    EXPECT_EQ(pieces(0x8000, 256, 0).size(), 4u);
    // A zero-byte range calls the callback no times.
    EXPECT_TRUE(pieces(0x8000, 0, 0).empty());
    // A run longer than 4 GiB is still cut into line pieces of 32-bit length.
    std::uint64_t total = 0;
    // With 2^31-byte lines, each piece still fits the callback's 32-bit length, and the pieces add
    // up to the whole 2^33 bytes.
    for_each_line_piece(0x40, std::uint64_t{1} << 33, 0, std::uint64_t{1} << 31,
                        [&](std::uint64_t, std::uint32_t n, std::uint64_t) { total += n; });
    EXPECT_EQ(total, std::uint64_t{1} << 33);
}

}  // namespace
