#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/instructions/basic_instruction.h"
#include "core/instructions/riscv_instruction.h"
#include "core/trace/lmt_trace.h"
#include "core/trace/mem/types.h"

// Instructions and core keys for the tests and benchmarks of the processor
// models (no test framework needed).
namespace sim::test {

// A scalar instruction of the memory-trace kind given (LOAD, STORE, NOMEM).
inline cpu::basic_instruction_t make_scalar(trace::mitem_t::op_t kind, std::uint64_t addr = 0,
                                            std::uint16_t size = 0)
{
    trace::mitem_t item;
    item.addr_ = addr;
    item.op_ = kind;
    item.size_ = size;
    item.latency_ = 1;
    return cpu::basic_instruction_t(item);
}
inline cpu::basic_instruction_t scalar_load(std::uint64_t addr, std::uint16_t size)
{
    return make_scalar(trace::mitem_t::LOAD, addr, size);
}
inline cpu::basic_instruction_t scalar_store(std::uint64_t addr, std::uint16_t size)
{
    return make_scalar(trace::mitem_t::STORE, addr, size);
}
inline cpu::basic_instruction_t non_memory() { return make_scalar(trace::mitem_t::NOMEM); }

// A unit-stride RISC-V access ("vle" or "vse") of granted_vl elements of 8
// bytes at address.
inline cpu::riscv_instruction_t vector_access(const std::string& mnemonic, std::uint64_t address,
                                              unsigned granted_vl)
{
    const trace::lmt::instruction_t record(1, mnemonic, 0x130, address, {}, 1, {66}, {67}, granted_vl, 8);
    return cpu::riscv_instruction_t(record);
}

// The MemCPU and DL1Cache keys of a core with a 64-byte line, merged with
// overrides, plus the keys every simulator needs. The line size follows a
// request-size override.
inline void fill_core_config(engine::Config& config, const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> cpu = {
        {"issue_rate", "1"},      {"commit_rate", "1"},          {"rob_size", "10"},
        {"request-size", "64"},   {"num-ports", "1"},            {"allow_non_cacheable", "0"},
        {"params", ""},           {"available_regs", "60"},      {"strided_merge_limit", "0"},
    };
    for (const auto& [key, value] : overrides) {
        cpu[key] = value;
    }
    for (const auto& [key, value] : cpu) {
        if (value != "<absent>") {
            config.add_value(value, key, "MemCPU");
        }
    }
    config.add_value(cpu["request-size"], "line-size", "DL1Cache");
    config.add_value(0, "assoc", "DL1Cache");
    config.add_value(0, "size", "DL1Cache");
    add_common_config(config);
}

}  // namespace sim::test
