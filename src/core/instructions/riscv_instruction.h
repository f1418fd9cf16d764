#pragma once

#include <cstdint>
#include <string>

#include "core/instructions/complex_instruction.h"

namespace sim::cpu {

// A RISC-V vector instruction: the complex instruction plus its raw trace
// line and vector-length fields.
class riscv_instruction_t : public complex_instruction_t {
public:
    std::string trace_line_;  // the Lumetra line, returned by get_source()
    std::uint32_t instruction_code_ = 0;
    std::uint32_t requested_vl_ = 0;  // elements
    std::uint32_t granted_vl_ = 0;    // elements
    std::uint32_t element_width_ = 0; // bytes

    riscv_instruction_t() = default;
    riscv_instruction_t(const trace::minst_t& inst, std::uint64_t addr);
    explicit riscv_instruction_t(const trace::mitem_t& item);
    explicit riscv_instruction_t(const trace::lmt::instruction_t& rec);
    explicit riscv_instruction_t(const trace::riscv::instruction_t& rec);

    riscv_instruction_t(const riscv_instruction_t&) = default;
    riscv_instruction_t(riscv_instruction_t&&) = default;
    riscv_instruction_t& operator=(const riscv_instruction_t&) = default;
    riscv_instruction_t& operator=(riscv_instruction_t&&) = default;
    ~riscv_instruction_t() override = default;

    // vsetvl and vsetvli.
    bool is_set_vector_length() const;

    const std::string& get_source() const override;
    // The complex text, then ":source:" and the trace line.
    std::string to_string() const override;
};

}  // namespace sim::cpu
