/*
 * Loads a profile of address or pc ranges into an ordered map keyed by range start, then answers
 * each query by looking the address or pc up in that map. The mode fixed at construction decides
 * which value is looked up and whether a listed value is cached or bypassed. The file is read
 * once, in the constructor; after that the map is only read.
 */
#include "core/logic/cpu/reuse_predictor/ProfiledReusePredictor.h"

#include <cassert>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "core/utils/Log.h"

ProfiledReusePredictor::ProfiledReusePredictor(uint64_t line_size, bool generate_stats, std::string profile_file,
                                               uint64_t mode)
    : ReusePredictor(line_size, generate_stats), mode(mode)
{
    read_profile(profile_file);
}

void ProfiledReusePredictor::read_profile(const std::string& profile_file)
{
    // Without a usable file the list stays empty: modes 0 and 1 then cache
    // every access, modes 2 and 3 none.
    if (profile_file.empty()) {
        sim::utils::InfoLog() << "[WARNING] No ReusePredictor file given, the profile list stays empty";
        return;
    }
    std::ifstream in(profile_file);
    if (!in.is_open()) {
        sim::utils::InfoLog() << "[WARNING] Cannot open ReusePredictor file " << profile_file;
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        add_profile_line(line);
    }
}

void ProfiledReusePredictor::add_profile_line(const std::string& raw)
{
    // When there is no '#', find returns npos and substr keeps the whole line; a line that starts
    // with '#' becomes empty and is skipped.
    const std::string line = raw.substr(0, raw.find('#'));
    if (line.empty()) {
        return;
    }
    const auto dash = line.find('-');
    if (dash != std::string::npos) {
        input_list.emplace(read_hex_or_decimal(line.substr(0, dash)), read_hex_or_decimal(line.substr(dash + 1)));
        return;
    }
    // A single value v lists v and v + 1 (v alone at the top of the range).
    const uint64_t v = read_hex_or_decimal(line);
    input_list.emplace(v, v == std::numeric_limits<uint64_t>::max() ? v : v + 1);
}

bool ProfiledReusePredictor::is_in_input_list(uint64_t x) const
{
    // upper_bound finds the first range starting above x, so the entry just before it has the
    // greatest start at or below x. Example: with ranges [16, 31] and [64, 64], x = 40 steps back
    // to start 16, and 40 > 31 gives false.
    auto it = input_list.upper_bound(x);
    if (it == input_list.begin()) {
        return false;
    }
    --it;
    return x <= it->second;
}

bool ProfiledReusePredictor::is_cacheable(uint64_t pc, uint64_t addr, uint64_t, bool)
{
    // Any other mode fails the assertion, or bypasses the access when assertions are compiled out.
    switch (mode) {
    case 0:
        return !is_in_input_list(addr);
    case 1:
        return !is_in_input_list(pc);
    case 2:
        return is_in_input_list(addr);
    case 3:
        return is_in_input_list(pc);
    default:
        assert(0);
        return false;
    }
}
