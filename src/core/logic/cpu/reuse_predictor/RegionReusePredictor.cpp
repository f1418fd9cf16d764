/*
 * Keeps, per pc, a four-step saturating reuse state and the set of exact addresses that pc has
 * touched. Each query creates the pc's entry on first sight, then either moves the state up
 * (address seen before) or records the address and moves the state down. Only after that update
 * does it answer, so the access being asked about already counts toward its own answer.
 */
#include "core/logic/cpu/reuse_predictor/RegionReusePredictor.h"

#include <cassert>
#include <iostream>

namespace {

const char* state_name(RegionReusePredictor::ReuseState state)
{
    switch (state) {
    case RegionReusePredictor::STREAMING:
        return "STREAMING";
    case RegionReusePredictor::LOW_REUSE:
        return "LOW_REUSE";
    case RegionReusePredictor::HIGH_REUSE:
        return "HIGH_REUSE";
    case RegionReusePredictor::CACHING:
        return "CACHING";
    }
    // Reached only for a value outside the four named states.
    return "";
}

}  // namespace

RegionReusePredictor::RegionReusePredictor(uint64_t line_size, bool generate_stats)
    : ReusePredictor(line_size, generate_stats)
{
    std::cout << "Using region reuse predictor. Bypassing according to an heuristic." << std::endl;
}

bool RegionReusePredictor::is_cacheable(uint64_t pc, uint64_t addr, uint64_t, bool)
{
    // A new pc starts at STREAMING with an empty address set, so its first access is always a new
    // address and is bypassed.
    if (region_reuse_predictor_table_.find(pc) == region_reuse_predictor_table_.end()) {
        add_code_region(pc);
    }
    // Example: a pc touching A three times is bypassed at STREAMING, then bypassed at LOW_REUSE,
    // then cached at HIGH_REUSE; one new address afterwards drops it back to LOW_REUSE.
    if (is_in_memory_space(pc, addr)) {
        increase_reusability(pc);
    } else {
        increase_memory_space(pc, addr);
    }
    return is_cacheable(pc);
}

void RegionReusePredictor::print_predictor_info()
{
    for (const auto& [pc, region] : region_reuse_predictor_table_) {
        std::cout << "region_reuse_predictor_table_[0x" << std::hex << pc << std::dec
                  << "] : " << state_name(region.state) << std::endl;
    }
}

void RegionReusePredictor::add_code_region(uint64_t code_reg_id)
{
    assert(region_reuse_predictor_table_.find(code_reg_id) == region_reuse_predictor_table_.end());
    region_reuse_predictor_table_.emplace(code_reg_id, RegionReusePredictorEntry{});
}

RegionReusePredictor::RegionReusePredictorEntry& RegionReusePredictor::entry(uint64_t code_reg_id)
{
    assert(region_reuse_predictor_table_.find(code_reg_id) != region_reuse_predictor_table_.end());
    return region_reuse_predictor_table_.find(code_reg_id)->second;
}

const RegionReusePredictor::RegionReusePredictorEntry& RegionReusePredictor::entry(uint64_t code_reg_id) const
{
    assert(region_reuse_predictor_table_.find(code_reg_id) != region_reuse_predictor_table_.end());
    return region_reuse_predictor_table_.find(code_reg_id)->second;
}

bool RegionReusePredictor::is_in_memory_space(uint64_t code_reg_id, uint64_t addr) const
{
    return entry(code_reg_id).memory_space.count(addr) != 0;
}

void RegionReusePredictor::increase_reusability(uint64_t code_reg_id)
{
    RegionReusePredictorEntry& region = entry(code_reg_id);
    // Saturates at CACHING; the casts rely on the enum values being consecutive from 0 to 3.
    if (region.state != CACHING) {
        region.state = static_cast<ReuseState>(region.state + 1);
    }
}

void RegionReusePredictor::increase_memory_space(uint64_t code_reg_id, uint64_t addr)
{
    RegionReusePredictorEntry& region = entry(code_reg_id);
    region.memory_space.insert(addr);
    // Saturates at STREAMING. Addresses are compared exactly as given, so two bytes of one line
    // count as different addresses.
    if (region.state != STREAMING) {
        region.state = static_cast<ReuseState>(region.state - 1);
    }
}

bool RegionReusePredictor::is_cacheable(uint64_t code_reg_id) const
{
    const ReuseState state = entry(code_reg_id).state;
    return state == HIGH_REUSE || state == CACHING;
}
