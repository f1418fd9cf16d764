#pragma once

#include <cstdint>

#include "core/logic/cpu/reuse_predictor/ReusePredictor.h"

// Follows the instruction's own temporal hint: temporal accesses are cached.
class SourceReusePredictor : public ReusePredictor {
public:
    SourceReusePredictor(uint64_t line_size, bool generate_stats);

    bool is_cacheable(uint64_t pc, uint64_t addr, uint64_t size, bool temporal) override;
    void print_predictor_info() override;
};
