#pragma once

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

// Indexes by the current pc (which 0) or by the which-th most recent earlier
// pc of the predictor table's history, shifted right and masked.
class PcReuseHeuristic : public AbstractReuseHeuristic {
public:
    static constexpr unsigned long max_which = 16;  // depth of the pc history

    PcReuseHeuristic(unsigned long shift, unsigned long mask, unsigned long which, unsigned long dead_block_position,
                     unsigned long xor_pc, unsigned long size, const unsigned long* pc_history,
                     const bool* last_miss);
    ~PcReuseHeuristic() override = default;

protected:
    unsigned long custom_get_index(unsigned long feature) override;

private:
    unsigned long shift_;
    unsigned long mask_;
    unsigned long which_;
};
