#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "core/modules/cpu/models/ROB.h"
#include "core/modules/cpu/models/ResourceReservation.h"
#include "core/modules/cpu/models/raac.h"
#include "core/modules/cpu/models/reg_renaming.h"

namespace sim::cpu::timing_models {

// The reorder buffer of the COMPLEX mode and the base of the RISC-V one. On
// top of the base's memory dependences it adds register dependences between
// vector instructions, a limited vector register file, execution timing by
// resource class, a hold-back map of accesses waiting for output-buffer room
// (optionally forcing memory instructions out in program order), a
// register-as-cache table, and retirement that sends held-back stores, frees
// registers and counts commit stalls by the kind of the head.
//
// Every register test goes through the virtual is_vector_register, and the
// register map and the resource reservation call back through virtual
// members, so a subclass's overrides apply throughout.
class complex_ROB : public ROB {
public:
    complex_ROB(const engine::Config& cpu_config, const engine::Config& DL1_config,
                OutputBuffer& out, engine::Simulator& sim, unsigned cpu_id, ROAStats& stats);
    ~complex_ROB() override;

    // Refuses an instruction that is not a complex instruction (a fatal
    // error), then inserts as the base does.
    elem_t* insert(base_instruction_t& instruction) override;
    unsigned retire(unsigned ins) override;
    engine::cycles_t get_next_commit_cycle() const override;
    void ev_update_raac(unsigned long address) override;
    short check_raac(const elem_t& entry) override;
    unsigned number_of_requests(const elem_t& entry) const override;
    void check_reg_deps_and_exec(elem_t& entry) override;
    bool exec_instruction(elem_t& elem) override;
    void process_strided_load_insertion(elem_t& entry) override;
    void process_strided_store_insertion(elem_t& entry) override;
    void process_gather_insertion(elem_t& entry) override;
    void process_scatter_insertion(elem_t& entry) override;
    void update_deps(elem_t& entry) override;
    // A complex_instruction_t copy of every field.
    std::unique_ptr<base_instruction_t> make_instruction(
        const base_instruction_t& instruction) const override;
    void remove_waiting_buffer_entry(const elem_t& entry) override;
    // Registers 68 to 99.
    virtual bool is_vector_register(unsigned short reg) const;

    // The nearest older entry writing reg: (true, it) while it is unserved,
    // (false, null) when it is served or there is none.
    std::pair<bool, elem_t*> check_src_dest_reg_match(elem_t& entry, unsigned short reg);
    // Books the entry's destination registers, or queues it behind the
    // entries already waiting for registers.
    void acquire_output_register(elem_t& entry);
    // Releases the entries ordered after entry.
    void remove_ready_dependencies(elem_t& entry);
    // Sends held-back accesses in id order while the output buffer has room.
    void update_pending_requests();
    // Serves the register wait queue in order while its front fits.
    void issue_waiting_registers();

protected:
    // The entry's instruction, which insert made a complex instruction.
    static const complex_instruction_t& instruction_of(const elem_t& entry);
    // Whether the output buffer has room under num-ports.
    bool outbuf_has_room() const;
    // Sends the access (through send_store or send_load) when nothing older
    // is held back and the output buffer has room; otherwise holds it back
    // in outbuf_wait_. True when sent.
    bool send_or_hold_back(elem_t& elem, bool store);
    // Ends the run when the head waits for destination registers that no
    // retirement can free any more.
    void check_register_limit();
    // Adds the cycles without retirement before now to the stall counter of
    // the retiring instruction's kind.
    void count_commit_stall(const base_instruction_t& instruction, engine::cycles_t now);
    // The shared walk of the strided, gather and scatter insertions.
    template <typename Conflict>
    void link_vector_access(elem_t& entry, Conflict conflict);

    ResourceReservation resources_;
    RegMap reg_map_;
    RaaC raac_table_;  // the base's raac_ is the option flag
    std::deque<elem_t*> dest_wait_queue_;            // waiting for destination registers
    std::map<std::uint64_t, elem_t*> outbuf_wait_;   // id -> entry held back
    std::uint32_t strided_merge_limit_ = 0;
    bool restrictive_memory_dependencies_ = false;
    bool update_policy_raac_hit_ = true;
    bool issue_memory_operations_in_order_ = false;
    std::list<rob_entry_t> store_copies_;  // node-stable: other queues point into it
};

}  // namespace sim::cpu::timing_models
