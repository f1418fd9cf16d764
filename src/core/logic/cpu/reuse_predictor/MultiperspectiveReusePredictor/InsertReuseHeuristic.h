/*
 * Declares the insertion heuristic, whose only kind-specific step is the raw index; table
 * handling, pc mixing and naming come from AbstractReuseHeuristic.
 */
#pragma once

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

// Tells shadow-cache misses (insertions) apart from hits.
class InsertReuseHeuristic : public AbstractReuseHeuristic {
public:
    InsertReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc, unsigned long size,
                         const unsigned long* pc_history, const bool* last_miss);
    ~InsertReuseHeuristic() override = default;

protected:
    unsigned long custom_get_index(unsigned long feature) override;
};
