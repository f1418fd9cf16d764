#pragma once

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

// One counter for every access (or one per pc when mixed with the pc).
class BiasReuseHeuristic : public AbstractReuseHeuristic {
public:
    BiasReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc, unsigned long size,
                       const unsigned long* pc_history, const bool* last_miss);
    ~BiasReuseHeuristic() override = default;

protected:
    unsigned long custom_get_index(unsigned long feature) override;
};
