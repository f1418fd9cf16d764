/*
 * Turns the byte offset within a 64-byte block, which Predictor passes as the feature, into a
 * table index by shifting it by shift_ and masking it with mask_.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/OffsetReuseHeuristic.h"

OffsetReuseHeuristic::OffsetReuseHeuristic(unsigned long shift, unsigned long mask, unsigned long dead_block_position,
                                           unsigned long xor_pc, unsigned long size, const unsigned long* pc_history,
                                           const bool* last_miss)
    : AbstractReuseHeuristic(dead_block_position, xor_pc, ReuseHuristicType::OFF, size, pc_history, last_miss),
      shift_(shift),
      mask_(mask)
{
    // The name lists the dead-block position first, unlike the constructor's argument order.
    set_name("offset", {dead_block_position, shift, mask, xor_pc});
}

unsigned long OffsetReuseHeuristic::custom_get_index(unsigned long feature)
{
    return shift_right(feature, shift_) & mask_;
}
