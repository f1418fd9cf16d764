/*
 * Adds a per-kind latency to the base instruction. Only the static-trace constructor looks the
 * latency up; the others keep the default of one cycle.
 */
#include "core/instructions/basic_instruction.h"

namespace sim::cpu {

basic_instruction_t::basic_instruction_t(const trace::minst_t& inst, std::uint64_t addr)
    : base_instruction_t(inst, addr), latency_(trace::ins_lat.at(inst.op_))
{
}

basic_instruction_t::basic_instruction_t(const trace::mitem_t& item) : base_instruction_t(item) {}

basic_instruction_t::basic_instruction_t(const trace::lmt::instruction_t& rec)
    : base_instruction_t(rec)
{
}

basic_instruction_t::basic_instruction_t(const trace::riscv::instruction_t& rec)
    : base_instruction_t(rec)
{
}

std::uint32_t basic_instruction_t::get_latency() const { return latency_; }

std::string basic_instruction_t::to_string() const
{
    // For example, 3:1f:8 with latency 4 becomes 3:1f:8:4.
    return base_instruction_t::to_string() + ':' + std::to_string(latency_);
}

}  // namespace sim::cpu
