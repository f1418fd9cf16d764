#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/Simulator.h"
#include "core/instructions/complex_instruction.h"
#include "core/modules/cpu/models/reg_renaming.h"

namespace sim::cpu::timing_models {

// One record of the register-as-cache table: the vector register that holds
// the data of an access starting at address_ with size_ bytes.
struct raac_entry_t {
    std::uint64_t address_;  // 0 for a non-memory instruction
    std::uint16_t reg_;
    std::uint16_t size_;     // 0 for a non-memory instruction
    std::uint64_t ins_id_;   // the reorder-buffer entry that wrote the record
    bool valid_;
};

// Register-as-cache table: remembers which vector register holds the data
// of a recent access, so that a later load of exactly that address and size
// can take it from the register. Filled when loads and vector operations
// retire and when stores execute; invalidated by later accesses to the same
// address and by first-level cache evictions. A capacity of 0 disables it.
class RaaC {
public:
    RaaC(engine::Simulator& sim, unsigned max_entries, RegMap& reg_map);

    bool enabled() const { return max_entries_ > 0; }
    // The register of the first valid record with the instruction's address
    // and size, or -1.
    int check(const complex_instruction_t& ins) const;
    // Records that the instruction's data now sits in a vector register.
    void update(const complex_instruction_t& ins, unsigned long ins_id);
    // Invalidates every record starting at address.
    void update_on_ev(unsigned long address);
    void set_current_wd_id(unsigned long wd_id) { current_wd_id_ = wd_id; }
    // Writes nothing; a place to look at the table when debugging.
    void printRaaC() const {}

    const std::vector<raac_entry_t>& get_entries() const { return entries_; }
    std::uint64_t get_num_entries() const { return num_entries_; }

private:
    // Removes one record to make room, preferring older records whose
    // register has a surplus freed at retirement.
    void evict_one();

    engine::Simulator& sim_;
    std::vector<raac_entry_t> entries_;  // in insertion order
    unsigned max_entries_;
    std::uint64_t num_entries_ = 0;
    std::uint64_t current_wd_id_ = 0;
    RegMap& reg_map_;
};

}  // namespace sim::cpu::timing_models
