#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace sim::runtime {

// Task-dependence kind of a memory access; the values are bit masks.
enum task_dep_t : std::uint32_t {
    NONE = 0,
    IN = 1,
    OUT = 2,
    INOUT = 4,
    ANY_IN_OUT = 7,
    NON_IN_OUT = 8,
    ANY = 15,
};

inline const std::map<std::string, task_dep_t> string_to_task_dep = {
    {"NONE", NONE},     {"IN", IN},
    {"OUT", OUT},       {"INOUT", INOUT},
    {"ANY_IN_OUT", ANY_IN_OUT}, {"NON_IN_OUT", NON_IN_OUT},
    {"ANY", ANY},
};

inline const std::unordered_map<task_dep_t, std::string> task_dep_to_string = {
    {NONE, "NONE"},     {IN, "IN"},
    {OUT, "OUT"},       {INOUT, "INOUT"},
    {ANY_IN_OUT, "ANY_IN_OUT"}, {NON_IN_OUT, "NON_IN_OUT"},
    {ANY, "ANY"},
};

// Dense index of the four elementary kinds.
inline const std::map<task_dep_t, std::uint64_t> task_dep_to_index = {
    {IN, 0}, {OUT, 1}, {INOUT, 2}, {NON_IN_OUT, 3},
};

}  // namespace sim::runtime
