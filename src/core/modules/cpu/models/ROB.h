#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/engine/types.h"
#include "core/instructions/base_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/logic/cpu/reuse_predictor/ReusePredictor.h"
#include "core/modules/cpu/models/LDQueue.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROAStats.h"
#include "core/modules/cpu/models/ROB_entry_t.h"
#include "core/utils/PooledAllocator.h"

namespace sim::cpu::timing_models {

// The abstract reorder buffer. It keeps up to rob_size in-flight
// instructions in program order, links every memory access to the older
// accesses it must wait for, merges and forwards loads where it can, cuts
// accesses into line-sized requests for the output buffer, records pending
// reads in its load queue and turns acknowledgements into served entries.
// Retirement belongs to the variants.
class ROB {
public:
    using elem_t = rob_entry_t;
    using Request = logic::coherence::single::Request;
    using Ack = logic::coherence::single::Ack;

    // Eviction-policy hook installed by the owner; empty until then.
    std::function<void(unsigned long)> ev_policy_;

    ROB(const engine::Config& cpu_config, const engine::Config& DL1_config, OutputBuffer& out,
        engine::Simulator& sim, unsigned cpu_id, ROAStats& stats);
    ROB(const ROB&) = delete;
    ROB& operator=(const ROB&) = delete;
    virtual ~ROB();

    // The cache-bypass predictor for an allow_non_cacheable value; null for
    // a value outside 0..11.
    static std::unique_ptr<ReusePredictor> make_reuse_predictor(unsigned kind,
                                                                unsigned long line_size, bool trace,
                                                                const std::string& params,
                                                                int assoc, int cache_size);

    // --- The virtual interface, in a fixed order. ---
    virtual bool fits(base_instruction_t& instruction);
    // Appends a copy of instruction and does the memory work of insertion.
    virtual elem_t* insert(base_instruction_t& instruction);
    virtual void process_ack(const Ack& ack);
    // One read piece of entry was answered.
    virtual void ack(elem_t& entry);
    virtual unsigned retire(unsigned n) = 0;
    virtual unsigned long capacity() const;
    virtual unsigned free_entries() const;
    virtual bool empty() const;
    // Delay until retirement may progress: 1, more, or NEVER.
    virtual engine::cycles_t get_next_commit_cycle() const = 0;
    virtual void set_current_wd_id(unsigned long wd_id);
    virtual void print_status() const;
    virtual void serve_instruction(elem_t* entry);
    virtual void ev_update_raac(unsigned long address);
    // The register holding the load's value, or -1.
    virtual short check_raac(const elem_t& entry);
    virtual bool issue_read_requests(elem_t& entry);
    virtual void issue_write_requests(elem_t& entry);
    virtual unsigned number_of_requests(const elem_t& entry) const;
    virtual void check_reg_deps_and_exec(elem_t& entry);
    virtual void check_memory_dependencies(elem_t& entry);
    // True when the entry was dispatched.
    virtual bool exec_instruction(elem_t& entry);
    virtual void process_load_insertion(elem_t& entry);
    virtual void process_store_insertion(elem_t& entry);
    virtual void process_strided_load_insertion(elem_t& entry);
    virtual void process_strided_store_insertion(elem_t& entry);
    virtual void process_gather_insertion(elem_t& entry);
    virtual void process_scatter_insertion(elem_t& entry);
    virtual void process_memory_fence(elem_t& entry);
    virtual void process_instruction_decode(base_instruction_t& instruction);
    virtual void send_load(elem_t& entry);
    virtual void send_store(elem_t& entry);
    virtual unsigned num_aligned_requests(const base_instruction_t& instruction) const;
    // Releases the dependants of a served entry; variants that serve through
    // send_store or serve_instruction must provide it.
    virtual void update_deps(elem_t& entry);
    virtual std::unique_ptr<base_instruction_t> make_instruction(
        const base_instruction_t& instruction) const = 0;
    virtual void remove_waiting_buffer_entry(const elem_t& entry);
    virtual void notify_instruction_creation(const elem_t& entry);
    virtual void notify_instruction_ready(const elem_t& entry);
    virtual void notify_instruction_submission(const elem_t& entry);
    virtual void notify_instruction_completion(const elem_t& entry);
    virtual void notify_instruction_retire(const elem_t& entry, bool flag);
    virtual void notify_instruction_merge(const elem_t& entry, unsigned count);

    // --- Request counts and range tests. ---
    // Pieces of a non-empty access of size bytes at address.
    unsigned num_of_requests(unsigned long address, unsigned short size) const;
    // Inclusive byte ranges [first, last].
    static bool overlaps(unsigned long a_first, unsigned long a_last, unsigned long b_first,
                         unsigned long b_last);
    static bool contains(unsigned long outer_first, unsigned long outer_last,
                         unsigned long inner_first, unsigned long inner_last);
    // The accesses of two entries, element by element for instructions with
    // element addresses. An access of size 0 is empty: it overlaps nothing,
    // contains nothing and is contained in nothing.
    static bool overlaps(const elem_t& a, const elem_t& b);
    static bool contains(const elem_t& outer, const elem_t& inner);

protected:
    // A request of the entry for [tag, tag + length): op, byte count in size
    // (reads) or data_size (writes), this buffer's cpu id and the entry's id.
    Request make_request(Request::op_t op, engine::addr_t tag, std::uint64_t length,
                         const elem_t& entry) const;
    // Calls piece(address, length) for each granule-sized piece of the
    // access [address, address + size), in ascending address order.
    template <typename F>
    void for_each_piece(engine::addr_t address, std::uint64_t size, F piece) const
    {
        while (size > 0) {
            const std::uint64_t room = max_request_size_ - (address & (max_request_size_ - 1));
            const std::uint64_t length = size < room ? size : room;
            piece(address, length);
            address += length;
            size -= length;
        }
    }
    // Records that younger waits for older, on both sides, at most once.
    static void link(elem_t& younger, elem_t& older);
    // Whether the instruction is sent as a load under this configuration:
    // a load, or a fused vector load while emit_vfma_loads is on. Ordering
    // must see such a fused load wherever it sees loads.
    bool sent_as_load(const base_instruction_t& instruction) const
    {
        return instruction.is_load() || (emit_vfma_loads_ && instruction.is_vfma_load());
    }
    // Whether the instruction takes part in memory ordering: a load in the
    // sense above, a store or a memory fence.
    bool is_memory_access(const base_instruction_t& instruction) const
    {
        return sent_as_load(instruction) || instruction.is_store() || instruction.is_memory_fence();
    }
    // The reuse predictor's verdict on one request piece, after its reuse
    // bookkeeping; without a predictor every piece is cacheable.
    bool predict_cacheable(std::uint64_t pc, engine::addr_t address, std::uint64_t size,
                           bool temporal);

    unsigned cpu_id_;
    // Oldest at the front. Every instruction passes through: the blocks the
    // front frees are reused by the back.
    std::deque<rob_entry_t, utils::BlockPoolAllocator<rob_entry_t>> data_;
    unsigned long max_size_;
    unsigned long max_request_size_;  // a power of two (checked by the constructor)
    unsigned request_size_bits_;      // its log2: address >> bits is the granule number
    unsigned long size_ = 0;
    OutputBuffer& out_;
    engine::Simulator& sim_;
    unsigned long current_wd_id_ = 0;
    LDQueue load_queue_;
    std::unique_ptr<ReusePredictor> reuse_predictor_;  // null when none was built
    unsigned long next_ins_id_ = 0;
    bool send_stores_when_ready_;
    ROAStats& stats_;
    unsigned num_ports_;
    bool merge_memory_operations_;
    bool retire_stores_on_submission_;
    bool slow_gather_scatter_;
    unsigned vector_instructions_in_flight_ = 0;
    bool raac_;
    bool emit_vfma_loads_;
    engine::cycles_t last_commit_cycle_ = 0;
};

}  // namespace sim::cpu::timing_models
