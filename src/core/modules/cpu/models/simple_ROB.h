#pragma once

#include <memory>
#include <vector>

#include "core/modules/cpu/models/ROB.h"

namespace sim::cpu::timing_models {

// The reorder buffer of the BASE and SIMPLE modes. Entries leave strictly in
// program order; a load or other instruction must be served first, and a
// store is sent at the moment it retires, without waiting for its writes to
// be acknowledged.
class simple_ROB : public ROB {
public:
    simple_ROB(const engine::Config& cpu_config, const engine::Config& DL1_config,
               OutputBuffer& out, engine::Simulator& sim, unsigned cpu_id, ROAStats& stats);
    ~simple_ROB() override;

    unsigned retire(unsigned n) override;
    engine::cycles_t get_next_commit_cycle() const override;
    // Sends the store's writes, then releases the entries that waited for it.
    void send_store(elem_t& store) override;
    // A plain base_instruction_t copy of the instruction's kind, address,
    // size and source text.
    std::unique_ptr<base_instruction_t> make_instruction(
        const base_instruction_t& instruction) const override;

private:
    // Copies of retired instructions, handed out again by make_instruction
    // (every field is set anew), so that a buffer in steady use does not
    // allocate one per instruction. Mutable: a cache of storage, not state.
    mutable std::vector<std::unique_ptr<base_instruction_t>> spare_instructions_;

    // Keeps the copy of a retiring entry for the next instruction.
    void recycle_instruction(elem_t& entry);

    // Removes entry from the dependence lists of its dependants and lets
    // each dependant whose list became empty go on.
    void release_dependants(elem_t& entry);
};

}  // namespace sim::cpu::timing_models
