/*
 * Extends the base instruction with latencies, register lists, per-element addresses and vector
 * flags, and each trace format's constructor fills these differently. Static memory-trace
 * instructions bring their three source registers and one destination register as given. LMT
 * records bring only the registers in the vector range 64 to 95. RISC-V records bring just their
 * id.
 */
#include "core/instructions/complex_instruction.h"

namespace sim::cpu {

namespace {

constexpr std::uint16_t FIRST_VECTOR_REG = 64;
constexpr std::uint16_t LAST_VECTOR_REG = 95;

// The vector registers among regs, in order.
std::vector<std::uint16_t> vector_regs(const std::vector<std::uint16_t>& regs)
{
    std::vector<std::uint16_t> kept;
    for (const std::uint16_t reg : regs) {
        if (reg >= FIRST_VECTOR_REG && reg <= LAST_VECTOR_REG) {
            kept.push_back(reg);
        }
    }
    return kept;
}

constexpr std::uint32_t VFMA_LOAD_CODE = 9989;

void append_regs(std::string& text, const char* label, const std::vector<std::uint16_t>& regs)
{
    text += label;
    text += std::to_string(regs.size());
    for (const std::uint16_t reg : regs) {
        text += ':';
        text += std::to_string(reg);
    }
}

}  // namespace

complex_instruction_t::complex_instruction_t(const trace::minst_t& inst, std::uint64_t addr)
    : base_instruction_t(inst, addr),
      latency_(trace::ins_lat.at(inst.op_)),
      input_regs_{inst.src_regs_[0], inst.src_regs_[1], inst.src_regs_[2]},
      output_regs_{inst.dst_reg_},
      sve_(inst.is_sve())
{
}

// A memory item leaves every added field at its default.
complex_instruction_t::complex_instruction_t(const trace::mitem_t& item) : base_instruction_t(item)
{
}

complex_instruction_t::complex_instruction_t(const trace::lmt::instruction_t& rec)
    : base_instruction_t(rec),
      latency_(rec.latency_),
      blocking_latency_(rec.blocking_latency_),
      input_regs_(vector_regs(rec.src_regs_)),
      output_regs_(vector_regs(rec.dst_regs_)),
      addresses_(rec.addresses_.begin(), rec.addresses_.end()),
      id_(rec.id_),
      pc_(rec.pc_),
      vector_record_(true),
      temporal_(!rec.nontemporal_),
      cache_flush_(rec.flush_cache_event_)
{
    // A vector record that makes no memory access is vector arithmetic.
    if (op_ == trace::IALU) {
        // op_of maps every opcode without a memory access to IALU, so this check catches each such
        // record.
        op_ = trace::VADD;
    }
    if (rec.instruction_code_ == VFMA_LOAD_CODE) {
        // A record with this code is sized as a single element, which replaces the size the base
        // worked out from width and vector length.
        vfma_load_ = true;
        size_ = static_cast<std::uint16_t>(rec.element_width_);
    }
}

complex_instruction_t::complex_instruction_t(const trace::riscv::instruction_t& rec)
    : base_instruction_t(rec), id_(rec.id_), vector_record_(true)
{
}

bool complex_instruction_t::get_cache_hint() const { return cache_hint_ != 0; }

// This is true only when the record listed per-access addresses, and only the LMT constructor
// fills them.
bool complex_instruction_t::has_multiple_accesses() const { return !addresses_.empty(); }

bool complex_instruction_t::is_vector() const
{
    // Only the arithmetic kinds count here, so vector loads and stores return false.
    return op_ == trace::VADD || op_ == trace::VMUL || op_ == trace::VDIV || op_ == trace::VMASK;
}

bool complex_instruction_t::is_non_temporal() const { return !temporal_; }

bool complex_instruction_t::is_cache_flush() const { return cache_flush_; }

bool complex_instruction_t::is_vfma_load() const { return vfma_load_; }

std::uint32_t complex_instruction_t::get_latency() const { return latency_; }

std::uint32_t complex_instruction_t::get_blocking_latency() const { return blocking_latency_; }

std::string complex_instruction_t::to_string() const
{
    std::string text = base_instruction_t::to_string();
    text += ":latency:";
    text += std::to_string(latency_);
    // For example, input registers 64 and 70 append :input_regs:2:64:70, and an empty list appends
    // :input_regs:0.
    append_regs(text, ":input_regs:", input_regs_);
    append_regs(text, ":output_regs:", output_regs_);
    return text;
}

std::ostream& operator<<(std::ostream& os, const complex_instruction_t&) { return os; }

}  // namespace sim::cpu
