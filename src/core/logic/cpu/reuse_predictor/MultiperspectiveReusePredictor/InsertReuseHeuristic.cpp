/*
 * Uses the feature unchanged as the raw index; the base class mixes in the pc when xor is set and
 * wraps the result into the table.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/InsertReuseHeuristic.h"

InsertReuseHeuristic::InsertReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc, unsigned long size,
                                           const unsigned long* pc_history, const bool* last_miss)
    : AbstractReuseHeuristic(dead_block_position, xor_pc, ReuseHuristicType::INS, size, pc_history, last_miss)
{
    // The printed name lists the dead block position and then the xor setting, for example
    // "insert(1, 0)".
    set_name("insert", {dead_block_position, xor_pc});
}

unsigned long InsertReuseHeuristic::custom_get_index(unsigned long feature)
{
    return feature;
}
