/*
 * Keeps a bounded list of access records in insertion order. check scans it for the first valid
 * record that matches both address and size. update appends a record for an instruction whose data
 * register is a vector register: it first invalidates older records of the same address, and when
 * the table is full it evicts one record. Eviction spends one surplus register that the register
 * map counted as released at retirement.
 */
#include "core/modules/cpu/models/raac.h"

#include <cstddef>

namespace sim::cpu::timing_models {

RaaC::RaaC(engine::Simulator& sim, unsigned max_entries, RegMap& reg_map)
    : sim_(sim), max_entries_(max_entries), reg_map_(reg_map)
{
}

int RaaC::check(const complex_instruction_t& ins) const
{
    for (const raac_entry_t& entry : entries_) {
        if (entry.valid_ && entry.address_ == ins.addr_ && entry.size_ == ins.size_) {
            return entry.reg_;
        }
    }
    return -1;
}

void RaaC::update(const complex_instruction_t& ins, unsigned long ins_id)
{
    if (!enabled()) return;
    // A store leaves its data in the register it stores from; anything
    // else in its first destination register.
    const auto& regs = ins.is_store() ? ins.input_regs_ : ins.output_regs_;
    if (regs.empty()) return;
    const std::uint16_t reg = regs.front();
    if (!reg_map_.is_vector(reg)) return;

    const bool memory = ins.is_mem();
    if (!entries_.empty() && memory) {
        // Only the newest record of an address may hit.
        update_on_ev(ins.addr_);
    }
    if (entries_.size() >= max_entries_) {
        evict_one();
    }
    if (memory) {
        entries_.push_back({ins.addr_, reg, ins.size_, ins_id, true});
    } else {
        // A non-memory write is recorded as invalid, so it never hits but still takes a slot and
        // can be chosen for eviction.
        entries_.push_back({0, reg, 0, ins_id, false});
    }
    num_entries_ = entries_.size();
    printRaaC();
}

void RaaC::update_on_ev(unsigned long address)
{
    for (raac_entry_t& entry : entries_) {
        if (entry.address_ == address) entry.valid_ = false;
    }
}

void RaaC::evict_one()
{
    // Falls back to the first record when no older record has a released surplus; e.g. ids 5, 3
    // and 8, with a surplus only on the register of 3, evict index 1.
    std::size_t victim = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].ins_id_ < entries_[victim].ins_id_ && reg_map_.released(entries_[i].reg_) > 0) {
            victim = i;
        }
    }
    --reg_map_.released(entries_[victim].reg_);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(victim));
}

}  // namespace sim::cpu::timing_models
