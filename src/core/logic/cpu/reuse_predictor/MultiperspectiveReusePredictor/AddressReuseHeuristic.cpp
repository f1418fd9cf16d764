/*
 * Builds the tag-field heuristic: the feature is shifted right and masked, and the base class then
 * mixes in the pc and wraps the result into the table.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AddressReuseHeuristic.h"

AddressReuseHeuristic::AddressReuseHeuristic(unsigned long shift, unsigned long mask, unsigned long dead_block_position,
                                             unsigned long xor_pc, unsigned long size, const unsigned long* pc_history,
                                             const bool* last_miss)
    : AbstractReuseHeuristic(dead_block_position, xor_pc, ReuseHuristicType::TAG, size, pc_history, last_miss),
      shift_(shift),
      mask_(mask)
{
    set_name("address", {dead_block_position, shift, mask, xor_pc});
}

unsigned long AddressReuseHeuristic::custom_get_index(unsigned long feature)
{
    // Example: feature 0x1234, shift 4 and mask 0xFF give 0x23. shift_right takes the shift count
    // modulo 64.
    return shift_right(feature, shift_) & mask_;
}
