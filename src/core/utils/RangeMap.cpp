/*
 * Builds and queries a map from non-overlapping address ranges to name indexes. Lookups find the
 * entry with the greatest start not above the address through upper_bound and one step back. merge
 * fills only the gaps that existing entries leave, so the first index given to an address wins,
 * and join_equal_neighbours then folds touching entries of the same index across the changed span.
 * load_range_map parses a text file of start:end:name records, rounds each range outward to the
 * shift's grain and merges it under the index add_name gives its name.
 */
#include "core/utils/RangeMap.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/utils/Log.h"

namespace sim::utils {

std::int32_t RangeMap::get_range_index(addr_t addr) const
{
    // upper_bound finds the first start above addr; the entry before it is the only one that can
    // hold addr.
    auto it = ranges_.upper_bound(addr);
    if (it == ranges_.begin()) {
        return default_index_;
    }
    --it;
    // Ends are exclusive: with entry 0x100 -> (0x200, 3), addr 0x1ff gives 3 and 0x200 falls to
    // the default index.
    if (addr < it->second.first) {
        return static_cast<std::int32_t>(it->second.second);
    }
    return default_index_;
}

std::size_t RangeMap::add_name(const std::string& name)
{
    // A linear search keeps each name once, so a name repeated across records reuses its first
    // index.
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found != names_.end()) {
        return static_cast<std::size_t>(found - names_.begin());
    }
    names_.push_back(name);
    return names_.size() - 1;
}

void RangeMap::merge(const RangeSet& set, std::uint64_t index)
{
    if (set.empty()) {
        return;
    }
    const addr_t first_start = set.begin()->first;
    // The walk starts at the entry that may hold the first range's start, or at the first entry
    // when none starts at or below it.
    auto cur = ranges_.upper_bound(first_start);
    if (cur != ranges_.begin()) {
        --cur;
    }
    // cur only moves forward across ranges, since set's ranges come in ascending order of start.
    for (auto range = set.begin(); range != set.end(); ++range) {
        addr_t start = range->first;
        const addr_t end = range->second;
        if (start >= end) {
            continue;  // an empty range names no address
        }
        // Fill the gaps between the existing entries that meet [start, end).
        while (true) {
            // Entries that end at or before start cannot meet the rest of the range.
            while (cur != ranges_.end() && cur->second.first < start) {
                ++cur;
            }
            // Nothing is left to meet, so whatever remains of [start, end) is a gap and gets one
            // new entry; the same holds when the next entry starts at or past end.
            if (cur == ranges_.end()) {
                ranges_.emplace_hint(cur, start, std::make_pair(end, index));
                break;
            }
            if (cur->first >= end) {
                ranges_.emplace_hint(cur, start, std::make_pair(end, index));
                break;
            }
            if (cur->first < start && cur->second.first > end) {
                break;  // covered
            }
            // A gap before cur gets its own entry ending where cur starts. Example: with
            // [0x20,0x30) stored, merging [0x10,0x40) adds [0x10,0x20) here, start moves to 0x30,
            // and the next pass reaches the end and adds [0x30,0x40).
            if (cur->first > start) {
                ranges_.emplace_hint(cur, start, std::make_pair(cur->first, index));
            }
            if (cur->second.first >= end) {
                break;  // the rest is covered
            }
            // The walk continues past cur with the part of the range that lies after it.
            start = cur->second.first;
            ++cur;
        }
    }
    // The scan is bounded by the set's first start and last end, so entries outside that span are
    // not visited.
    join_equal_neighbours(first_start, std::prev(set.end())->second);
}

void RangeMap::join_equal_neighbours(addr_t first, addr_t last_end)
{
    // One below first makes upper_bound land on an entry starting at first, so it can join a
    // predecessor that ends there; first 0 stays 0 because nothing lies below it.
    const addr_t below_first = first == 0 ? 0 : first - 1;
    auto entry = ranges_.upper_bound(below_first);
    // The first entry has no predecessor to join with, so the scan starts at its successor.
    if (entry == ranges_.begin() && entry != ranges_.end()) {
        ++entry;
    }
    // An entry starting exactly at last_end is still visited so it can join the range that ends
    // there.
    while (entry != ranges_.end() && entry->first <= last_end) {
        auto previous = std::prev(entry);
        // On an equal index with previous ending where entry starts, previous stretches over entry
        // and entry is erased; the next entry is then compared with the same, now longer,
        // previous, so runs of several entries collapse.
        if (previous->second.second == entry->second.second &&
            previous->second.first == entry->first) {
            previous->second.first = entry->second.first;
            entry = ranges_.erase(entry);
        } else {
            ++entry;
        }
    }
}

namespace {

// Reads one range file record by record; every malformed record ends the run
// with a diagnostic naming the check that failed.
class RangeFileReader {
public:
    // The reader holds references to the path and stream, so it must not outlive them; record_
    // only feeds diagnostics.
    RangeFileReader(const std::string& path, std::ifstream& in) : path_(path), in_(in) {}

    // Skips white space; false at the end of the file.
    bool next_record()
    {
        // std::ws reaches the end on trailing white space, so a file ending in a newline stops
        // without counting an extra record.
        in_ >> std::ws;
        if (in_.eof()) {
            return false;
        }
        ++record_;
        return true;
    }

    engine::addr_t read_hex()
    {
        engine::addr_t value = 0;
        in_ >> std::ws;
        // Unsigned extraction would silently wrap a sign.
        check(in_.peek() != '-' && in_.peek() != '+', "unsigned hexadecimal address");
        // std::hex stays set on the stream, so every later numeric read on it is hexadecimal as
        // well.
        in_ >> std::hex >> value;
        check(!in_.fail(), "hexadecimal address");
        return value;
    }

    void read_separator()
    {
        char sep = '\0';
        // Extracting a char skips white space first, so "a : b" and "a:b" both parse.
        in_ >> sep;
        check(!in_.fail(), "separator");
        check(sep == ':', "sep == ':'");
    }

    std::string read_name()
    {
        std::string word;
        in_ >> word;
        check(!in_.fail(), "name");
        // A word runs to white space, so anything after a colon in it is dropped: "text:extra"
        // gives "text".
        word = word.substr(0, word.find(':'));
        check(!word.empty(), "!name.empty()");
        return word;
    }

    void check(bool condition, const char* what) const
    {
        if (condition) {
            return;
        }
        ErrorLog() << "[ERROR] Malformed record " << record_ << " in range file " << path_
                   << ": check " << what << " failed";
        // In fuzz builds this throws FatalExit out of the reader instead of ending the process.
        fatal_exit(-1);
    }

private:
    const std::string& path_;
    std::ifstream& in_;
    unsigned record_ = 0;
};

}  // namespace

void RangeMap::load_range_map(const std::string& path, std::int32_t shift)
{
    // A negative shift or one above 63 is rejected before it reaches the shift that builds grain.
    if (shift < 0 || shift > 63) {
        ErrorLog() << "[ERROR] Range file " << path << ": address shift " << shift
                   << " is outside 0..63";
        fatal_exit(-1);
    }
    // grain is the rounding unit and mask clears the bits below it; shift 12 gives grain 0x1000
    // and a mask with the low 12 bits clear.
    const addr_t grain = addr_t{1} << shift;
    const addr_t mask = ~(grain - 1);

    std::ifstream in(path);
    if (!in.is_open()) {
        ErrorLog() << "[ERROR] Unable to open range file " << path;
        fatal_exit(-1);
    }
    RangeFileReader reader(path, in);
    while (reader.next_record()) {
        addr_t start = reader.read_hex();
        reader.read_separator();
        addr_t end = reader.read_hex();
        reader.read_separator();
        const std::string name = reader.read_name();
        // Checked on the raw values. With shift 12, 0x1234:0x1234 becomes [0x1000, 0x2000), so
        // only an already aligned zero-length record stays empty and is skipped by merge.
        reader.check(start <= end, "start <= end");

        start &= mask;
        // end is rounded up only when it has bits below the grain; with shift 12, 0x1001 becomes
        // 0x2000 and 0x2000 stays.
        if ((end & mask) < end) {
            // Round up; the last grain of the address space ends at its top.
            const addr_t rounded = (end & mask) + grain;
            // Rounding past the top wraps to 0, which would leave an empty range, so the maximum
            // address becomes the exclusive end instead.
            end = rounded == 0 ? std::numeric_limits<addr_t>::max() : rounded;
        }
        const std::size_t index = add_name(name);
        // Each record is merged on its own, so where records overlap the earlier one keeps the
        // shared addresses.
        merge(RangeSet({start, end}), index);
    }
}

std::ostream& operator<<(std::ostream& out, const RangeMap& map)
{
    out << '{';
    const char* separator = "";
    for (const auto& [start, entry] : map.ranges()) {
        // Each entry prints as start: (end, index) in the stream's current base.
        out << separator << start << ": (" << entry.first << ", " << entry.second << ')';
        separator = ", ";
    }
    return out << '}';
}

}  // namespace sim::utils
