#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "core/engine/Simulator.h"
#include "core/instructions/complex_instruction.h"

namespace sim::cpu::timing_models {

// Occupancy of the physical vector register file behind a reorder buffer.
// Every architectural vector register that was ever written keeps one
// physical register; a new writer needs a further one only while an older
// writer of the same register has not retired. A time-weighted histogram of
// the registers held is written to a log file when the map is destroyed.
//
// The map does not know which registers are vector registers: the owner
// installs a predicate, and registers it rejects are ignored everywhere.
class RegMap {
public:
    // available_regs: 0 for no limit, PER_REGISTER for one writer per
    // architectural register at a time, otherwise the pool size.
    static constexpr unsigned PER_REGISTER = 0xFFFFFFFFu;

    RegMap(engine::Simulator& sim, unsigned available_regs, const std::string& logfile);
    RegMap(const RegMap&) = delete;
    RegMap& operator=(const RegMap&) = delete;
    // Writes the log file when one was named.
    ~RegMap();

    void set_is_vector(std::function<bool(unsigned short)> f);
    // The predicate; throws std::bad_function_call while none is installed.
    bool is_vector(unsigned short reg) const { return is_vector_(reg); }

    // Whether the vector destination registers of ins can be booked now.
    bool fits(const complex_instruction_t& ins) const;
    void acquire_regs(const complex_instruction_t& ins);
    // Gives back what ins booked; called when ins retires.
    void release_regs(const complex_instruction_t& ins);

    bool regfile_full() const;
    unsigned free_regs() const;
    // Charges the cycles since the last update to the current register count.
    void update_histogram();
    // One "registers:cycles" line per histogram entry, to the log stream.
    void printStats();

    // Surplus registers of reg freed at retirement and not yet consumed by
    // the register-as-cache table, which adjusts it.
    std::int32_t& released(unsigned reg) { return released_per_reg_[reg]; }

    // Read access for owners and tests.
    unsigned get_available_regs() const { return available_regs_; }
    std::uint64_t get_acquired_regs() const { return acquired_regs_; }
    std::int32_t get_acquired(unsigned reg) const;
    std::int32_t get_released(unsigned reg) const;
    bool is_in_use(unsigned reg) const;
    const std::map<std::uint64_t, std::uint64_t>& get_histogram() const { return usage_histogram_; }

private:
    // held once and idle: the register can be rewritten without a new one
    bool reusable(unsigned reg) const;

    engine::Simulator& sim_;
    std::map<std::uint64_t, std::uint64_t> usage_histogram_;  // registers held -> cycles
    unsigned available_regs_;
    std::map<unsigned, std::int32_t> acquired_per_reg_;
    std::map<unsigned, std::int32_t> released_per_reg_;
    std::map<unsigned, bool> in_use_;
    std::uint64_t acquired_regs_ = 0;
    std::uint64_t last_update_cycle_ = 0;
    bool log_enabled_;
    std::string logfile_;
    std::function<bool(unsigned short)> is_vector_;

    // Shared by every map of the process and never closed before exit: only
    // the first map destroyed with a log file writes it.
    static std::ofstream logfile_stream_;
};

}  // namespace sim::cpu::timing_models
