#include "core/modules/cpu/models/vector_access_ranges.h"

#include <algorithm>
#include <iterator>

namespace sim::cpu::timing_models {

namespace {

std::vector<access_range_t> one_range_per_element(const std::list<std::uint64_t>& elements,
                                                  std::uint64_t element_size)
{
    std::vector<access_range_t> ranges;
    ranges.reserve(elements.size());
    for (const std::uint64_t element : elements) {
        ranges.push_back({element, element_size, 0});
    }
    return ranges;
}

// Whether every element starts at or beyond the end of the one before it and
// at most merge_distance bytes after its start, so that one range covers the
// elements without reordering them and without spanning a gap wider than the
// merge distance (a later gap is not bounded by the first one).
bool one_ascending_run(const std::list<std::uint64_t>& elements, std::uint64_t element_size,
                       std::uint64_t merge_distance)
{
    for (auto previous = elements.begin(), next = std::next(previous); next != elements.end();
         previous = next++) {
        if (*next < *previous) {
            return false;
        }
        const std::uint64_t gap = *next - *previous;
        if (gap < element_size || gap > merge_distance) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<access_range_t> strided_access_ranges(const std::list<std::uint64_t>& elements,
                                                  std::uint64_t element_size, std::uint32_t merge_limit)
{
    if (elements.empty()) {
        return {};
    }
    const std::uint64_t first = elements.front();
    const auto rest = std::next(elements.begin());
    if (std::all_of(rest, elements.end(), [first](std::uint64_t x) { return x == first; })) {
        return {{first, element_size, 0}};
    }
    if (std::any_of(rest, elements.end(), [first](std::uint64_t x) { return x < first; })) {
        return one_range_per_element(elements, element_size);
    }
    // A gap beyond the merge distance, or elements overlapping their
    // predecessor (a stride below the element width), give one range per
    // element. A constant stride passes or fails at its first gap.
    // (The product stays below 2^48, so it cannot overflow.)
    const std::uint64_t merge_distance = element_size * merge_limit;
    if (!one_ascending_run(elements, element_size, merge_distance)) {
        return one_range_per_element(elements, element_size);
    }
    return {{first, elements.back() + element_size - first, 0}};
}

std::vector<access_range_t> indexed_access_ranges(const std::list<std::uint64_t>& elements,
                                                  std::uint64_t element_size, bool one_per_element)
{
    if (one_per_element) {
        return one_range_per_element(elements, element_size);
    }
    std::vector<std::uint64_t> sorted(elements.begin(), elements.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<access_range_t> runs;
    for (const std::uint64_t element : sorted) {
        if (!runs.empty()) {
            access_range_t& run = runs.back();
            const std::uint64_t end = run.addr + run.size;
            if (element == end - element_size) {
                continue;  // the run's last element again
            }
            if (element == end) {
                run.size += element_size;
                continue;
            }
        }
        runs.push_back({element, element_size, 0});
    }
    return runs;
}

}  // namespace sim::cpu::timing_models
