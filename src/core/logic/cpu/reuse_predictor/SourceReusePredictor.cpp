/*
 * Answers every query from the instruction's temporal hint alone, ignoring pc, address and size;
 * print_predictor_info only prints a fixed message.
 */
#include "core/logic/cpu/reuse_predictor/SourceReusePredictor.h"

#include <iostream>

SourceReusePredictor::SourceReusePredictor(uint64_t line_size, bool generate_stats)
    : ReusePredictor(line_size, generate_stats)
{
}

bool SourceReusePredictor::is_cacheable(uint64_t, uint64_t, uint64_t, bool temporal)
{
    return temporal;
}

void SourceReusePredictor::print_predictor_info()
{
    std::cout << "Source reuse predictor has no static information." << std::endl;
}
