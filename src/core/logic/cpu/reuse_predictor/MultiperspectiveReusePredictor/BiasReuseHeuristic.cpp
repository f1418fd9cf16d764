/*
 * Passes the feature through unchanged as the raw index, so the counter is chosen only by the
 * feature, the optional pc mix and the base class's modulo.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/BiasReuseHeuristic.h"

BiasReuseHeuristic::BiasReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc, unsigned long size,
                                       const unsigned long* pc_history, const bool* last_miss)
    : AbstractReuseHeuristic(dead_block_position, xor_pc, ReuseHuristicType::BIAS, size, pc_history, last_miss)
{
    set_name("bias", {dead_block_position, xor_pc});
}

unsigned long BiasReuseHeuristic::custom_get_index(unsigned long feature)
{
    return feature;
}
