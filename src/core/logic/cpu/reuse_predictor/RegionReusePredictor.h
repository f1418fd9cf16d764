#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "core/logic/cpu/reuse_predictor/ReusePredictor.h"

// Treats every pc as a code region. A pc that touches an address it touched
// before moves its reuse state one step up, a pc that touches a new address
// one step down; its accesses are cached while the state is high.
class RegionReusePredictor : public ReusePredictor {
public:
    enum ReuseState : int32_t { STREAMING = 0, LOW_REUSE = 1, HIGH_REUSE = 2, CACHING = 3 };

    struct RegionReusePredictorEntry {
        std::set<uint64_t> memory_space;  // byte addresses as queried, never removed
        ReuseState state = STREAMING;
    };

    RegionReusePredictor(uint64_t line_size, bool generate_stats);

    // Updates the pc's entry first, then answers from its new state.
    bool is_cacheable(uint64_t pc, uint64_t addr, uint64_t size, bool temporal) override;
    // One line per pc, ascending: its state name.
    void print_predictor_info() override;

    // The steps of the public query. Every step but add_code_region requires
    // the pc to have an entry; add_code_region requires it to have none.
    void add_code_region(uint64_t code_reg_id);
    bool is_in_memory_space(uint64_t code_reg_id, uint64_t addr) const;
    void increase_reusability(uint64_t code_reg_id);
    void increase_memory_space(uint64_t code_reg_id, uint64_t addr);
    bool is_cacheable(uint64_t code_reg_id) const;

private:
    RegionReusePredictorEntry& entry(uint64_t code_reg_id);
    const RegionReusePredictorEntry& entry(uint64_t code_reg_id) const;

    std::map<uint64_t, RegionReusePredictorEntry> region_reuse_predictor_table_;
};
