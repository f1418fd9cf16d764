/*
 * Specializes the complex reorder buffer for RISC-V vector code: it admits only RISC-V
 * instructions, carries the current vector length from decode, and caps vector instructions in
 * flight. Memory instructions become unit-stride, strided or indexed ranges. issue_range splits
 * these into line pieces, and each request is recorded in the load or store queue so that
 * process_ack can find its entry by tag and length. When stores retire at submission, a list-held
 * copy takes their writes until the last acknowledgement. Each lifecycle step is reported to the
 * simulator's instrumentation with the current cycle.
 */
#include "core/modules/cpu/models/riscv_ROB.h"

#include <algorithm>
#include <cassert>
#include <iostream>

#include "core/utils/Log.h"

namespace sim::cpu::timing_models {

namespace {

using logic::coherence::single::ack_op_t;
using logic::coherence::single::req_op_t;

// is_vector_register tests against these inclusive bounds, 64 to 95.
constexpr unsigned short FIRST_VECTOR_REGISTER = 64;
constexpr unsigned short LAST_VECTOR_REGISTER = 95;

// True when at least one range has bytes; an empty list gives false.
bool has_bytes(const std::vector<access_range_t>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [](const access_range_t& r) { return r.size > 0; });
}

}  // namespace

riscv_ROB::riscv_ROB(const engine::Config& cpu_config, const engine::Config& DL1_config,
                     OutputBuffer& out, engine::Simulator& sim, unsigned cpu_id, ROAStats& stats)
    : complex_ROB(cpu_config, DL1_config, out, sim, cpu_id, stats)
{
    // Without the key the limit keeps its in-class value; fits treats 0 as unlimited.
    if (cpu_config.key_exists("vector_instruction_limit")) {
        vector_instruction_limit_ = cpu_config.get_value<std::uint32_t>("vector_instruction_limit");
    }
}

riscv_ROB::~riscv_ROB()
{
    // Every store's writes should be acknowledged by now; a run cut short
    // leaves some in flight, which is worth a warning but not the process.
    if (!pending_stores_ins_id_.empty()) {
        // The warning lists the instruction ids still waiting, one per pending store.
        utils::InfoLog warning;
        warning << "[WARNING] RISC-V reorder buffer destroyed while stores wait for write acknowledgements:";
        for (const std::uint64_t id : pending_stores_ins_id_) {
            warning << ' ' << id;
        }
    }
}

const riscv_instruction_t& riscv_ROB::riscv_instruction_of(const elem_t& elem)
{
    // A reference cast, which throws std::bad_cast for a non-RISC-V item; insert refuses such
    // instructions.
    return dynamic_cast<const riscv_instruction_t&>(*elem.item_);
}

bool riscv_ROB::fits(base_instruction_t&)
{
    // The instruction is not consulted; only the in-flight vector count is compared, e.g. a limit
    // of 4 with 4 in flight refuses.
    return vector_instruction_limit_ == 0 || vector_instructions_in_flight_ < vector_instruction_limit_;
}

ROB::elem_t* riscv_ROB::insert(base_instruction_t& instruction)
{
    // Checked here, before the base counts the entry: the decode step and
    // the entry's copy need the RISC-V fields.
    if (dynamic_cast<const riscv_instruction_t*>(&instruction) == nullptr) {
        utils::ErrorLog() << "[ERROR] The RISC-V reorder buffer takes only RISC-V instructions, got "
                          << instruction.to_string();
        utils::fatal_exit(-1);
    }
    return complex_ROB::insert(instruction);
}

bool riscv_ROB::is_vector_register(unsigned short reg) const
{
    return reg >= FIRST_VECTOR_REGISTER && reg <= LAST_VECTOR_REGISTER;
}

void riscv_ROB::process_instruction_decode(base_instruction_t& instruction)
{
    riscv_instruction_t& riscv = dynamic_cast<riscv_instruction_t&>(instruction);
    // Example: after a set-vector-length requesting 16, each following instruction is given
    // requested_vl_ 16 until the next one. The granted length is stored but not copied into them.
    if (riscv.is_set_vector_length()) {
        current_requested_vl_ = riscv.requested_vl_;
        current_granted_vl_ = riscv.granted_vl_;
    } else {
        riscv.requested_vl_ = current_requested_vl_;
    }
}

std::unique_ptr<base_instruction_t> riscv_ROB::make_instruction(const base_instruction_t& instruction) const
{
    // The full RISC-V copy keeps the vector fields that store copies need.
    return std::make_unique<riscv_instruction_t>(dynamic_cast<const riscv_instruction_t&>(instruction));
}

// --- Requests ---

std::vector<access_range_t> riscv_ROB::access_ranges(const riscv_instruction_t& instruction, bool strided,
                                                     bool indexed) const
{
    // The element list is only read: an entry that is not yet served still
    // needs it for the overlap tests of younger accesses.
    if (strided) {
        return strided_access_ranges(instruction.addresses_, instruction.size_, strided_merge_limit_);
    }
    if (indexed) {
        return indexed_access_ranges(instruction.addresses_, instruction.size_, slow_gather_scatter_);
    }
    // A unit-stride access of no bytes issues nothing.
    if (instruction.size_ == 0) {
        return {};
    }
    // Example: requested_vl_ 8 with 4-byte elements gives 32 remaining bytes, carried on the
    // single range starting at addr_.
    const std::uint32_t remaining = instruction.requested_vl_ * instruction.element_width_;
    return {{instruction.addr_, instruction.size_, remaining}};
}

void riscv_ROB::issue_range(elem_t& elem, bool write, std::uint64_t addr, std::uint64_t size,
                            std::uint64_t remaining)
{
    const riscv_instruction_t& instruction = riscv_instruction_of(elem);
    const std::uint64_t pc = instruction.pc_;
    const bool temporal = instruction.temporal_;
    LDQueue& pending = write ? store_queue_ : load_queue_;
    // For each piece: cacheability is predicted from pc, address, length and the temporal hint,
    // the request is pushed, and then it is tagged with its remaining bytes through out_.back(),
    // which must still be the request just pushed.
    const auto issue_piece = [&](std::uint64_t piece_addr, std::uint32_t length,
                                 std::uint64_t piece_remaining) {
        const bool cacheable = predict_cacheable(pc, piece_addr, length, temporal);
        const req_op_t op = write ? (cacheable ? req_op_t::WRITE : req_op_t::NON_CACHEABLE_WRITE)
                                  : (cacheable ? req_op_t::READ : req_op_t::NON_CACHEABLE_READ);
        out_.push(make_request(op, piece_addr, length, elem));
        out_.back().remaining_bytes = static_cast<std::uint32_t>(piece_remaining);
        // Keyed by address and length, the same pair process_ack retrieves by; each piece adds one
        // to the entry's pending count.
        pending.insert(piece_addr, length, &elem);
        ++elem.num_pending_requests_;
    };
    for_each_line_piece(addr, size, remaining, max_request_size_, issue_piece);
}

void riscv_ROB::issue_single_read_request(elem_t& elem, std::uint64_t addr, std::uint64_t size,
                                          std::uint64_t remaining)
{
    issue_range(elem, false, addr, size, remaining);
}

void riscv_ROB::issue_single_write_request(elem_t& elem, std::uint64_t addr, std::uint64_t size,
                                           std::uint64_t remaining)
{
    issue_range(elem, true, addr, size, remaining);
}

bool riscv_ROB::issue_read_requests(elem_t& elem)
{
    assert((elem.wait_outbuf_ == false) or elem.item_->has_multiple_accesses());
    assert(elem.wait_dest_ == false);
    const riscv_instruction_t& instruction = riscv_instruction_of(elem);
    // The strided flag selects strided ranges and the gather flag indexed ones; with neither set,
    // the single unit-stride range is used.
    const std::vector<access_range_t> ranges =
        access_ranges(instruction, instruction.is_strided_load(), instruction.is_gather());
    if (!has_bytes(ranges)) {
        // No request to wait for (no element, or elements of no bytes).
        serve_instruction(&elem);
        return true;
    }
    for (const access_range_t& range : ranges) {
        issue_single_read_request(elem, range.addr, range.size, range.remaining);
    }
    // Returns true on both paths.
    return true;
}

void riscv_ROB::issue_write_requests(elem_t& elem)
{
    assert(elem.wait_outbuf_ == false);
    assert(elem.wait_dest_ == false);
    const riscv_instruction_t& instruction = riscv_instruction_of(elem);
    const std::vector<access_range_t> ranges =
        access_ranges(instruction, instruction.is_strided_store(), instruction.is_scatter());
    if (!has_bytes(ranges)) {
        if (!ranges.empty()) {
            // Elements of no bytes: a store that writes nothing.
            std::cout << "[ERROR] Store instruction did not generate any write Request." << std::endl;
        }
        // Nothing will be acknowledged, so nothing is left pending.
        serve_instruction(&elem);
        return;
    }
    // A copy takes the writes when the store may retire before they are
    // acknowledged; it lives until its last write acknowledgement.
    elem_t& target =
        retire_stores_on_submission_
            ? store_copies_.emplace_back(elem.ins_id_, make_instruction(instruction), sim_.get_clock())
            : elem;
    for (const access_range_t& range : ranges) {
        issue_single_write_request(target, range.addr, range.size, range.remaining);
    }
    pending_stores_ins_id_.insert(target.ins_id_);
}

// --- Acknowledgements ---

void riscv_ROB::process_ack(const Ack& ack_message)
{
    const ack_op_t op = ack_message.get_op();
    const bool read = op == ack_op_t::READ || op == ack_op_t::NON_CACHEABLE_READ;
    // An acknowledgement carries the request's byte count swapped.
    const auto length =
        static_cast<std::uint32_t>(read ? ack_message.get_data_size() : ack_message.get_size());
    // Read acknowledgements are matched in the load queue and write acknowledgements in the store
    // queue; an unmatched tag and length ends the run.
    elem_t* const elem = (read ? load_queue_ : store_queue_).retrieve(ack_message.get_tag(), length);
    if (elem == nullptr) {
        utils::ErrorLog() << "ROB::process_ack(): Cannot find pending load for address " << std::hex
                          << ack_message.get_tag() << std::dec << " and size " << length
                          << ". cycle:" << sim_.get_clock();
        utils::fatal_exit(-1);
    }
    assert(elem->item_);
    if (read) {
        // Dependents are released, and completion is recorded one cycle later, only once ack
        // leaves no request pending.
        ack(*elem);
        if (elem->num_pending_requests_ == 0) {
            update_deps(*elem);
            notify_instruction_completion_next(*elem);
        }
        return;
    }
    assert(elem->num_pending_requests_ > 0);
    // A write entry finishes only at its last piece; e.g. a store split into 3 requests completes
    // on the third acknowledgement.
    if (--elem->num_pending_requests_ != 0) {
        return;
    }
    pending_stores_ins_id_.erase(elem->ins_id_);
    if (retire_stores_on_submission_) {
        // The copy took the writes; the store itself retired long ago.
        free_store_copy(*elem);
    } else {
        notify_instruction_completion_next(*elem);
        update_deps(*elem);
    }
}

void riscv_ROB::free_store_copy(const elem_t& copy)
{
    // Matched by address rather than id, since the copy is the very node the queues pointed at.
    const auto found = std::find_if(store_copies_.begin(), store_copies_.end(),
                                    [&copy](const elem_t& e) { return &e == &copy; });
    assert(found != store_copies_.end());
    store_copies_.erase(found);
}

// --- Lifecycle records ---

void riscv_ROB::notify_instruction_creation(const elem_t& elem)
{
    const base_instruction_t& instruction = *elem.item_;
    // The last argument marks instructions that are memory accesses or for which is_vfma_load
    // holds.
    sim_.get_instrumentation().create(elem.ins_id_, instruction.get_source(), sim_.get_clock(),
                                      instruction.is_mem() || instruction.is_vfma_load());
}

void riscv_ROB::notify_instruction_ready(const elem_t& elem)
{
    sim_.get_instrumentation().ready(elem.ins_id_, sim_.get_clock());
}

void riscv_ROB::notify_instruction_submission(const elem_t& elem)
{
    sim_.get_instrumentation().submit(elem.ins_id_, sim_.get_clock());
}

void riscv_ROB::notify_instruction_completion(const elem_t& elem)
{
    sim_.get_instrumentation().complete(elem.ins_id_, sim_.get_clock());
}

void riscv_ROB::notify_instruction_completion_next(const elem_t& elem)
{
    // Completion is stamped one cycle ahead, at the cycle after the acknowledgement that finished
    // the entry.
    sim_.get_instrumentation().complete(elem.ins_id_, sim_.get_clock() + 1);
}

void riscv_ROB::notify_instruction_retire(const elem_t& elem, bool flag)
{
    utils::RiscvInstrumentation& recorder = sim_.get_instrumentation();
    recorder.update_dram_requests(elem.ins_id_, sim_.get_processed_dram_requests());
    // The flag reaches the recorder as true only while no store anywhere still awaits write
    // acknowledgements.
    recorder.retire(elem.ins_id_, sim_.get_clock(), flag && pending_stores_ins_id_.empty());
}

void riscv_ROB::notify_instruction_merge(const elem_t& elem, unsigned count)
{
    sim_.get_instrumentation().notify_merge(elem.ins_id_, count);
}

}  // namespace sim::cpu::timing_models
