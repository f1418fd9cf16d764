/*
 * Builds RISC-V instructions on the complex-instruction constructors. Only the lmt record also
 * fills the trace line and the vector-length fields; the other sources leave them at their
 * defaults. to_string appends the trace line to the base text.
 */
#include "core/instructions/riscv_instruction.h"

namespace sim::cpu {

namespace {

// The two instruction codes that is_set_vector_length accepts, compared with instruction_code_.
constexpr std::uint32_t VSETVL_CODE = 47;
constexpr std::uint32_t VSETVLI_CODE = 48;

}  // namespace

riscv_instruction_t::riscv_instruction_t(const trace::minst_t& inst, std::uint64_t addr)
    : complex_instruction_t(inst, addr)
{
}

riscv_instruction_t::riscv_instruction_t(const trace::mitem_t& item) : complex_instruction_t(item)
{
}

riscv_instruction_t::riscv_instruction_t(const trace::lmt::instruction_t& rec)
    : complex_instruction_t(rec),
      trace_line_(rec.line_),
      instruction_code_(rec.instruction_code_),
      requested_vl_(rec.requested_vl_),
      granted_vl_(rec.granted_vl_),
      element_width_(rec.element_width_)
{
}

riscv_instruction_t::riscv_instruction_t(const trace::riscv::instruction_t& rec)
    : complex_instruction_t(rec)
{
}

bool riscv_instruction_t::is_set_vector_length() const
{
    // Only the lmt constructor sets instruction_code_, so an instruction from any other source
    // stays at 0 and never matches.
    return instruction_code_ == VSETVL_CODE || instruction_code_ == VSETVLI_CODE;
}

const std::string& riscv_instruction_t::get_source() const { return trace_line_; }

std::string riscv_instruction_t::to_string() const
{
    return complex_instruction_t::to_string() + ":source:" + trace_line_;
}

}  // namespace sim::cpu
