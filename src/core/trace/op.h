#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim::trace {

// Operation kind of an instruction, one byte. The high hexadecimal digit
// groups the kinds: integer, memory, control, synchronisation, floating
// point and vector arithmetic; OTHER stands alone.
enum op_t : std::uint8_t {
    INVALID = 0x00,
    MACROOP = 0x01,
    IALU = 0x02,
    IMUL = 0x03,
    IDIV = 0x04,

    LD = 0x10,
    ST = 0x11,
    REM_LD = 0x12,
    REM_ST = 0x13,
    STRIDED_LD = 0x14,
    STRIDED_ST = 0x15,
    GATHER = 0x16,
    SCATTER = 0x17,

    JMP = 0x20,
    BR = 0x21,
    IBR = 0x22,

    LDL = 0x30,
    STL = 0x31,
    LL = 0x32,
    SC = 0x33,
    FENCE0 = 0x34,
    FENCE1 = 0x35,
    FENCE2 = 0x36,
    CACHE_HINT = 0x37,

    FALU = 0x40,
    FMUL = 0x41,
    FDIV = 0x42,
    FMA = 0x43,

    VADD = 0x50,
    VMUL = 0x51,
    VDIV = 0x52,
    VMASK = 0x53,

    OTHER = 0xFF,
};

// Execution latency of an operation kind, in cycles.
using complexity_t = std::uint8_t;

// Display name of every named kind (the strided, indexed, fence and hint
// kinds have none).
inline const std::map<op_t, std::string> opname = {
    {INVALID, "INVALID"}, {MACROOP, "MACROOP"}, {IALU, "IALU"},
    {IMUL, "IMUL"},       {IDIV, "IDIV"},       {LD, "LD"},
    {ST, "ST"},           {REM_LD, "REM_LD"},   {REM_ST, "REM_ST"},
    {JMP, "JMP"},         {BR, "BR"},           {IBR, "IBR"},
    {LDL, "LDL"},         {STL, "STL"},         {LL, "LL"},
    {SC, "SC"},           {FALU, "FALU"},       {FMUL, "FMUL"},
    {FDIV, "FDIV"},       {FMA, "FMA"},         {VADD, "VADD"},
    {VMUL, "VMUL"},       {VDIV, "VDIV"},       {VMASK, "VMASK"},
    {OTHER, "OTHER"},
};

// Execution latency of every kind that can be executed. Kinds without a row
// (INVALID, MACROOP, the strided and indexed kinds, fences and the cache
// hint) make ins_lat.at() throw std::out_of_range.
inline const std::map<op_t, complexity_t> ins_lat = {
    {IALU, 1}, {IMUL, 1}, {IDIV, 1},  {LD, 1},    {ST, 1},   {REM_LD, 1},
    {REM_ST, 1}, {JMP, 1}, {BR, 1},   {IBR, 1},   {LDL, 1},  {STL, 1},
    {LL, 1},   {SC, 1},   {FALU, 1},  {FMUL, 6},  {FDIV, 6}, {FMA, 6},
    {VADD, 6}, {VMUL, 6}, {VDIV, 21}, {VMASK, 4}, {OTHER, 1},
};

}  // namespace sim::trace
