#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace sim::logic::memory::policy::dynamic {

// Counts task ends within a period of limit_ ends; reached_limit_ stays set
// until the owner acts on the end of the period and clears it.
struct Counter {
    Counter(std::uint64_t limit = 0) : limit_(limit) {}

    void increment(std::size_t step);
    void set_limit(std::size_t limit);

    std::uint64_t count_ = 0;
    std::uint64_t limit_ = 0;
    bool reached_limit_ = false;
};

// The cost history of one task type: per probability tried, the newest
// max_records_ costs with their running sum.
class RecordProbability {
public:
    struct ListRecords {
        std::list<std::uint32_t> values_;
        std::uint64_t max_size_ = 0;
        std::uint32_t sum_ = 0;  // wraps modulo 2^32

        // Appends a cost, dropping the oldest one when the history is full.
        void add(std::uint32_t cost);
        // The average cost in unsigned integer division; 0 when empty.
        std::uint32_t average() const;
    };
    using lists_t = std::unordered_map<double, ListRecords>;

    explicit RecordProbability(std::uint64_t max_records) : max_records_(max_records) {}

    void add(double probability, std::uint32_t cost);
    // The smallest average with its probability; ties keep the list met
    // first in the map's iteration order. (0, 0) without lists.
    std::pair<std::uint32_t, double> get_min() const;
    const lists_t& get_lists() const { return lists_; }

private:
    std::uint64_t max_records_;
    lists_t lists_;
};

}  // namespace sim::logic::memory::policy::dynamic
