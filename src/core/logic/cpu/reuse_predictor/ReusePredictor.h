#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>

// Base of every cache-bypass predictor. A predictor answers, for one piece of
// an access that lies within a single cache line, whether the piece is cached
// (true) or bypasses the caches (false).
//
// When built with generate_stats it also keeps the reusability statistics of
// a perfect cache: every line ever touched, whether the line currently counts
// as cached, and per instruction address (pc) the hits and misses that pc
// would have seen. print_predictor_stats writes them to "reusability_stats.csv".
class ReusePredictor {
public:
    // Reusability record of one line.
    struct ReusePredictorEntry {
        bool cached = true;  // held by the perfect cache
        // First placement decision applied to the line: -1 undecided,
        // 0 bypassed before it was ever cached, 1 cached at least once.
        int32_t state = -1;
        std::map<uint64_t, std::pair<uint64_t, uint64_t>> pc_reuse;  // pc -> {hits, misses}
    };

    virtual ~ReusePredictor() = default;
    ReusePredictor(const ReusePredictor&) = delete;
    ReusePredictor& operator=(const ReusePredictor&) = delete;

    // addr is the byte address of the piece's first byte, size its length,
    // temporal the instruction's temporal hint.
    virtual bool is_cacheable(uint64_t pc, uint64_t addr, uint64_t size, bool temporal) = 0;
    // Prints the kind's description on standard output.
    virtual void print_predictor_info() = 0;

    // Perfect-cache bookkeeping of one access; create records lines not seen yet.
    void update_stats(uint64_t pc, uint64_t addr, uint64_t size, bool create);
    // Applies a placement decision to the recorded lines of a range.
    void cached_addr(uint64_t addr, uint64_t size);
    void non_cached_addr(uint64_t addr, uint64_t size);
    // addr is taken as a line address as it stands (it is not masked).
    bool has_been_bypassed(uint64_t addr) const;

    uint64_t get_total_perf_cache_hit() const { return total_perf_cache_hit; }
    uint64_t get_total_perf_cache_miss() const { return total_perf_cache_miss; }
    uint64_t get_total_number_of_addresses() const { return addr_reusability.size(); }
    uint64_t get_total_cached_addrs() const { return total_cached_addrs; }
    uint64_t get_line_size() const { return line_size; }
    bool get_generate_stats() const { return generate_stats; }
    // The record of a line address, or null when the line was never recorded.
    const ReusePredictorEntry* get_line_record(uint64_t line_address) const;

    // Writes "reusability_stats.csv" in the working directory.
    void print_predictor_stats() const;

protected:
    // A line size of 0 or one that is not a power of two ends the program.
    ReusePredictor(uint64_t line_size, bool generate_stats);

private:
    // Calls visit(line address) for every line of [addr, addr + size) in
    // ascending order. A size of 0 visits no line; a range running past the
    // top of the address space stops at its last line.
    template <typename Visit>
    void for_each_line(uint64_t addr, uint64_t size, Visit&& visit) const
    {
        if (size == 0) {
            return;
        }
        const uint64_t last_byte = addr + std::min(size - 1, std::numeric_limits<uint64_t>::max() - addr);
        const uint64_t first = addr & line_mask;
        const uint64_t count = ((last_byte & line_mask) - first) / line_size + 1;
        uint64_t line = first;
        for (uint64_t i = 0; i < count; ++i, line += line_size) {
            visit(line);
        }
    }

    ReusePredictorEntry& recorded_line(uint64_t id);

    std::map<uint64_t, ReusePredictorEntry> addr_reusability;
    uint64_t total_perf_cache_hit = 0;
    uint64_t total_perf_cache_miss = 0;
    uint64_t total_cached_addrs = 0;
    bool generate_stats;
    uint64_t line_size;
    uint64_t line_mask;
};

// An address or PC of a profile or filter file: hexadecimal when the text
// holds "0x", decimal otherwise; leading blanks are skipped, text without
// digits (a sign included) reads as 0 and a number too large for 64 bits as
// the largest 64-bit value.
uint64_t read_hex_or_decimal(const std::string& text);
