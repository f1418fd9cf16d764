#pragma once

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

// Indexes by a bit field of the access's tag (the address shifted left past the set index).
class AddressReuseHeuristic : public AbstractReuseHeuristic {
public:
    AddressReuseHeuristic(unsigned long shift, unsigned long mask, unsigned long dead_block_position,
                          unsigned long xor_pc, unsigned long size, const unsigned long* pc_history,
                          const bool* last_miss);
    ~AddressReuseHeuristic() override = default;

protected:
    unsigned long custom_get_index(unsigned long feature) override;

private:
    unsigned long shift_;
    unsigned long mask_;
};
