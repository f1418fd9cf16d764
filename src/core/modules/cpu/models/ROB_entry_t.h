#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine/types.h"
#include "core/instructions/base_instruction.h"

namespace sim::cpu::timing_models {

// One slot of a reorder buffer: the buffer's own copy of an in-flight
// instruction and what the timing models track about it. Entries of one
// buffer point at each other through the six dependence lists; the buffer
// never moves an entry while it holds it, so the pointers stay valid.
struct rob_entry_t {
    unsigned long ins_id_;  // 0, 1, 2, ... per buffer; the requests' instruction_id
    std::unique_ptr<base_instruction_t> item_;
    bool reg_ready_ = false;   // no register dependence left
    bool mem_ready_ = false;   // no memory dependence left
    bool served_ = false;      // the work is done; retirement needs it
    bool discarded_ = false;   // needs no request of its own (always served too)
    bool merged_ = false;      // a load merged into an older covering access
    std::uint32_t num_pending_requests_ = 0;  // requests not yet acknowledged
    std::vector<rob_entry_t*> reg_dependencies_;
    std::vector<rob_entry_t*> reg_dependants_;
    std::vector<rob_entry_t*> mem_dependencies_;
    std::vector<rob_entry_t*> mem_dependants_;
    std::vector<rob_entry_t*> restrictive_dependencies_;
    std::vector<rob_entry_t*> restrictive_dependants_;
    bool wait_outbuf_ = false;  // waits for room in the output buffer
    bool wait_dest_ = false;    // waits for a free destination register
    engine::cycles_t creation_cycle_;
    bool update_raac_ = true;   // may update the register-as-cache table

    rob_entry_t(unsigned long ins_id, std::unique_ptr<base_instruction_t> item,
                unsigned long creation_cycle);
    // A moved-from entry keeps its scalar fields but holds no instruction
    // and has six empty lists.
    rob_entry_t(rob_entry_t&& other) noexcept;
    rob_entry_t& operator=(rob_entry_t&& other) noexcept;
    rob_entry_t(const rob_entry_t&) = delete;
    rob_entry_t& operator=(const rob_entry_t&) = delete;
    ~rob_entry_t() = default;

    // "instruction:id:served:discarded:merged:pending:wait_outbuf:wait_dest:update_raac",
    // booleans as 0 or 1. An entry without instruction prints a placeholder
    // in place of the instruction's text.
    std::string to_string() const;

private:
    void take_lists_from(rob_entry_t& other);
};

// "id:served:discarded:merged:#reg_deps:#reg_dependants:#mem_deps:#mem_dependants:instruction".
std::ostream& operator<<(std::ostream& os, const rob_entry_t& entry);

}  // namespace sim::cpu::timing_models
