/*
 * Implements the shared base of the predictors: a line-size check and the perfect-cache record of
 * every touched line. update_stats records and scores an access. cached_addr and non_cached_addr
 * then set each line's placement, and they assert that the line is already recorded, so
 * update_stats with create must come first for a new line. Also holds read_hex_or_decimal for
 * profile files.
 */
#include "core/logic/cpu/reuse_predictor/ReusePredictor.h"

#include <bit>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <ios>

#include "core/utils/Log.h"

ReusePredictor::ReusePredictor(uint64_t line_size, bool generate_stats)
    : generate_stats(generate_stats), line_size(line_size), line_mask(~line_size + 1)
{
    if (!std::has_single_bit(line_size)) {
        sim::utils::ErrorLog() << "[ERROR] Reuse predictor line size should be a power of 2 (got "
                               << line_size << ").";
        sim::utils::fatal_exit(-1);
    }
}

void ReusePredictor::update_stats(uint64_t pc, uint64_t addr, uint64_t size, bool create)
{
    if (!generate_stats) {
        return;
    }
    // Each line of the range is scored separately, so an access crossing a line boundary counts
    // one hit or miss per line.
    for_each_line(addr, size, [&](uint64_t line) {
        const auto it = addr_reusability.find(line);
        if (it == addr_reusability.end()) {
            // Without create, an unseen line is neither recorded nor counted.
            if (create) {
                // The first touch of a line is a compulsory miss.
                addr_reusability[line].pc_reuse.emplace(pc, std::pair<uint64_t, uint64_t>{0, 1});
                ++total_perf_cache_miss;
            }
            return;
        }
        // operator[] creates a {0, 0} counter the first time a pc touches a line that another pc
        // recorded.
        auto& [hits, misses] = it->second.pc_reuse[pc];
        // The result follows the line's last placement, not this access: a line currently marked
        // cached scores a hit, a bypassed one a miss.
        if (it->second.cached) {
            ++hits;
            ++total_perf_cache_hit;
        } else {
            ++misses;
            ++total_perf_cache_miss;
        }
    });
}

ReusePredictor::ReusePredictorEntry& ReusePredictor::recorded_line(uint64_t id)
{
    assert(addr_reusability.find(id) != addr_reusability.end());
    return addr_reusability.find(id)->second;
}

void ReusePredictor::cached_addr(uint64_t addr, uint64_t size)
{
    if (!generate_stats) {
        return;
    }
    for_each_line(addr, size, [&](uint64_t line) {
        ReusePredictorEntry& entry = recorded_line(line);
        entry.cached = true;
        // Counts each line once, the first time it is cached, even when it was bypassed before.
        if (entry.state != 1) {
            entry.state = 1;
            ++total_cached_addrs;
        }
    });
}

void ReusePredictor::non_cached_addr(uint64_t addr, uint64_t size)
{
    if (!generate_stats) {
        return;
    }
    for_each_line(addr, size, [&](uint64_t line) {
        ReusePredictorEntry& entry = recorded_line(line);
        entry.cached = false;
        // Only an undecided line moves to 0; a line cached earlier keeps state 1 while its cached
        // flag goes false.
        if (entry.state == -1) {
            entry.state = 0;
        }
    });
}

bool ReusePredictor::has_been_bypassed(uint64_t addr) const
{
    const auto it = addr_reusability.find(addr);
    // A line never recorded counts as not bypassed.
    return it != addr_reusability.end() && !it->second.cached;
}

const ReusePredictor::ReusePredictorEntry* ReusePredictor::get_line_record(uint64_t line_address) const
{
    const auto it = addr_reusability.find(line_address);
    return it == addr_reusability.end() ? nullptr : &it->second;
}

void ReusePredictor::print_predictor_stats() const
{
    if (!generate_stats) {
        return;
    }
    // trunc replaces the output of any earlier call; a file that cannot be opened means nothing is
    // written.
    std::ofstream out("reusability_stats.csv", std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        return;
    }
    // One line per recorded line: address, number of pcs, then per pc its
    // hits and misses; every field is followed by ", ".
    for (const auto& [line, entry] : addr_reusability) {
        out << "0x" << std::hex << line << ", " << std::dec << entry.pc_reuse.size() << ", ";
        for (const auto& [pc, reuse] : entry.pc_reuse) {
            out << "0x" << std::hex << pc << ", " << std::dec << reuse.first << ", " << reuse.second << ", ";
        }
        out << std::endl;
    }
}

uint64_t read_hex_or_decimal(const std::string& text)
{
    // strtoull in base 16 accepts the "0x" prefix itself, so "0x1f" reads as 31, while "31" reads
    // in base 10 as 31.
    const int base = text.find("0x") != std::string::npos ? 16 : 10;
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    // The files hold digits only: a sign is no digit, so reading stops at it
    // (strtoull would take it and negate the number).
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
        return 0;
    }
    return std::strtoull(text.c_str() + start, nullptr, base);
}
