#pragma once

#include <cstdint>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "core/instructions/base_instruction.h"

namespace sim::cpu {

// An instruction of the out-of-order models: latencies, registers, element
// addresses of a vector access and the details of the trace record.
class complex_instruction_t : public base_instruction_t {
public:
    std::uint32_t latency_ = 1;           // cycles until the result is ready
    std::uint32_t blocking_latency_ = 0;  // cycles the execution resource stays busy
    std::vector<std::uint16_t> input_regs_;   // source registers, in trace order
    std::vector<std::uint16_t> output_regs_;  // destination registers, in trace order
    std::list<std::uint64_t> addresses_;      // element addresses; empty when contiguous
    std::uint64_t id_ = 0;
    std::uint64_t pc_ = 0;
    std::uint64_t cache_hint_ = 0;  // 0: no hint
    bool vector_record_ : 1 = false;  // built from a vector trace record
    bool sve_ : 1 = false;            // an SVE instruction of a memory trace
    bool vfma_load_ : 1 = false;      // vector fused multiply-add with a memory operand
    bool reserved_flag_ : 1 = false;
    bool temporal_ : 1 = true;        // cleared by a non-temporal record
    bool cache_flush_ : 1 = false;    // the record asks for a cache flush

    complex_instruction_t() = default;
    // Latency from trace::ins_lat (throws std::out_of_range for a kind
    // without one), the three source registers and the destination register.
    complex_instruction_t(const trace::minst_t& inst, std::uint64_t addr);
    explicit complex_instruction_t(const trace::mitem_t& item);
    // Latencies, element addresses in ascending order, the vector registers
    // (64 to 95) among the record's registers and the record's flags. A
    // record that makes no memory access becomes a vector add.
    explicit complex_instruction_t(const trace::lmt::instruction_t& rec);
    explicit complex_instruction_t(const trace::riscv::instruction_t& rec);

    complex_instruction_t(const complex_instruction_t&) = default;
    complex_instruction_t(complex_instruction_t&&) = default;
    complex_instruction_t& operator=(const complex_instruction_t&) = default;
    complex_instruction_t& operator=(complex_instruction_t&&) = default;
    ~complex_instruction_t() override = default;

    bool get_cache_hint() const override;
    bool has_multiple_accesses() const override;
    bool is_vector() const override;
    bool is_non_temporal() const override;
    bool is_cache_flush() const override;
    bool is_vfma_load() const override;
    std::uint32_t get_latency() const override;
    std::uint32_t get_blocking_latency() const override;
    // The base text, then ":latency:L:input_regs:N:r...:output_regs:M:r...".
    std::string to_string() const override;
};

// Writes nothing: the text form of an instruction is to_string().
std::ostream& operator<<(std::ostream& os, const complex_instruction_t& inst);

}  // namespace sim::cpu
