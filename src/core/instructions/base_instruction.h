#pragma once

#include <cstdint>
#include <string>

#include "core/trace/lmt_trace.h"
#include "core/trace/mem/types.h"
#include "core/trace/op.h"
#include "core/trace/riscv_trace.h"

namespace sim::cpu {

// An instruction as the timing models see it: operation kind, start address
// and size of its access. The queries below are answered from the kind;
// derived classes add latencies, registers and vector details.
class base_instruction_t {
public:
    std::string source_;  // text returned by get_source(); empty unless copied in
    trace::op_t op_ = trace::INVALID;
    std::uint64_t addr_ = 0;
    std::uint16_t size_ = 0;

    base_instruction_t() = default;
    base_instruction_t(trace::op_t op, std::uint64_t addr, std::uint16_t size);
    // A static memory-trace instruction executed at addr. A load or store of
    // size 0 is given 16 bytes.
    base_instruction_t(const trace::minst_t& inst, std::uint64_t addr);
    explicit base_instruction_t(const trace::mitem_t& item);
    explicit base_instruction_t(const trace::lmt::instruction_t& rec);
    explicit base_instruction_t(const trace::riscv::instruction_t& rec);

    base_instruction_t(const base_instruction_t&) = default;
    base_instruction_t(base_instruction_t&&) = default;
    base_instruction_t& operator=(const base_instruction_t&) = default;
    base_instruction_t& operator=(base_instruction_t&&) = default;
    virtual ~base_instruction_t() = default;

    virtual bool is_memory_fence() const;  // FENCE0 to FENCE2 and CACHE_HINT
    virtual bool is_cache_hint() const;
    virtual bool get_cache_hint() const;
    virtual bool is_mem() const;  // a load, a store or a memory fence
    virtual bool is_load() const;
    virtual bool is_store() const;
    virtual bool is_strided_load() const;
    virtual bool is_strided_store() const;
    virtual bool is_gather() const;
    virtual bool is_scatter() const;
    virtual bool has_multiple_accesses() const;
    virtual bool is_vector() const;
    virtual bool is_invalid() const;
    virtual bool is_non_temporal() const;
    virtual bool is_cache_flush() const;
    virtual bool is_vfma_load() const;
    virtual std::uint32_t get_latency() const;
    virtual std::uint32_t get_blocking_latency() const;
    virtual const std::string& get_source() const;
    // "op:addr:size", the kind in decimal and the address in hexadecimal.
    virtual std::string to_string() const;
};

}  // namespace sim::cpu
