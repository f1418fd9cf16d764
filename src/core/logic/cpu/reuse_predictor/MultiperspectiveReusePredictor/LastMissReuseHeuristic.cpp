/*
 * Reads the last-miss flag of the set given as the feature and picks counter 0 or 1 from it; the
 * base class then applies the pc mix and the modulo.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/LastMissReuseHeuristic.h"

LastMissReuseHeuristic::LastMissReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc,
                                               unsigned long size, const unsigned long* pc_history,
                                               const bool* last_miss)
    : AbstractReuseHeuristic(dead_block_position, xor_pc, ReuseHuristicType::LM, size, pc_history, last_miss)
{
    set_name("lastmiss", {dead_block_position, xor_pc});
}

unsigned long LastMissReuseHeuristic::custom_get_index(unsigned long feature)
{
    // The feature must be a shadow set number inside the shared last-miss array.
    return last_miss_[feature] ? 1 : 0;
}
