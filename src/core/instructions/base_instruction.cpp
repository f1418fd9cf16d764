/*
 * Builds the simulator's instruction record from each kind of trace entry and answers queries
 * about it from its operation kind alone. Each constructor maps the entry's operation to a
 * trace::op_t and works out the access size with the helpers below. The query methods then compare
 * op_ against fixed sets of kinds, and derived classes override the ones that need more than the
 * kind.
 */
#include "core/instructions/base_instruction.h"

#include <charconv>
#include <iostream>

namespace sim::cpu {

namespace {

// Only scalar loads and stores (LD, LDL, ST, STL) get a size here; every other kind gets 0. A load
// or store with a recorded size of zero is reported and widened to 16 bytes.
std::uint16_t size_of(const trace::minst_t& inst)
{
    std::uint16_t size = 0;
    switch (inst.op_) {
    case trace::LD:
    case trace::LDL: size = inst.load_size_; break;
    case trace::ST:
    case trace::STL: size = inst.store_size_; break;
    default: return 0;  // not a sized scalar access
    }
    if (size == 0) {
        std::cout << "[DEBUG] Had a zero size memory access." << std::endl;
        size = 16;
    }
    return size;
}

// Memory items carry only a load or a store; anything else becomes OTHER.
trace::op_t op_of(trace::mitem_t::op_t kind)
{
    switch (kind) {
    case trace::mitem_t::LOAD: return trace::LD;
    case trace::mitem_t::STORE: return trace::ST;
    default: return trace::OTHER;
    }
}

// Unit-stride and whole-register vector accesses become plain LD or ST. Strided and indexed
// accesses keep their own kinds, NONE becomes INVALID, and every other opcode counts as integer
// arithmetic (IALU).
trace::op_t op_of(trace::lmt::opcode_enum opcode)
{
    switch (opcode) {
    case trace::lmt::NONE: return trace::INVALID;
    case trace::lmt::VLE:
    case trace::lmt::VL1R: return trace::LD;
    case trace::lmt::VSE:
    case trace::lmt::VS1R: return trace::ST;
    case trace::lmt::VLSE: return trace::STRIDED_LD;
    case trace::lmt::VSSE: return trace::STRIDED_ST;
    case trace::lmt::VLXE:
    case trace::lmt::VLXEI: return trace::GATHER;
    case trace::lmt::VSXE:
    case trace::lmt::VSXEI: return trace::SCATTER;
    default: return trace::IALU;
    }
}

// An indexed or strided access moves one element at each address; a
// contiguous one moves the whole granted vector.
std::uint16_t size_of(const trace::lmt::instruction_t& rec)
{
    // For example, a contiguous access of width 4 with 8 granted elements is 32 bytes; the same
    // record with an address list is 4 bytes.
    const std::uint32_t bytes =
        rec.addresses_.empty() ? rec.element_width_ * rec.granted_vl_ : rec.element_width_;
    return static_cast<std::uint16_t>(bytes);
}

// Kinds 0 and 2 both become LD, kind 1 becomes ST, and every other kind becomes IALU.
trace::op_t op_of_riscv_kind(std::uint32_t kind)
{
    switch (kind) {
    case 0:
    case 2: return trace::LD;
    case 1: return trace::ST;
    default: return trace::IALU;
    }
}

}  // namespace

base_instruction_t::base_instruction_t(trace::op_t op, std::uint64_t addr, std::uint16_t size)
    : op_(op), addr_(addr), size_(size)
{
}

base_instruction_t::base_instruction_t(const trace::minst_t& inst, std::uint64_t addr)
    : op_(inst.op_), addr_(addr), size_(size_of(inst))
{
}

base_instruction_t::base_instruction_t(const trace::mitem_t& item)
    : op_(op_of(item.op_)), addr_(item.addr_), size_(item.size_)
{
}

base_instruction_t::base_instruction_t(const trace::lmt::instruction_t& rec)
    : op_(op_of(rec.opcode_)), addr_(rec.address_), size_(size_of(rec))
{
}

base_instruction_t::base_instruction_t(const trace::riscv::instruction_t& rec)
    : op_(op_of_riscv_kind(rec.kind_)), addr_(rec.addr_), size_(static_cast<std::uint16_t>(rec.size_))
{
}

// A cache hint counts as a fence, so is_mem() is also true for it.
bool base_instruction_t::is_memory_fence() const
{
    return op_ == trace::FENCE0 || op_ == trace::FENCE1 || op_ == trace::FENCE2 ||
           op_ == trace::CACHE_HINT;
}

bool base_instruction_t::is_cache_hint() const { return op_ == trace::CACHE_HINT; }

bool base_instruction_t::get_cache_hint() const { return false; }

bool base_instruction_t::is_mem() const { return is_load() || is_store() || is_memory_fence(); }

bool base_instruction_t::is_load() const
{
    // LL and SC are grouped with the loads and stores, so they also count for is_mem().
    return op_ == trace::LD || op_ == trace::STRIDED_LD || op_ == trace::GATHER ||
           op_ == trace::LDL || op_ == trace::LL;
}

bool base_instruction_t::is_store() const
{
    return op_ == trace::ST || op_ == trace::STRIDED_ST || op_ == trace::SCATTER ||
           op_ == trace::STL || op_ == trace::SC;
}

bool base_instruction_t::is_strided_load() const { return op_ == trace::STRIDED_LD; }

bool base_instruction_t::is_strided_store() const { return op_ == trace::STRIDED_ST; }

bool base_instruction_t::is_gather() const { return op_ == trace::GATHER; }

bool base_instruction_t::is_scatter() const { return op_ == trace::SCATTER; }

bool base_instruction_t::has_multiple_accesses() const { return false; }

bool base_instruction_t::is_vector() const { return false; }

bool base_instruction_t::is_invalid() const { return op_ == trace::INVALID; }

bool base_instruction_t::is_non_temporal() const { return false; }

bool base_instruction_t::is_cache_flush() const { return false; }

bool base_instruction_t::is_vfma_load() const { return false; }

std::uint32_t base_instruction_t::get_latency() const { return 1; }

std::uint32_t base_instruction_t::get_blocking_latency() const { return 0; }

const std::string& base_instruction_t::get_source() const { return source_; }

std::string base_instruction_t::to_string() const
{
    char hex[16];  // 16 hexadecimal digits hold any address
    // to_chars writes lowercase digits with no prefix or padding; for example, op 3, address 0x1f
    // and size 8 give 3:1f:8.
    char* const end = std::to_chars(std::begin(hex), std::end(hex), addr_, 16).ptr;
    return std::to_string(static_cast<unsigned>(op_)) + ':' + std::string(hex, end) + ':' +
           std::to_string(size_);
}

}  // namespace sim::cpu
