#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "core/trace/op.h"

namespace sim::trace {

// Static instruction of a memory-trace basic block. Packed: the members lie
// byte after byte, as in the trace files.
struct __attribute__((packed)) minst_t {
    // Bits of flags_. Memory traces mark loads and stores; only the SVE bit is
    // read by the simulator.
    static constexpr std::uint8_t FLAG_LOAD = 1;
    static constexpr std::uint8_t FLAG_STORE = 4;
    static constexpr std::uint8_t FLAG_SVE = 8;

    op_t op_ = INVALID;
    std::uint64_t encoding_ = 0;  // low 32 bits: the A64 instruction word
    std::uint8_t reserved_byte_ = 0;
    std::uint64_t reserved_word_ = 0;
    std::uint8_t flags_ : 4 = 0;
    std::uint8_t : 4;
    std::uint8_t load_size_ = 0;
    std::uint8_t store_size_ = 0;
    std::uint8_t src_regs_[3] = {0, 0, 0};
    std::uint8_t dst_reg_ = 0;

    bool is_sve() const { return (flags_ & FLAG_SVE) != 0; }
};

// One execution of a static instruction at a concrete address. Packed.
struct __attribute__((packed)) mitem_t {
    enum op_t : std::uint8_t {
        LOAD = 1,       // scalar load
        STORE = 2,      // scalar store
        NOMEM = 3,      // no sized memory access
        VECTOR = 4,     // vector arithmetic
        SVE_MEM = 5,    // SVE instruction with a sized memory access
        SVE_NOMEM = 6,  // SVE instruction without one
    };

    std::uint64_t addr_ = 0;
    std::uint64_t reserved_ = 0;
    op_t op_ : 3 = static_cast<op_t>(0);
    std::uint8_t reserved_bits_ : 2 = 0;
    std::uint16_t size_ = 0;
    std::uint8_t src_regs_[3] = {0, 0, 0};
    std::uint8_t dst_reg_ = 0;
    std::uint8_t latency_ = 0;

    mitem_t() = default;
    // The item of one execution of inst at addr.
    mitem_t(const minst_t& inst, std::uint64_t addr);
};

// Kind of an SVE instruction word: SVE_MEM when it makes a sized memory
// access, else SVE_NOMEM.
mitem_t::op_t classify_sve(std::uint32_t word);

// Basic block of a memory trace: its static instructions in program order.
struct bbl_t {
    std::uint32_t reserved_ = 0;
    std::vector<minst_t> insts_;
    std::vector<std::uint64_t> reserved_addrs_;  // not filled by the simulator
};

namespace mem {

// Memory items waiting for a consumer, oldest first.
class mitem_queue_t {
public:
    std::deque<mitem_t> items_;

    void push(const mitem_t& item) { items_.push_back(item); }
    mitem_t& front();  // requires !empty()
    void pop();        // requires !empty()
    bool empty() const { return items_.empty(); }
};

}  // namespace mem
}  // namespace sim::trace
