/*
 * Tracks vector register occupancy with per-register counts. acquire_regs books a physical
 * register for each vector destination unless the architectural register already holds exactly one
 * idle copy. release_regs gives back surplus copies at retirement and otherwise only marks the
 * register idle. fits checks a booking in advance under the configured limit. Each change first
 * calls update_histogram, so the elapsed cycles are charged to the count held before the change.
 */
#include "core/modules/cpu/models/reg_renaming.h"

#include <utility>

namespace sim::cpu::timing_models {

std::ofstream RegMap::logfile_stream_;

namespace {

// Reads a map without inserting, which operator[] would do, so the const queries leave the maps
// unchanged; absent registers read as 0 or false.
template <typename Map>
typename Map::mapped_type value_or_zero(const Map& map, unsigned reg)
{
    const auto found = map.find(reg);
    return found == map.end() ? typename Map::mapped_type{} : found->second;
}

}  // namespace

RegMap::RegMap(engine::Simulator& sim, unsigned available_regs, const std::string& logfile)
    : sim_(sim), available_regs_(available_regs), log_enabled_(!logfile.empty()), logfile_(logfile)
{
}

RegMap::~RegMap()
{
    if (!log_enabled_) return;
    // Opening fails while an earlier map's file is still open: the stream
    // then stays failed and the lines below are dropped.
    logfile_stream_.open(logfile_, std::ios::out | std::ios::trunc);
    logfile_stream_ << "--- Acquired regs at the end: " << acquired_regs_ << std::endl;
    logfile_stream_ << "-- Regs usage histogram:" << std::endl;
    printStats();
}

void RegMap::set_is_vector(std::function<bool(unsigned short)> f)
{
    is_vector_ = std::move(f);
}

std::int32_t RegMap::get_acquired(unsigned reg) const
{
    return value_or_zero(acquired_per_reg_, reg);
}

std::int32_t RegMap::get_released(unsigned reg) const
{
    return value_or_zero(released_per_reg_, reg);
}

bool RegMap::is_in_use(unsigned reg) const
{
    return value_or_zero(in_use_, reg);
}

bool RegMap::reusable(unsigned reg) const
{
    return get_acquired(reg) == 1 && !is_in_use(reg);
}

bool RegMap::fits(const complex_instruction_t& ins) const
{
    if (available_regs_ == 0) return true;
    if (available_regs_ == PER_REGISTER) {
        for (const std::uint16_t reg : ins.output_regs_) {
            if (!is_vector_(reg)) continue;
            // Under PER_REGISTER a destination fails while an earlier writer of it has not
            // retired, whether that writer holds one copy still in use or more than one copy.
            if (get_acquired(reg) > 1 || is_in_use(reg)) return false;
        }
        return true;
    }
    // Every element counts against the state before the instruction, so a
    // register named twice is counted twice.
    std::uint64_t needed = 0;
    for (const std::uint16_t reg : ins.output_regs_) {
        if (is_vector_(reg) && !reusable(reg)) ++needed;
    }
    // Example: a pool of 4 with 3 held, and an instruction writing one idle once-held register and
    // one busy register, needs 1; 3 + 1 <= 4 fits.
    return acquired_regs_ + needed <= std::uint64_t{available_regs_};
}

void RegMap::acquire_regs(const complex_instruction_t& ins)
{
    update_histogram();
    for (const std::uint16_t reg : ins.output_regs_) {
        if (!is_vector_(reg)) continue;
        // The first write of a register takes it to 1 held. A second writer arriving before the
        // first retires finds the register in use, so it takes a second copy and raises the total.
        // An idle single copy is reused with no count change.
        if (!reusable(reg)) {
            ++acquired_per_reg_[reg];
            ++acquired_regs_;
        }
        in_use_[reg] = true;
    }
}

void RegMap::release_regs(const complex_instruction_t& ins)
{
    update_histogram();
    for (const std::uint16_t reg : ins.output_regs_) {
        if (!is_vector_(reg)) continue;
        std::int32_t& held = acquired_per_reg_[reg];
        // When the older of two writers retires, held drops from 2 to 1, the total falls by one,
        // and released records the surplus for RaaC eviction to consume. When the last writer
        // retires the count stays at 1 and only in_use clears.
        if (held <= 1) {
            // The last writer retired: the register keeps its value.
            in_use_[reg] = false;
        } else {
            // A younger writer holds another copy: this one is surplus.
            --held;
            --acquired_regs_;
            ++released_per_reg_[reg];
        }
    }
}

bool RegMap::regfile_full() const
{
    return available_regs_ != 0 && acquired_regs_ == available_regs_;
}

unsigned RegMap::free_regs() const
{
    return available_regs_ - static_cast<unsigned>(acquired_regs_);
}

void RegMap::update_histogram()
{
    const std::uint64_t now = sim_.get_clock();
    // Example: 3 registers held from cycle 100 until an update at cycle 140 add 40 cycles to
    // bucket 3.
    usage_histogram_[acquired_regs_] += now - last_update_cycle_;
    last_update_cycle_ = now;
}

void RegMap::printStats()
{
    update_histogram();
    for (const auto& [regs, cycles] : usage_histogram_) {
        logfile_stream_ << regs << ":" << cycles << std::endl;
    }
}

}  // namespace sim::cpu::timing_models
