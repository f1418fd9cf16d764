#pragma once

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sim::trace::lmt {

// Class of a Lumetra record: the kind of vector access it makes.
enum opcode_enum : std::int32_t {
    NONE = -1,  // no instruction (the default, and every record with pc 0)
    VLE = 0,    // unit-stride load
    VSE = 1,    // unit-stride store
    VLXE = 2,   // indexed load
    VSXE = 3,   // indexed store
    VL1R = 4,   // whole-register load
    VS1R = 5,   // whole-register store
    VLSE = 6,   // strided load
    VSSE = 7,   // strided store
    VLXEI = 8,  // indexed load with index width
    VSXEI = 9,  // indexed store with index width
    VCONFIG = 10,  // the line carries VLEN or ELEN
    OTHER = 11,    // any other mnemonic
};

// Field codes of a trace line. Each is carried by the event type that the
// global map v gives for it; codenames holds their names.
enum code : std::uint32_t {
    ID = 0,
    PROGRAM_COUNTER = 1,
    INSTRUCTION = 2,
    NUM_SCALAR_INSTR_BEFORE = 3,
    NUM_SCALAR_CYCLES_BEFORE = 4,
    ADDRESS = 5,
    GRANTED_VECTOR_LENGTH = 6,
    REQUESTED_VECTOR_LENGTH = 7,
    ADDRESS_VL_FIRST = 8,  // element-address range [8, 9)
    ADDRESS_VL_END = 9,
    RSRC1 = 10,
    RSRC2 = 11,
    RSRC3 = 12,
    RDEST = 13,
    OFFSET_VL_FIRST = 14,  // first element-offset range [14, 15)
    OFFSET_VL_END = 15,
    ELEN = 16,
    VLEN = 17,
    SINGLE_ELEMENT_WIDTH = 18,
    LENGTH_MULTIPLIER = 19,
    ADDRESS_OFFSETS_FIRST = 20,  // second element-offset range [20, 21)
    ADDRESS_OFFSETS_END = 21,
    REG_SRC_OVERWRITTEN = 22,
    REGISTER_SOURCE_1 = 23,
    REGISTER_SOURCE_2 = 24,
    REGISTER_SOURCE_3 = 25,
    REGISTER_DEST = 26,
    NONTEMPORAL = 27,
    FLUSH_CACHE_EVENT = 28,
    REGISTER_SOURCE_1_FIRST = 29,  // source-register ranges [29, 33), [30, 34), [31, 35)
    REGISTER_SOURCE_2_FIRST = 30,
    REGISTER_SOURCE_3_FIRST = 31,
    REGISTER_DEST_FIRST = 32,  // destination-register range [32, 36)
    REGISTER_SOURCE_1_END = 33,
    REGISTER_SOURCE_2_END = 34,
    REGISTER_SOURCE_3_END = 35,
    REGISTER_DEST_END = 36,
    END = 37,
};

// Name of every field code, indexed by code.
inline const std::vector<std::string> codenames = {
    "id",
    "program-counter",
    "Instruction",
    "num-scalar-instr-before",
    "num-scalar-cycles-before",
    "address",
    "granted-vector-length",
    "requested-vector-length",
    "addres-VL-0",
    "addres-VL-2047",
    "RSrc1",
    "RSrc2",
    "RSrc3",
    "RDest",
    "offset-VL-0",
    "offset-VL-2047",
    "ELEN",
    "VLEN",
    "single-element-width",
    "length-multiplier",
    "Address-offsets-0",
    "Address-offsets-2047",
    "Reg_src_overwritten",
    "register-source-1",
    "register-source-2",
    "register-source-3",
    "register-dest",
    "nontemporal",
    "flush_cache_event",
    "register-source-1-1",
    "register-source-2-1",
    "register-source-3-1",
    "register-dest-1",
    "register-source-1-8",
    "register-source-2-8",
    "register-source-3-8",
    "register-dest-8",
    "END",
};

// Event types of the fields every Lumetra trace carries, with their codes.
inline const std::vector<std::pair<std::uint64_t, code>> must_have_keys_ = {
    {47000000, ID},
    {47000001, PROGRAM_COUNTER},
    {47000015, INSTRUCTION},
    {47000003, NUM_SCALAR_INSTR_BEFORE},
    {47000004, NUM_SCALAR_CYCLES_BEFORE},
    {47000005, ADDRESS},
    {47000019, GRANTED_VECTOR_LENGTH},
    {47000020, REQUESTED_VECTOR_LENGTH},
    {48000001, OFFSET_VL_FIRST},
    {48002048, OFFSET_VL_END},
    {47000031, SINGLE_ELEMENT_WIDTH},
    {47000032, LENGTH_MULTIPLIER},
    {47000024, REG_SRC_OVERWRITTEN},
};

// Class of every vector memory mnemonic (cut before its first '.').
inline const std::unordered_map<std::string, opcode_enum> opcodes = {
    {"vle", VLE},       {"vle8", VLE},       {"vle16", VLE},      {"vle32", VLE},
    {"vle64", VLE},     {"vle128", VLE},     {"vle256", VLE},     {"vlw", VLE},
    {"vlwu", VLE},
    {"vse", VSE},       {"vse8", VSE},       {"vse16", VSE},      {"vse32", VSE},
    {"vse64", VSE},     {"vse128", VSE},     {"vse256", VSE},     {"vsw", VSE},
    {"vswu", VSE},
    {"vlxe", VLXE},     {"vsxe", VSXE},      {"vl1r", VL1R},      {"vs1r", VS1R},
    {"vlse", VLSE},     {"vlse8", VLSE},     {"vlse16", VLSE},    {"vlse32", VLSE},
    {"vlse64", VLSE},   {"vlse128", VLSE},   {"vlse256", VLSE},
    {"vsse", VSSE},     {"vsse8", VSSE},     {"vsse16", VSSE},    {"vsse32", VSSE},
    {"vsse64", VSSE},   {"vsse128", VSSE},   {"vsse256", VSSE},
    {"vlxei8", VLXEI},  {"vlxei16", VLXEI},  {"vlxei32", VLXEI},  {"vlxei64", VLXEI},
    {"vluxei8", VLXEI}, {"vluxei16", VLXEI}, {"vluxei32", VLXEI}, {"vluxei64", VLXEI},
    {"vloxei8", VLXEI}, {"vloxei16", VLXEI}, {"vloxei32", VLXEI}, {"vloxei64", VLXEI},
    {"vsxei8", VSXEI},  {"vsxei16", VSXEI},  {"vsxei32", VSXEI},  {"vsxei64", VSXEI},
    {"vsuxei8", VSXEI}, {"vsuxei16", VSXEI}, {"vsuxei32", VSXEI}, {"vsuxei64", VSXEI},
    {"vsoxei8", VSXEI}, {"vsoxei16", VSXEI}, {"vsoxei32", VSXEI}, {"vsoxei64", VSXEI},
};

// Segmented accesses: recognised, but they make no memory request.
inline const std::set<std::string> warning_opcodes = {
    "vlseg", "vsseg", "vlsseg", "vssseg", "vluxseg", "vloxseg", "vsuxseg", "vsoxseg",
};

// Event type of every field code of the trace being read. Filled by the
// trace loader; a code without an entry reads from event type 0.
extern std::unordered_map<std::uint32_t, std::uint64_t> v;

// Mnemonic text of every Instruction value of the trace being read.
extern std::unordered_map<std::uint32_t, std::string> opcode_names;

// One dynamic instruction of a Lumetra trace.
struct instruction_t {
    // Written by the reader from the VLEN and ELEN fields.
    static std::int32_t vector_length;
    static std::int32_t element_length;

    std::uint32_t id_ = 0;
    std::uint64_t pc_ = 0;
    std::string line_;      // the line the record was read from
    std::string mnemonic_;  // cut before its first '.', without a trailing "ff"
    std::uint32_t instruction_code_ = 0;
    std::uint32_t latency_ = 1;
    std::uint32_t blocking_latency_ = 0;
    opcode_enum opcode_ = NONE;
    std::uint32_t num_scalar_instr_before_ = 0;
    std::uint32_t num_scalar_cycles_before_ = 0;
    std::uint64_t address_ = 0;
    std::uint32_t granted_vl_ = 0;
    std::uint32_t requested_vl_ = 0;
    std::uint32_t element_width_ = 8;  // bytes
    std::uint32_t length_multiplier_ = 0;
    bool nontemporal_ = false;
    std::set<std::uint64_t> addresses_;  // element addresses
    std::vector<std::uint16_t> src_regs_;
    std::vector<std::uint16_t> dst_regs_;
    bool flush_cache_event_ = false;

    instruction_t() = default;
    // A record built by hand; the class is the mnemonic's entry in opcodes,
    // else OTHER (the mnemonic is taken as it is).
    instruction_t(unsigned int id, std::string mnemonic, unsigned long pc, unsigned long address,
                  std::set<unsigned long> addresses, unsigned int latency,
                  std::vector<unsigned short> src_regs, std::vector<unsigned short> dst_regs,
                  unsigned int granted_vl, unsigned int element_width);
};

// Reads one trace line into rec, adding to its element addresses and
// registers; read each line into a fresh record. The caller checks the
// stream's state.
std::istream& operator>>(std::istream& is, instruction_t& rec);

}  // namespace sim::trace::lmt
