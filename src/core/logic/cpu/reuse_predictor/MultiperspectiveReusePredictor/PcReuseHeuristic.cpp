/*
 * Turns the current pc, or an earlier pc from Predictor's shared history, into a table index that
 * is shifted by shift_ and masked by mask_.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/PcReuseHeuristic.h"

#include <cassert>

PcReuseHeuristic::PcReuseHeuristic(unsigned long shift, unsigned long mask, unsigned long which,
                                   unsigned long dead_block_position, unsigned long xor_pc, unsigned long size,
                                   const unsigned long* pc_history, const bool* last_miss)
    : AbstractReuseHeuristic(dead_block_position, xor_pc, ReuseHuristicType::PC, size, pc_history, last_miss),
      shift_(shift),
      mask_(mask),
      which_(which)
{
    assert(which_ <= max_which);
    set_name("pc", {dead_block_position, shift, mask, which, xor_pc});
}

unsigned long PcReuseHeuristic::custom_get_index(unsigned long feature)
{
    // which_ 0 takes the feature, which is the current pc; which_ k reads pc_history_[k - 1], so
    // max_which 16 reaches index 15, the oldest entry.
    const unsigned long value = which_ == 0 ? feature : pc_history_[which_ - 1];
    return shift_right(value, shift_) & mask_;
}
