#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <utility>

#include "core/engine/types.h"

namespace sim::utils {

// An ordered set of disjoint half-open address ranges [start, end).
// Ranges added through insert() and merge() are kept normalised: entries never
// overlap and never touch; a range that touches or overlaps another is joined
// with it.
class RangeSet {
public:
    using addr_t = engine::addr_t;
    using map_t = std::map<addr_t, addr_t>;  // start -> end
    using iterator = map_t::iterator;
    using const_iterator = map_t::const_iterator;

    RangeSet() = default;
    // A set holding exactly [range.first, range.second), without any check.
    RangeSet(std::pair<addr_t, addr_t> range) { ranges_.emplace(range); }

    // Adds [range.first, range.second), joining it with every stored range it
    // overlaps or touches. Returns the entry that now holds the range and
    // true, or end() and false when a stored range already covers it.
    std::pair<iterator, bool> insert(std::pair<addr_t, addr_t> range);

    // Adds every range of other (left unchanged), joining as insert() does.
    // Walks both sets once.
    void merge(const RangeSet& other);

    // True when addr lies in a range, the range's end excluded.
    bool contains(addr_t addr) const;

    // The offset of addr within the concatenation of all ranges, where each
    // range counts as end - start + 1 addresses and an address equal to a
    // range's end is accepted; -1 outside every range.
    std::int64_t position(addr_t addr) const;

    const_iterator begin() const { return ranges_.begin(); }
    const_iterator end() const { return ranges_.end(); }
    std::size_t size() const { return ranges_.size(); }
    bool empty() const { return ranges_.empty(); }

    bool operator==(const map_t& other) const { return ranges_ == other; }
    bool operator==(const RangeSet& other) const { return ranges_ == other.ranges_; }

private:
    // Joins into cur every following entry that starts at or before cur's end.
    void absorb_following(iterator cur);

    map_t ranges_;
};

std::ostream& operator<<(std::ostream& out, const RangeSet& set);

}  // namespace sim::utils
