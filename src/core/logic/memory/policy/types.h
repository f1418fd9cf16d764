#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim::logic::memory::policy {

// Policy kinds with a table name. Random, SRRIP and TDAKE have none, and the
// factory goes by its own names rather than these tables.
enum class type_t : std::uint32_t {
    INVALID = 0,
    LRU = 1,
    NRU = 2,
    TREE_PLRU = 3,
    LAST = 4,
};

inline const std::unordered_map<std::string, type_t> string_to_policy_type = {
    {"INVALID", type_t::INVALID}, {"LRU", type_t::LRU}, {"NRU", type_t::NRU}, {"TREE_PLRU", type_t::TREE_PLRU},
};

inline const std::vector<std::string> policy_type_to_string = {"INVALID", "LRU", "NRU", "TREE_PLRU"};

// SRRIP insertion policies: the re-reference value a new line gets.
enum insert_policy_t : std::uint8_t {
    DISTANT = 0,
    LONG = 1,
    IMMEDIATE = 2,
    BIMODAL = 3,
};

inline const std::unordered_map<std::string, insert_policy_t> string_to_ip = {
    {"DISTANT", DISTANT}, {"LONG", LONG}, {"IMMEDIATE", IMMEDIATE}, {"BIMODAL", BIMODAL},
    {"D", DISTANT},       {"L", LONG},    {"I", IMMEDIATE},         {"B", BIMODAL},
};

// SRRIP hit promotion: straight to immediate, or one step per hit.
enum hit_promotion_policy_t : std::uint8_t {
    HIT_PRIORITY = 0,
    FREQUENCY_PRIORITY = 1,
};

inline const std::unordered_map<std::string, hit_promotion_policy_t> string_to_hpp = {
    {"HIT_PRIORITY", HIT_PRIORITY}, {"FREQUENCY_PRIORITY", FREQUENCY_PRIORITY},
};

std::string type_t_to_string(type_t type);
// The kind of a table name; a name the table lacks throws std::out_of_range.
type_t string_to_type_t(const std::string& name);

}  // namespace sim::logic::memory::policy
