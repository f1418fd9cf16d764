#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/instructions/riscv_instruction.h"
#include "core/modules/cpu/models/LDQueue.h"
#include "core/modules/cpu/models/complex_ROB.h"
#include "core/modules/cpu/models/vector_access_ranges.h"

namespace sim::cpu::timing_models {

// The reorder buffer of the RISCV mode: a complex reorder buffer for RISC-V
// vector instructions. It caps the vector instructions in flight, carries the
// vector length of the last set-vector-length instruction into every later
// instruction, turns unit-stride, strided, gather and scatter accesses into
// line-sized requests whose cacheability the reuse predictor decides piece
// by piece, tracks outstanding writes and the stores still waiting for them,
// and reports every instruction's lifecycle to the simulator's recorder.
//
// It takes only riscv_instruction_t instructions: insert refuses any other
// (a fatal error), and the copies and the issue operations throw
// std::bad_cast on one.
class riscv_ROB : public complex_ROB {
public:
    riscv_ROB(const engine::Config& cpu_config, const engine::Config& DL1_config, OutputBuffer& out,
              engine::Simulator& sim, unsigned cpu_id, ROAStats& stats);
    // Warns about stores whose writes were never all acknowledged.
    ~riscv_ROB() override;

    // At the vector-instruction limit no instruction fits, vector or not.
    bool fits(base_instruction_t& instruction) override;
    // Refuses an instruction that is not a RISC-V instruction (a fatal
    // error) before anything is counted, then inserts as the base does.
    elem_t* insert(base_instruction_t& instruction) override;
    // Matches read acknowledgements in the load queue and write
    // acknowledgements in the store queue; an unmatched one ends the run.
    void process_ack(const Ack& ack) override;
    bool issue_read_requests(elem_t& elem) override;
    // With retire_stores_on_submission the writes are charged to a copy of
    // the store, so that the store itself can retire without waiting.
    void issue_write_requests(elem_t& elem) override;
    // Records the lengths of a set-vector-length instruction, or gives any
    // other instruction the requested length in force.
    void process_instruction_decode(base_instruction_t& instruction) override;
    // A riscv_instruction_t copy of every field.
    std::unique_ptr<base_instruction_t> make_instruction(
        const base_instruction_t& instruction) const override;
    void notify_instruction_creation(const elem_t& elem) override;
    void notify_instruction_ready(const elem_t& elem) override;
    void notify_instruction_submission(const elem_t& elem) override;
    void notify_instruction_completion(const elem_t& elem) override;
    // Retirement may write out older records only while no store waits for
    // write acknowledgements.
    void notify_instruction_retire(const elem_t& elem, bool flag) override;
    void notify_instruction_merge(const elem_t& elem, unsigned count) override;
    // Registers 64 to 95.
    bool is_vector_register(unsigned short reg) const override;

    // Issue [addr, addr + size) for the entry, cut at line boundaries; the
    // first piece reports remaining bytes still to come.
    void issue_single_read_request(elem_t& elem, std::uint64_t addr, std::uint64_t size,
                                   std::uint64_t remaining);
    void issue_single_write_request(elem_t& elem, std::uint64_t addr, std::uint64_t size,
                                    std::uint64_t remaining);
    // Completion reported for the cycle after this one.
    void notify_instruction_completion_next(const elem_t& elem);

protected:
    static const riscv_instruction_t& riscv_instruction_of(const elem_t& elem);
    // The contiguous ranges of an access: by element list for a strided or
    // an indexed one, else [addr_, addr_ + size_).
    std::vector<access_range_t> access_ranges(const riscv_instruction_t& instruction, bool strided,
                                              bool indexed) const;
    // Issues one range as pieces charged to elem.
    void issue_range(elem_t& elem, bool write, std::uint64_t addr, std::uint64_t size,
                     std::uint64_t remaining);
    // Frees the store copy that took a store's writes.
    void free_store_copy(const elem_t& copy);

    LDQueue store_queue_;  // outstanding write pieces -> the entry charged with them
    std::set<std::uint64_t> pending_stores_ins_id_;  // stores with writes not all acknowledged
    std::uint32_t vector_instruction_limit_ = 0;     // 0: no limit
    std::uint32_t current_requested_vl_ = 0;
    std::uint32_t current_granted_vl_ = 0;  // recorded, read by nothing
};

}  // namespace sim::cpu::timing_models
