/*
 * Checks four instruction classes (base, basic, complex, riscv) built from each kind of trace
 * source: static instructions with an address, memory items, lmt records and riscv records.
 * Builder helpers wrap one source for all four classes, so one table row covers every class. The
 * tests compare kind, address, size, latency, the kind queries, text forms and copies against the
 * fixed fields the helpers set.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/instructions/base_instruction.h"
#include "core/instructions/basic_instruction.h"
#include "core/instructions/complex_instruction.h"
#include "core/instructions/riscv_instruction.h"

namespace {

namespace trace = sim::trace;
namespace lmt = sim::trace::lmt;
using sim::cpu::base_instruction_t;
using sim::cpu::basic_instruction_t;
using sim::cpu::complex_instruction_t;
using sim::cpu::riscv_instruction_t;
using instr_ptr = std::unique_ptr<base_instruction_t>;

// Builds a static instruction of the given kind with fixed registers: sources 70, 0 and 200 and
// destination 71. ComplexFromStaticInstruction expects them copied in that order, zero included.
trace::minst_t static_inst(trace::op_t op, std::uint8_t load_size, std::uint8_t store_size,
                           std::uint8_t flags = 0)
{
    trace::minst_t inst;
    inst.op_ = op;
    // Only the low four bits of flags are kept; for example 0x13 becomes 0x3.
    inst.flags_ = flags & 0xF;
    inst.load_size_ = load_size;
    inst.store_size_ = store_size;
    inst.src_regs_[0] = 70;
    inst.src_regs_[1] = 0;
    inst.src_regs_[2] = 200;
    inst.dst_reg_ = 71;
    return inst;
}

trace::mitem_t item(trace::mitem_t::op_t kind, std::uint64_t addr, std::uint16_t size)
{
    trace::mitem_t it;
    it.addr_ = addr;
    it.op_ = kind;
    it.size_ = size;
    it.latency_ = 9;  // not read by the instruction classes
    return it;
}

lmt::instruction_t record(const char* mnemonic, std::set<unsigned long> addresses,
                          unsigned int granted_vl = 16, unsigned int element_width = 4)
{
    // Every record has id 7, pc 0x400, address 0x1000, latency 3, inputs {63, 64, 95, 96} and
    // outputs {1, 66}. The complex classes are expected to keep 64 and 95 as inputs and 66 as
    // output. Granted length 16 times element width 4 gives a contiguous size of 64 bytes.
    return lmt::instruction_t(7, mnemonic, 0x400, 0x1000, std::move(addresses), 3, {63, 64, 95, 96},
                              {1, 66}, granted_vl, element_width);
}

trace::riscv::instruction_t riscv_record(std::uint32_t kind)
{
    trace::riscv::instruction_t rec;
    rec.id_ = 12;
    // Per build_cases, kind 0 reads as LD, 1 as ST, 2 as an indexed LD and 3 as IALU.
    rec.kind_ = kind;
    rec.addr_ = 0x8000;
    rec.size_ = 0x10020;  // keeps its low 16 bits
    return rec;
}

// Builds each class from the same source.
template <typename Source>
std::vector<std::pair<const char*, std::function<instr_ptr()>>> every_class(Source source)
{
    // Each lambda holds its own copy of source, so the builders work after the argument is gone,
    // and every call makes a new object.
    return {
        {"base", [source] { return std::make_unique<base_instruction_t>(source); }},
        {"basic", [source] { return std::make_unique<basic_instruction_t>(source); }},
        {"complex", [source] { return std::make_unique<complex_instruction_t>(source); }},
        {"riscv", [source] { return std::make_unique<riscv_instruction_t>(source); }},
    };
}

// Builds each class from the same static instruction at address 0x80.
constexpr std::uint64_t addr = 0x80;

std::vector<std::pair<const char*, std::function<instr_ptr()>>> every_class_minst(trace::minst_t inst)
{
    // The same as every_class, but passes the static instruction together with addr.
    return {
        {"base", [inst] { return std::make_unique<base_instruction_t>(inst, addr); }},
        {"basic", [inst] { return std::make_unique<basic_instruction_t>(inst, addr); }},
        {"complex", [inst] { return std::make_unique<complex_instruction_t>(inst, addr); }},
        {"riscv", [inst] { return std::make_unique<riscv_instruction_t>(inst, addr); }},
    };
}

// One expected construction: a label for the trace, the builder, and the kind, address, size and
// latency it must produce.
struct build_case_t {
    std::string name;
    std::function<instr_ptr()> build;
    trace::op_t op;
    std::uint64_t addr;
    std::uint16_t size;
    std::uint32_t latency;
};

std::vector<build_case_t> build_cases()
{
    // Default constructors give kind INVALID, address 0, size 0 and latency 1 in every class.
    std::vector<build_case_t> cases = {
        {"base default", [] { return std::make_unique<base_instruction_t>(); }, trace::INVALID, 0, 0, 1},
        {"basic default", [] { return std::make_unique<basic_instruction_t>(); }, trace::INVALID, 0, 0, 1},
        {"complex default", [] { return std::make_unique<complex_instruction_t>(); }, trace::INVALID, 0, 0, 1},
        {"riscv default", [] { return std::make_unique<riscv_instruction_t>(); }, trace::INVALID, 0, 0, 1},
        {"base from kind", [] { return std::make_unique<base_instruction_t>(trace::STL, 0x40, 12); },
         trace::STL, 0x40, 12, 1},
    };
    // Per source: the expected kind, address and size, and the latency of
    // the base class and of the derived classes.
    struct source_t {
        std::string name;
        std::vector<std::pair<const char*, std::function<instr_ptr()>>> builders;
        trace::op_t op;
        std::uint64_t addr;
        std::uint16_t size;
        std::uint32_t derived_latency;
    };
    // Static sources take the load size for LD, the store size for ST and STL, and 0 for LL and
    // non-memory kinds. Items keep their size and map LOAD and STORE to LD and ST, and every other
    // item to OTHER. The derived classes set latency by kind, such as 21 for VDIV and 6 for FMA.
    const source_t sources[] = {
        {"LD static", every_class_minst(static_inst(trace::LD, 8, 2)), trace::LD, 0x80, 8, 1},
        {"ST static", every_class_minst(static_inst(trace::ST, 2, 8)), trace::ST, 0x80, 8, 1},
        {"STL static", every_class_minst(static_inst(trace::STL, 0, 4)), trace::STL, 0x80, 4, 1},
        {"LL static", every_class_minst(static_inst(trace::LL, 8, 8)), trace::LL, 0x80, 0, 1},
        {"VDIV static", every_class_minst(static_inst(trace::VDIV, 8, 8)), trace::VDIV, 0x80, 0, 21},
        {"FMA static", every_class_minst(static_inst(trace::FMA, 0, 0)), trace::FMA, 0x80, 0, 6},
        {"LOAD item", every_class(item(trace::mitem_t::LOAD, 0x100, 64)), trace::LD, 0x100, 64, 1},
        {"STORE item", every_class(item(trace::mitem_t::STORE, 0x100, 2)), trace::ST, 0x100, 2, 1},
        {"NOMEM item", every_class(item(trace::mitem_t::NOMEM, 0x100, 0)), trace::OTHER, 0x100, 0, 1},
        {"SVE_MEM item", every_class(item(trace::mitem_t::SVE_MEM, 0x100, 12)), trace::OTHER, 0x100, 12, 1},
        {"VECTOR item", every_class(item(trace::mitem_t::VECTOR, 0x100, 0)), trace::OTHER, 0x100, 0, 1},
        {"riscv load", every_class(riscv_record(0)), trace::LD, 0x8000, 0x20, 1},
        {"riscv store", every_class(riscv_record(1)), trace::ST, 0x8000, 0x20, 1},
        {"riscv indexed load", every_class(riscv_record(2)), trace::LD, 0x8000, 0x20, 1},
        {"riscv other", every_class(riscv_record(3)), trace::IALU, 0x8000, 0x20, 1},
    };
    for (const source_t& s : sources) {
        for (const auto& [cls, build] : s.builders) {
            // The base class has no latency table, so it reports 1 for every source.
            const std::uint32_t latency = std::string(cls) == "base" ? 1 : s.derived_latency;
            cases.push_back({s.name + " as " + cls, build, s.op, s.addr, s.size, latency});
        }
    }
    return cases;
}

TEST(InstructionTest, ConstructorsByClassAndSource)
{
    for (const build_case_t& c : build_cases()) {
        SCOPED_TRACE(c.name);
        // Stdout is captured around construction, because none of these sources may print.
        testing::internal::CaptureStdout();
        const instr_ptr instr = c.build();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "");
        EXPECT_EQ(static_cast<unsigned>(instr->op_), static_cast<unsigned>(c.op));
        EXPECT_EQ(instr->addr_, c.addr);
        EXPECT_EQ(instr->size_, c.size);
        EXPECT_EQ(instr->get_latency(), c.latency);
        // None of these sources sets a blocking latency, source text, flags, multiple accesses or
        // a cache hint.
        EXPECT_EQ(instr->get_blocking_latency(), 0U);
        EXPECT_EQ(instr->get_source(), "");
        EXPECT_FALSE(instr->is_non_temporal());
        EXPECT_FALSE(instr->is_cache_flush());
        EXPECT_FALSE(instr->is_vfma_load());
        EXPECT_FALSE(instr->has_multiple_accesses());
        EXPECT_FALSE(instr->get_cache_hint());
    }
}

TEST(InstructionTest, ZeroSizedScalarAccessGetsSixteenBytes)
{
    // A zero size for the access's own kind is replaced by 16 bytes and reported on stdout,
    // whatever the other size holds.
    const std::pair<const char*, trace::minst_t> cases[] = {
        {"LDL of size 0", static_inst(trace::LDL, 0, 0)},
        {"LD reads only the load size", static_inst(trace::LD, 0, 5)},
        {"ST reads only the store size", static_inst(trace::ST, 5, 0)},
    };
    for (const auto& [name, inst] : cases) {
        for (const auto& [cls, build] : every_class_minst(inst)) {
            SCOPED_TRACE(std::string(name) + " as " + cls);
            testing::internal::CaptureStdout();
            const instr_ptr instr = build();
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "[DEBUG] Had a zero size memory access.\n");
            EXPECT_EQ(instr->size_, 16U);
        }
    }
}

TEST(InstructionTest, StaticKindWithoutLatencyThrows)
{
    // Kinds the derived classes have no latency for. Their constructors throw std::out_of_range,
    // whose what() here is the one std::map::at gives.
    for (const trace::op_t op : {trace::INVALID, trace::MACROOP, trace::GATHER, trace::STRIDED_ST,
                                 trace::FENCE1, trace::CACHE_HINT}) {
        const trace::minst_t inst = static_inst(op, 8, 8);
        for (const auto& [cls, build] : every_class_minst(inst)) {
            SCOPED_TRACE(std::string(cls) + " of kind " + std::to_string(op));
            if (std::string(cls) == "base") {
                EXPECT_EQ(build()->op_, op);  // the base class has no latency to look up
                continue;
            }
            // ADD_FAILURE is used instead of EXPECT_THROW so the message can be checked in the
            // catch.
            try {
                build();
                ADD_FAILURE() << "built without a latency";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "map::at");
            }
        }
    }
}

// Answers of the kind queries; the order of the columns is that of answers_t.
struct answers_t {
    bool fence, hint, mem, load, store, strided_load, strided_store, gather, scatter, invalid,
        vector;
};

TEST(InstructionTest, QueriesByOperationKind)
{
    const bool T = true, F = false;
    // One row per kind. Fences and cache hints count as memory operations, and a cache hint also
    // counts as a fence. REM_LD and REM_ST count as neither.
    const std::pair<trace::op_t, answers_t> cases[] = {
        {trace::INVALID, {F, F, F, F, F, F, F, F, F, T, F}},
        {trace::MACROOP, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::IALU, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::IMUL, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::IDIV, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::LD, {F, F, T, T, F, F, F, F, F, F, F}},
        {trace::ST, {F, F, T, F, T, F, F, F, F, F, F}},
        {trace::REM_LD, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::REM_ST, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::STRIDED_LD, {F, F, T, T, F, T, F, F, F, F, F}},
        {trace::STRIDED_ST, {F, F, T, F, T, F, T, F, F, F, F}},
        {trace::GATHER, {F, F, T, T, F, F, F, T, F, F, F}},
        {trace::SCATTER, {F, F, T, F, T, F, F, F, T, F, F}},
        {trace::JMP, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::BR, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::IBR, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::LDL, {F, F, T, T, F, F, F, F, F, F, F}},
        {trace::STL, {F, F, T, F, T, F, F, F, F, F, F}},
        {trace::LL, {F, F, T, T, F, F, F, F, F, F, F}},
        {trace::SC, {F, F, T, F, T, F, F, F, F, F, F}},
        {trace::FENCE0, {T, F, T, F, F, F, F, F, F, F, F}},
        {trace::FENCE1, {T, F, T, F, F, F, F, F, F, F, F}},
        {trace::FENCE2, {T, F, T, F, F, F, F, F, F, F, F}},
        {trace::CACHE_HINT, {T, T, T, F, F, F, F, F, F, F, F}},
        {trace::FALU, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::FMUL, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::FDIV, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::FMA, {F, F, F, F, F, F, F, F, F, F, F}},
        {trace::VADD, {F, F, F, F, F, F, F, F, F, F, T}},
        {trace::VMUL, {F, F, F, F, F, F, F, F, F, F, T}},
        {trace::VDIV, {F, F, F, F, F, F, F, F, F, F, T}},
        {trace::VMASK, {F, F, F, F, F, F, F, F, F, F, T}},
        {trace::OTHER, {F, F, F, F, F, F, F, F, F, F, F}},
    };
    for (const auto& [op, a] : cases) {
        // The init-capture is needed because a C++17 lambda cannot capture a structured binding.
        // Only the base object is built from the kind; the others are default-built and then given
        // it, which shows that the queries read op_ when called.
        const std::vector<std::pair<const char*, instr_ptr>> instrs = [op = op] {
            std::vector<std::pair<const char*, instr_ptr>> v;
            v.emplace_back("base", std::make_unique<base_instruction_t>(op, 0, 8));
            v.emplace_back("basic", std::make_unique<basic_instruction_t>());
            v.emplace_back("complex", std::make_unique<complex_instruction_t>());
            v.emplace_back("riscv", std::make_unique<riscv_instruction_t>());
            for (auto& entry : v) {
                entry.second->op_ = op;
            }
            return v;
        }();
        for (const auto& [cls, instr] : instrs) {
            SCOPED_TRACE(std::string(cls) + " of kind " + std::to_string(op));
            EXPECT_EQ(instr->is_memory_fence(), a.fence);
            EXPECT_EQ(instr->is_cache_hint(), a.hint);
            EXPECT_EQ(instr->is_mem(), a.mem);
            EXPECT_EQ(instr->is_load(), a.load);
            EXPECT_EQ(instr->is_store(), a.store);
            EXPECT_EQ(instr->is_strided_load(), a.strided_load);
            EXPECT_EQ(instr->is_strided_store(), a.strided_store);
            EXPECT_EQ(instr->is_gather(), a.gather);
            EXPECT_EQ(instr->is_scatter(), a.scatter);
            EXPECT_EQ(instr->is_invalid(), a.invalid);
            // Only the complex classes recognise vector arithmetic.
            const bool complex = std::string(cls) == "complex" || std::string(cls) == "riscv";
            EXPECT_EQ(instr->is_vector(), complex && a.vector);
        }
    }
}

TEST(InstructionTest, MemoryQueryUsesTheOverriddenQueries)
{
    struct prefetch_t : base_instruction_t {
        // Overriding is_load alone makes is_mem true for IALU, so is_mem must go through the
        // virtual queries.
        bool is_load() const override { return true; }
    };
    prefetch_t instr;
    instr.op_ = trace::IALU;
    EXPECT_TRUE(instr.is_mem());
}

TEST(InstructionTest, TextForms)
{
    complex_instruction_t vadd;
    vadd.op_ = trace::VADD;
    vadd.latency_ = 6;
    vadd.input_regs_ = {64, 65};
    vadd.output_regs_ = {66};
    riscv_instruction_t riscv;
    riscv.op_ = trace::VADD;
    riscv.latency_ = 6;
    riscv.input_regs_ = {64, 65};
    riscv.output_regs_ = {66};
    riscv.trace_line_ = "101:1:102:7";
    basic_instruction_t basic(item(trace::mitem_t::LOAD, 0x1f40, 8));
    // Base text is the kind number, the address in lowercase hex and the size in decimal. basic
    // adds a fourth field, complex adds latency and counted register lists, and riscv appends
    // "source:" and its trace line. The all-ones address and size 65535 show neither field is cut
    // short.
    const std::pair<std::string, std::string> cases[] = {
        {base_instruction_t().to_string(), "0:0:0"},
        {basic_instruction_t().to_string(), "0:0:0:1"},
        {base_instruction_t(trace::LD, 0x1f40, 8).to_string(), "16:1f40:8"},
        {basic.to_string(), "16:1f40:8:1"},
        {base_instruction_t(trace::OTHER, 0xFFFFFFFFFFFFFFFF, 65535).to_string(),
         "255:ffffffffffffffff:65535"},
        {vadd.to_string(), "80:0:0:latency:6:input_regs:2:64:65:output_regs:1:66"},
        {complex_instruction_t().to_string(), "0:0:0:latency:1:input_regs:0:output_regs:0"},
        {riscv.to_string(), "80:0:0:latency:6:input_regs:2:64:65:output_regs:1:66:source:101:1:102:7"},
        {riscv_instruction_t().to_string(), "0:0:0:latency:1:input_regs:0:output_regs:0:source:"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text, expected);
    }
    // The stream operator of the complex class writes nothing.
    std::ostringstream os;
    os << vadd;
    EXPECT_EQ(os.str(), "");
}

TEST(InstructionTest, ComplexFromStaticInstruction)
{
    // FLAG_SVE sets sve_, and the same kind without it leaves sve_ false, as the last check shows.
    // VMUL's latency is 6.
    const complex_instruction_t instr(static_inst(trace::VMUL, 0, 0, trace::minst_t::FLAG_SVE), 0x40);
    EXPECT_EQ(instr.latency_, 6U);
    EXPECT_EQ(instr.input_regs_, (std::vector<std::uint16_t>{70, 0, 200}));
    EXPECT_EQ(instr.output_regs_, (std::vector<std::uint16_t>{71}));
    EXPECT_TRUE(instr.sve_);
    // A static source leaves vector_record_ false, while lmt and riscv records set it.
    EXPECT_FALSE(instr.vector_record_);
    EXPECT_TRUE(instr.temporal_);
    EXPECT_TRUE(instr.is_vector());
    EXPECT_FALSE(complex_instruction_t(static_inst(trace::VMUL, 0, 0), 0).sve_);
}

TEST(InstructionTest, ComplexFromLumetraRecord)
{
    struct case_t {
        const char* name;
        lmt::instruction_t rec;
        trace::op_t op;
        std::uint16_t size;
        std::list<std::uint64_t> addresses;
    };
    // config and none keep their mnemonic but override the opcode, which then decides the kind.
    lmt::instruction_t config = record("vfmul", {});
    config.opcode_ = lmt::VCONFIG;
    lmt::instruction_t none = record("vle", {});
    none.opcode_ = lmt::NONE;
    lmt::instruction_t truncated = record("vle", {}, 0x4001, 16);  // 0x40010 bytes
    // The mnemonic picks the kind. Contiguous, whole-register and address-less accesses get 16 × 4
    // = 64 bytes. Accesses with addresses get the element width, 4, and their addresses in
    // ascending order. The truncated row's 0x40010 keeps only its low 16 bits, 0x10.
    const case_t cases[] = {
        {"contiguous load", record("vle", {}), trace::LD, 64, {}},
        {"indexed load", record("vluxei32", {0x200, 0x100}), trace::GATHER, 4, {0x100, 0x200}},
        {"strided store", record("vsse8", {0x300}), trace::STRIDED_ST, 4, {0x300}},
        {"whole register store", record("vs1r", {}), trace::ST, 64, {}},
        {"indexed store", record("vsxei8", {}), trace::SCATTER, 64, {}},
        {"arithmetic", record("vfmul", {}), trace::VADD, 64, {}},
        {"configuration", config, trace::VADD, 64, {}},
        {"no instruction", none, trace::INVALID, 64, {}},
        {"size keeps its low 16 bits", truncated, trace::LD, 0x10, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const riscv_instruction_t instr(c.rec);
        EXPECT_EQ(static_cast<unsigned>(instr.op_), static_cast<unsigned>(c.op));
        EXPECT_EQ(instr.addr_, 0x1000U);
        EXPECT_EQ(instr.size_, c.size);
        EXPECT_EQ(instr.addresses_, c.addresses);
        // has_multiple_accesses depends only on whether the address list is empty, whatever the
        // kind.
        EXPECT_EQ(instr.has_multiple_accesses(), !c.addresses.empty());
        EXPECT_EQ(instr.input_regs_, (std::vector<std::uint16_t>{64, 95}));
        EXPECT_EQ(instr.output_regs_, (std::vector<std::uint16_t>{66}));
        EXPECT_EQ(instr.get_latency(), 3U);
        EXPECT_EQ(instr.id_, 7U);
        EXPECT_EQ(instr.pc_, 0x400U);
        EXPECT_EQ(instr.cache_hint_, 0U);
        EXPECT_TRUE(instr.vector_record_);
        EXPECT_FALSE(instr.sve_ || instr.vfma_load_ || instr.reserved_flag_ || instr.cache_flush_);
        EXPECT_TRUE(instr.temporal_);
        EXPECT_FALSE(instr.is_vfma_load());
    }
    // The base class keeps the kind it read from the record.
    EXPECT_EQ(base_instruction_t(record("vfmul", {})).op_, trace::IALU);
    EXPECT_EQ(basic_instruction_t(record("vfmul", {})).op_, trace::IALU);
}

TEST(InstructionTest, ComplexFromLumetraRecordFlags)
{
    lmt::instruction_t rec = record("vle", {});
    rec.blocking_latency_ = 5;
    rec.nontemporal_ = true;
    rec.flush_cache_event_ = true;
    rec.instruction_code_ = 9989;  // fused multiply-add with a memory operand
    const complex_instruction_t instr(rec);
    // Each record flag is passed through to its query, and code 9989 makes the instruction a load.
    EXPECT_EQ(instr.get_blocking_latency(), 5U);
    EXPECT_TRUE(instr.is_non_temporal());
    EXPECT_TRUE(instr.is_cache_flush());
    EXPECT_TRUE(instr.is_vfma_load());
    EXPECT_TRUE(instr.is_load());
    EXPECT_EQ(instr.size_, 4U);  // the element width, though the access is contiguous

    complex_instruction_t hinted;
    // Any nonzero cache_hint_ makes get_cache_hint() true.
    hinted.cache_hint_ = 3;
    EXPECT_TRUE(hinted.get_cache_hint());
}

TEST(InstructionTest, RiscvFromLumetraRecord)
{
    lmt::instruction_t rec = record("vle", {0x10});
    rec.line_ = "100:7:101:1024";
    rec.instruction_code_ = 47;
    rec.requested_vl_ = 32;
    const riscv_instruction_t instr(rec);
    // For this class get_source() returns the trace line, while source_ stays empty.
    EXPECT_EQ(instr.get_source(), "100:7:101:1024");
    EXPECT_EQ(instr.trace_line_, "100:7:101:1024");
    EXPECT_EQ(instr.source_, "");
    EXPECT_EQ(instr.instruction_code_, 47U);
    EXPECT_EQ(instr.requested_vl_, 32U);
    EXPECT_EQ(instr.granted_vl_, 16U);
    EXPECT_EQ(instr.element_width_, 4U);
    // The other constructors leave the record fields empty.
    const riscv_instruction_t from_item(item(trace::mitem_t::LOAD, 0, 4));
    EXPECT_EQ(from_item.get_source(), "");
    EXPECT_EQ(from_item.element_width_, 0U);
    // A riscv record marks vector_record_ but sets no instruction code.
    const riscv_instruction_t from_riscv(riscv_record(0));
    EXPECT_EQ(from_riscv.id_, 12U);
    EXPECT_TRUE(from_riscv.vector_record_);
    EXPECT_EQ(from_riscv.instruction_code_, 0U);
}

TEST(InstructionTest, SetVectorLengthCodes)
{
    // Of codes 46 to 49, only 47 and 48 count as set-vector-length, so the neighbours check both
    // bounds.
    for (const auto& [code, expected] : {std::pair{46U, false}, std::pair{47U, true},
                                         std::pair{48U, true}, std::pair{49U, false}}) {
        riscv_instruction_t instr;
        instr.instruction_code_ = code;
        EXPECT_EQ(instr.is_set_vector_length(), expected) << code;
    }
}

TEST(InstructionTest, CopiesDuplicateEveryField)
{
    lmt::instruction_t rec = record("vluxei32", {0x200, 0x100});
    rec.line_ = "line";
    rec.nontemporal_ = true;
    rec.flush_cache_event_ = true;
    rec.instruction_code_ = 9989;
    auto original = std::make_unique<riscv_instruction_t>(rec);
    original->source_ = "src";
    original->sve_ = true;
    original->reserved_flag_ = true;
    // Copied through the riscv copy constructor and held by a base pointer, so the checks below
    // read the copy through its dynamic type.
    const std::unique_ptr<base_instruction_t> copy =
        std::make_unique<riscv_instruction_t>(*original);
    const std::string text = original->to_string();
    original.reset();  // the copy owns its own strings and containers

    const auto& c = static_cast<const riscv_instruction_t&>(*copy);
    EXPECT_EQ(c.to_string(), text);
    EXPECT_EQ(c.source_, "src");
    EXPECT_EQ(c.get_source(), "line");
    EXPECT_EQ(c.addresses_, (std::list<std::uint64_t>{0x100, 0x200}));
    // vfma_load_ and cache_flush_ come from code 9989 and flush_cache_event_; sve_ and
    // reserved_flag_ come from the assignments above. temporal_ is false because the record is
    // non-temporal.
    EXPECT_TRUE(c.vector_record_ && c.sve_ && c.vfma_load_ && c.reserved_flag_ && c.cache_flush_);
    EXPECT_FALSE(c.temporal_);
    EXPECT_EQ(c.instruction_code_, 9989U);

    // A plain base copy keeps the four base fields only.
    const base_instruction_t base(*copy);
    // The text keeps the kind, address 0x1000 and size 4. get_latency() reports 1 as for any base
    // object, and get_source() gives source_, not the trace line the riscv copy returns.
    EXPECT_EQ(base.to_string(), "22:1000:4");
    EXPECT_EQ(base.get_latency(), 1U);
    EXPECT_EQ(base.get_source(), "src");
    EXPECT_FALSE(base.has_multiple_accesses());
}

}  // namespace
