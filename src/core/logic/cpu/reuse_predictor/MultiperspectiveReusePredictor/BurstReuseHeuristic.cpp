/*
 * Uses the feature itself as the raw index. With xor off and a table of at least two counters, a
 * feature of 0 or 1 selects counter 0 or 1.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/BurstReuseHeuristic.h"

BurstReuseHeuristic::BurstReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc, unsigned long size,
                                         const unsigned long* pc_history, const bool* last_miss)
    : AbstractReuseHeuristic(dead_block_position, xor_pc, ReuseHuristicType::BURST, size, pc_history, last_miss)
{
    set_name("burst", {dead_block_position, xor_pc});
}

unsigned long BurstReuseHeuristic::custom_get_index(unsigned long feature)
{
    return feature;
}
