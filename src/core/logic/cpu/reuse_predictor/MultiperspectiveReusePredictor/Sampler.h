#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/Predictor.h"

// Trainer of the multiperspective predictor. For a hashed subset of the shadow
// sets it keeps small LRU sets of its own, remembers for every sampled block
// the table indices of its last access, and trains the predictor table when a
// block is used again or ages into a dead-block position.
class Sampler {
public:
    struct SamplerEntry {
        unsigned long position = 0;       // 0 = most recently used
        std::vector<unsigned long> trace;  // table index per heuristic at the last access
    };

    // Masks of the set hash, one per set-index bit (at most 2048 shadow sets).
    static constexpr std::array<uint64_t, 11> le11_ = {0x37f, 0x431, 0x71d, 0x25c, 0x719, 0x4d5,
                                                        0x4b6, 0x2ca, 0x26d, 0x64f, 0x46d};

    // Requires ways > 0 and a predictor of at most 2048 shadow sets.
    Sampler(unsigned long sets, unsigned long ways, Predictor* predictor);
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // The sampler set of a shadow set: one parity bit per set-index bit.
    unsigned long get_sampler_set(unsigned long set) const;
    bool is_sampleable(unsigned long sampler_set) const { return sampler_set < sampler_set_number_; }
    // Records one access to a sampled shadow set and trains the predictor table.
    void update_sampler(unsigned long pc, unsigned long address, bool burst, bool hit, unsigned long set);

    friend std::ostream& operator<<(std::ostream& out, const Sampler& sampler);

private:
    using SamplerSet = std::map<unsigned long, SamplerEntry>;  // access address -> entry

    SamplerSet::iterator insert_entry(unsigned long sampler_set, unsigned long address);

    unsigned long sampler_set_number_;
    unsigned long sampler_way_number_;
    Predictor* predictor_;
    std::vector<SamplerSet> sampler_table_;
};
