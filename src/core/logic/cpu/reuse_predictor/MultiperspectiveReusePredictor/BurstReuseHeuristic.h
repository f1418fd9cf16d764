#pragma once

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

// Tells bursts (hits on the most recently used line of a set) apart from other accesses.
class BurstReuseHeuristic : public AbstractReuseHeuristic {
public:
    BurstReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc, unsigned long size,
                        const unsigned long* pc_history, const bool* last_miss);
    ~BurstReuseHeuristic() override = default;

protected:
    unsigned long custom_get_index(unsigned long feature) override;
};
