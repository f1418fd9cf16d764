#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace sim::trace::riscv {

// Access kind of every RISC-V vector memory mnemonic.
inline const std::unordered_map<std::string, std::uint32_t> opcodes = {
    {"vle.v", 0},
    {"vse.v", 1},
    {"vlxe.v", 2},
};

// One access of a RISC-V vector trace.
struct instruction_t {
    std::uint32_t id_ = 0;
    std::uint32_t kind_ = 0;  // a value of opcodes: 0 load, 1 store, 2 indexed load
    std::uint32_t addr_ = 0;  // start address
    std::uint32_t size_ = 0;  // bytes accessed
};

}  // namespace sim::trace::riscv
