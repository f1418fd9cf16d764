#pragma once

#include <cstdint>

#include "core/logic/cpu/reuse_predictor/ReusePredictor.h"

// Caches every access (filter off) or none (filter on).
class StaticReusePredictor : public ReusePredictor {
public:
    StaticReusePredictor(uint64_t line_size, bool generate_stats, bool filter);

    bool is_cacheable(uint64_t pc, uint64_t addr, uint64_t size, bool temporal) override;
    void print_predictor_info() override {}

private:
    bool filter;
};
