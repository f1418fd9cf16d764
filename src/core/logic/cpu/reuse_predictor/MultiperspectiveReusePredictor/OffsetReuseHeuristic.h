#pragma once

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

// Indexes by a bit field of the access's offset within its 64-byte block.
class OffsetReuseHeuristic : public AbstractReuseHeuristic {
public:
    OffsetReuseHeuristic(unsigned long shift, unsigned long mask, unsigned long dead_block_position,
                         unsigned long xor_pc, unsigned long size, const unsigned long* pc_history,
                         const bool* last_miss);
    ~OffsetReuseHeuristic() override = default;

protected:
    unsigned long custom_get_index(unsigned long feature) override;

private:
    unsigned long shift_;
    unsigned long mask_;
};
