#pragma once

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

// Indexes by whether the previous predicted access to the same shadow set missed.
class LastMissReuseHeuristic : public AbstractReuseHeuristic {
public:
    LastMissReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc, unsigned long size,
                           const unsigned long* pc_history, const bool* last_miss);
    ~LastMissReuseHeuristic() override = default;

protected:
    unsigned long custom_get_index(unsigned long feature) override;
};
