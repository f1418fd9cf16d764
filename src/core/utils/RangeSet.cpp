/*
 * Maintains a sorted map of disjoint ranges keyed by start. insert and merge both extend or add an
 * entry and then let absorb_following swallow the later entries the grown range now reaches, which
 * keeps entries from overlapping or touching. contains and position locate the candidate entry by
 * upper_bound and one step back.
 */
#include "core/utils/RangeSet.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace sim::utils {

std::pair<RangeSet::iterator, bool> RangeSet::insert(std::pair<addr_t, addr_t> range)
{
    const auto [start, end] = range;
    iterator next = ranges_.upper_bound(start);
    iterator cur;
    // Touching counts as joining: with [0x10,0x20) stored, inserting [0x20,0x30) grows it to
    // [0x10,0x30).
    if (next != ranges_.begin() && std::prev(next)->second >= start) {
        // The previous entry overlaps the new range or ends where it starts.
        cur = std::prev(next);
        if (cur->second >= end) {
            // Already covered: nothing changes and no entry is reported.
            return {ranges_.end(), false};
        }
        cur->second = end;
    } else {
        cur = ranges_.emplace_hint(next, start, end);
    }
    // Growing cur or adding it can reach following entries, which are folded in.
    absorb_following(cur);
    return {cur, true};
}

void RangeSet::absorb_following(iterator cur)
{
    iterator next = std::next(cur);
    // >= also joins an entry that starts exactly at cur's end.
    while (next != ranges_.end() && cur->second >= next->first) {
        cur->second = std::max(cur->second, next->second);
        next = ranges_.erase(next);
    }
}

void RangeSet::merge(const RangeSet& other)
{
    if (&other == this || other.empty()) {
        return;  // a set merged with itself is unchanged
    }
    // cur starts at the entry that may hold other's first start and only moves forward, since
    // other's ranges are ascending.
    iterator cur = ranges_.upper_bound(other.begin()->first);
    if (cur != ranges_.begin()) {
        --cur;
    }
    for (const auto& [start, end] : other) {
        // Only an entry ending strictly before start is passed; equality means touching, which
        // joins.
        while (cur != ranges_.end() && start > cur->second) {
            ++cur;
        }
        if (cur == ranges_.end()) {
            cur = ranges_.emplace_hint(cur, start, end);
            continue;
        }
        if (cur->first > end) {
            // Ends before cur without touching it.
            ranges_.emplace_hint(cur, start, end);
            continue;
        }
        const addr_t joined_end = std::max(end, cur->second);
        if (start < cur->first) {
            // The joined range starts earlier: replace cur by a new entry.
            const iterator after_here = ranges_.erase(cur);
            const iterator insert_pos = ranges_.emplace_hint(after_here, start, joined_end);
            assert(insert_pos == std::prev(after_here));
            cur = insert_pos;
        } else {
            cur->second = joined_end;
        }
        // The joined end can reach later entries of this set.
        absorb_following(cur);
    }
}

bool RangeSet::contains(addr_t addr) const
{
    auto it = ranges_.upper_bound(addr);
    if (it == ranges_.begin()) {
        return false;
    }
    --it;
    return addr < it->second;
}

std::int64_t RangeSet::position(addr_t addr) const
{
    auto it = ranges_.upper_bound(addr);
    if (it == ranges_.begin()) {
        return -1;
    }
    --it;
    // An address equal to the end still counts here, unlike in contains.
    if (addr > it->second) {
        return -1;
    }
    addr_t offset = addr - it->first;
    // Linear in the number of earlier entries. Example: ranges [0,4) and [10,20) with addr 12 give
    // 4-0+1 = 5 plus 12-10 = 2, so 7.
    for (auto earlier = ranges_.begin(); earlier != it; ++earlier) {
        offset += earlier->second - earlier->first + 1;
    }
    return static_cast<std::int64_t>(offset);
}

std::ostream& operator<<(std::ostream& out, const RangeSet& set)
{
    out << '{';
    const char* separator = "";
    for (const auto& [start, end] : set) {
        out << separator << start << ": " << end;
        separator = ", ";
    }
    return out << '}';
}

}  // namespace sim::utils
