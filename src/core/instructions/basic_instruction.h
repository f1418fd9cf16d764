#pragma once

#include <cstdint>
#include <string>

#include "core/instructions/base_instruction.h"

namespace sim::cpu {

// A base instruction with an execution latency.
class basic_instruction_t : public base_instruction_t {
public:
    std::uint16_t latency_ = 1;  // cycles

    basic_instruction_t() = default;
    // The latency is the kind's entry in trace::ins_lat; a kind without one
    // (INVALID, MACROOP, strided or indexed accesses, fences, the cache hint)
    // throws std::out_of_range.
    basic_instruction_t(const trace::minst_t& inst, std::uint64_t addr);
    explicit basic_instruction_t(const trace::mitem_t& item);
    explicit basic_instruction_t(const trace::lmt::instruction_t& rec);
    explicit basic_instruction_t(const trace::riscv::instruction_t& rec);

    basic_instruction_t(const basic_instruction_t&) = default;
    basic_instruction_t(basic_instruction_t&&) = default;
    basic_instruction_t& operator=(const basic_instruction_t&) = default;
    basic_instruction_t& operator=(basic_instruction_t&&) = default;
    ~basic_instruction_t() override = default;

    std::uint32_t get_latency() const override;
    // The base text followed by ":latency".
    std::string to_string() const override;
};

}  // namespace sim::cpu
