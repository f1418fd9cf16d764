#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/logic/cpu/reuse_predictor/ReusePredictor.h"

// Caches or bypasses the accesses whose address or pc a profile file lists.
//
// Profile file: one entry per line; everything from the first '#' is a
// comment. "start-end" lists the inclusive range [start, end], a single value
// v lists [v, v + 1]. A text holding "0x" is hexadecimal, any other decimal.
// The first range with a given start wins.
//
// mode 0: addresses listed bypass; 1: pcs listed bypass;
// mode 2: only listed addresses are cached; 3: only listed pcs are cached.
class ProfiledReusePredictor : public ReusePredictor {
public:
    ProfiledReusePredictor(uint64_t line_size, bool generate_stats, std::string profile_file, uint64_t mode);

    bool is_cacheable(uint64_t pc, uint64_t addr, uint64_t size, bool temporal) override;
    void print_predictor_info() override {}

    // Only the range with the greatest start at or below x is consulted.
    bool is_in_input_list(uint64_t x) const;
    uint64_t get_mode() const { return mode; }

private:
    void read_profile(const std::string& profile_file);
    void add_profile_line(const std::string& line);

    std::map<uint64_t, uint64_t> input_list;  // range start -> inclusive range end
    uint64_t mode;
};
