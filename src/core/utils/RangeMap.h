#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/types.h"
#include "core/utils/RangeSet.h"

namespace sim::utils {

// A set of named half-open address ranges [start, end). Every range carries
// the index of a name; an address outside every range maps to the default
// index. Ranges never overlap: once an address is named, later merges leave
// it alone.
class RangeMap {
public:
    using addr_t = engine::addr_t;
    using map_t = std::map<addr_t, std::pair<addr_t, std::uint64_t>>;  // start -> (end, index)

    // The name index of the range holding addr (end excluded), cut to 32
    // bits; the default index when no range holds it.
    std::int32_t get_range_index(addr_t addr) const;

    // Gives index to every part of set's ranges that no entry covers yet,
    // then joins touching neighbours of equal index in the changed span.
    void merge(const RangeSet& set, std::uint64_t index);

    // Reads the range file at path and merges each record's range under its
    // name. Start and end are rounded outward to multiples of 2^shift.
    // Malformed input ends the run with a diagnostic.
    void load_range_map(const std::string& path, std::int32_t shift);

    // The index of name, appending it when it is new.
    std::size_t add_name(const std::string& name);
    const std::string& get_name(std::size_t index) const { return names_.at(index); }
    void set_default_index(std::int32_t index) { default_index_ = index; }
    std::int32_t get_default_index() const { return default_index_; }

    // Number of names (not of ranges).
    std::size_t size() const { return names_.size(); }

    const map_t& ranges() const { return ranges_; }
    bool operator==(const map_t& other) const { return ranges_ == other; }

private:
    // Joins touching neighbours of equal index between first and last_end.
    void join_equal_neighbours(addr_t first, addr_t last_end);

    std::vector<std::string> names_;
    map_t ranges_;
    std::int32_t default_index_ = -1;
};

std::ostream& operator<<(std::ostream& out, const RangeMap& map);

}  // namespace sim::utils
