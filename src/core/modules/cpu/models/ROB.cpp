/*
 * Implements the base reorder buffer's insertion, memory ordering and request path; retirement and
 * the next-commit delay are left to the variants. insert appends an entry with an increasing id
 * and runs exec_instruction, which marks register readiness and scans older unserved accesses to
 * link the entry to those it must wait for. When merging is on, that scan also merges contained
 * loads and drops overwritten stores; the entry is dispatched once no memory dependence remains.
 * Loads are cut into granule-sized read requests for the output buffer and recorded in the load
 * queue, and process_ack serves the entry when its last piece is answered. Unusable configuration
 * values end the run from the constructor.
 */
#include "core/modules/cpu/models/ROB.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <ios>
#include <limits>

#include "core/instructions/complex_instruction.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/MultiperspectiveReusePredictor.h"
#include "core/logic/cpu/reuse_predictor/ProfiledReusePredictor.h"
#include "core/logic/cpu/reuse_predictor/RegionReusePredictor.h"
#include "core/logic/cpu/reuse_predictor/SourceReusePredictor.h"
#include "core/logic/cpu/reuse_predictor/StaticReusePredictor.h"
#include "core/utils/Log.h"

namespace sim::cpu::timing_models {

namespace {

using req_op_t = logic::coherence::single::req_op_t;
using ack_op_t = logic::coherence::single::ack_op_t;

// An inclusive byte range; an access of size 0 has none.
struct byte_range_t {
    // Both ends are inclusive, so a one-byte access at 100 is {100, 100}.
    unsigned long first;
    unsigned long last;
};

// The range of size bytes at first; its last byte saturates at the top of
// memory instead of wrapping. Requires size > 0.
byte_range_t range_of(unsigned long first, unsigned long size)
{
    constexpr unsigned long top = std::numeric_limits<unsigned long>::max();
    // span is size - 1, which would wrap for size 0, so callers test the size first. Example:
    // first 100 with size 8 gives {100, 107}; first = top - 3 with size 8 gives last = top rather
    // than a small wrapped value.
    const unsigned long span = size - 1;
    return {first, first > top - span ? top : first + span};
}

// The element-address list of an instruction that has one, else null.
const std::list<std::uint64_t>* element_addresses(const base_instruction_t& instruction)
{
    // Only multi-access instructions of the complex type carry per-element addresses; an empty
    // list falls back to the single addr_/size_ range.
    if (!instruction.has_multiple_accesses()) {
        return nullptr;
    }
    const auto* vector_access = dynamic_cast<const complex_instruction_t*>(&instruction);
    if (vector_access == nullptr || vector_access->addresses_.empty()) {
        return nullptr;
    }
    return &vector_access->addresses_;
}

// Calls visit(range) for every non-empty byte range the entry accesses until
// visit answers true; answers whether it did.
template <typename F>
bool any_range(const rob_entry_t& entry, F visit)
{
    // Each element of a vector access spans instruction.size_ bytes from its own address;
    // otherwise the single range at addr_ is used. A size of 0 yields no range, so visit is never
    // called and the answer is false.
    const base_instruction_t& instruction = *entry.item_;
    if (instruction.size_ == 0) {
        return false;
    }
    if (const auto* elements = element_addresses(instruction)) {
        return std::any_of(elements->begin(), elements->end(), [&](std::uint64_t address) {
            return visit(range_of(address, instruction.size_));
        });
    }
    return visit(range_of(instruction.addr_, instruction.size_));
}

// Called by the strided, gather and scatter insertion hooks, which this base buffer refuses.
void fatal_refused_kind(const char* what)
{
    utils::ErrorLog() << "A simulation with " << what << " should never be executed in basic mode.";
    utils::fatal_exit(-1);
}

// Ends the run after the error line that named the unusable value.
[[noreturn]] void refuse_configuration(const engine::Config& cpu_config)
{
    // Adds the section name to the caller's line about the bad key, then ends the run.
    utils::ErrorLog() << "[ERROR] At configuration from section " << cpu_config.get_name();
    utils::fatal_exit(-1);
}

// request-size must be a usable granule and the first-level cache's line.
void check_request_size(unsigned request_size, unsigned line_size, const engine::Config& cpu_config)
{
    // n & (n - 1) clears the lowest set bit, so it is 0 only when a single bit is set: 64 & 63 =
    // 0, but 48 & 47 = 32. for_each_piece's mask and request_size_bits_'s shift rely on this.
    if (request_size == 0 || (request_size & (request_size - 1)) != 0) {
        utils::ErrorLog() << "[ERROR] request-size must be a power of two greater than 0, not "
                          << request_size;
        refuse_configuration(cpu_config);
    }
    // Pieces are cut on request-size boundaries, so they coincide with DL1 line boundaries only
    // when the two sizes agree.
    if (request_size != line_size) {
        utils::ErrorLog() << "[ERROR] request-size " << request_size
                          << " differs from the DL1 line-size " << line_size;
        refuse_configuration(cpu_config);
    }
}

// A count with which the core could never make progress: no entry to hold
// an instruction, or no room for a single request.
void check_at_least_one(const char* key, unsigned value, const engine::Config& cpu_config)
{
    if (value == 0) {
        utils::ErrorLog() << "[ERROR] " << key << " must be at least 1, not " << value;
        refuse_configuration(cpu_config);
    }
}

}  // namespace

// request_size_bits_ is derived in the initializer before request-size is validated. An unusable
// size still ends the run in the body before the shift is ever used. merge_memory_operations and
// retire_stores_on_submission default to on; the other flags default to off.
ROB::ROB(const engine::Config& cpu_config, const engine::Config& DL1_config, OutputBuffer& out,
         engine::Simulator& sim, unsigned cpu_id, ROAStats& stats)
    : cpu_id_(cpu_id),
      max_size_(cpu_config.get_value<unsigned>("rob_size")),
      max_request_size_(cpu_config.get_value<unsigned>("request-size")),
      request_size_bits_(static_cast<unsigned>(std::countr_zero(max_request_size_))),
      out_(out),
      sim_(sim),
      send_stores_when_ready_(cpu_config.get_value_with_default<bool>("send_stores_when_ready", false)),
      stats_(stats),
      num_ports_(cpu_config.get_value<unsigned>("num-ports")),
      merge_memory_operations_(
          cpu_config.get_value_with_default<bool>("merge_memory_operations", true)),
      retire_stores_on_submission_(
          cpu_config.get_value_with_default<bool>("retire_stores_on_submission", true)),
      slow_gather_scatter_(cpu_config.get_value_with_default<bool>("slow_gather_scatter", false)),
      raac_(cpu_config.get_value_with_default<bool>("raac", false)),
      emit_vfma_loads_(cpu_config.get_value_with_default<bool>("emit_vfma_loads", false))
{
    // allow_non_cacheable picks the predictor kind and defaults to 0, so a static predictor is
    // built even when the key is absent.
    const auto line_size = DL1_config.get_value<unsigned>("line-size");
    const auto kind = cpu_config.get_value_with_default<unsigned>("allow_non_cacheable", 0);
    const bool trace = cpu_config.get_value_with_default<bool>("generate_reuse_trace", false);
    const auto params = cpu_config.get_value_with_default<std::string>("params", std::string{});
    const int assoc = DL1_config.get_value_with_default<int>("assoc", 0);
    const int cache_size = DL1_config.get_value_with_default<int>("size", 0);
    check_at_least_one("rob_size", static_cast<unsigned>(max_size_), cpu_config);
    check_request_size(static_cast<unsigned>(max_request_size_), line_size, cpu_config);
    check_at_least_one("num-ports", num_ports_, cpu_config);
    // max_request_size_ is passed as the predictor's line size; the check above made it equal to
    // the DL1 line-size.
    reuse_predictor_ = make_reuse_predictor(kind, max_request_size_, trace, params, assoc, cache_size);
}

ROB::~ROB() = default;

std::unique_ptr<ReusePredictor> ROB::make_reuse_predictor(unsigned kind, unsigned long line_size,
                                                          bool trace, const std::string& params,
                                                          int assoc, int cache_size)
{
    // Kinds map as follows: 0 and 1 are static (1 sets its flag), 2 to 5 are profiled with variant
    // kind - 2, and 6 is region. 7 to 10 are multiperspective with variant kind - 7 (9 gives
    // variant 2), and 11 is source.
    switch (kind) {
    case 0:
    case 1:
        return std::make_unique<StaticReusePredictor>(line_size, trace, kind == 1);
    case 2:
    case 3:
    case 4:
    case 5:
        return std::make_unique<ProfiledReusePredictor>(line_size, trace, params, kind - 2);
    case 6:
        return std::make_unique<RegionReusePredictor>(line_size, trace);
    case 7:
    case 8:
    case 9:
    case 10:
        return std::make_unique<MultiperspectiveReusePredictor>(
            line_size, trace, static_cast<unsigned long>(assoc),
            static_cast<unsigned long>(cache_size), kind - 7, params);
    case 11:
        return std::make_unique<SourceReusePredictor>(line_size, trace);
    // Any other value leaves no predictor, and predict_cacheable then calls every piece cacheable.
    default:
        return nullptr;
    }
}

bool ROB::predict_cacheable(std::uint64_t pc, engine::addr_t address, std::uint64_t size,
                            bool temporal)
{
    if (!reuse_predictor_) {
        return true;
    }
    // The predictor's statistics are updated for every queried piece, before the verdict and
    // whatever it turns out to be.
    reuse_predictor_->update_stats(pc, address, size, true);
    return reuse_predictor_->is_cacheable(pc, address, size, temporal);
}

// --- Insertion and the first execution attempt ---

bool ROB::fits(base_instruction_t&)
{
    // The base buffer sets no per-instruction condition; room is governed by free_entries and the
    // assert in insert.
    return true;
}

ROB::elem_t* ROB::insert(base_instruction_t& instruction)
{
    // Callers must check free_entries first. size_ counts occupied entries and is never lowered in
    // this file.
    assert(size_ < max_size_);
    ++size_;
    if (instruction.is_vector()) {
        ++vector_instructions_in_flight_;
    }
    process_instruction_decode(instruction);
    const engine::cycles_t now = sim_.get_clock();
    // Ids only grow, so the insertion scans recognise older entries by a smaller ins_id_.
    const unsigned long id = next_ins_id_++;
    // The entry owns a copy made by the variant's make_instruction. Appending to a deque keeps
    // references to existing elements valid, which the raw dependence pointers between entries
    // rely on.
    elem_t& entry = data_.emplace_back(id, make_instruction(instruction), now);
    notify_instruction_creation(entry);
    // The first execution attempt runs during insert, so an instruction with no dependences is
    // dispatched at once.
    check_reg_deps_and_exec(entry);
    return &entry;
}

void ROB::check_reg_deps_and_exec(elem_t& entry)
{
    exec_instruction(entry);
}

bool ROB::exec_instruction(elem_t& entry)
{
    // Register readiness is latched: it is set here but never cleared.
    if (!entry.reg_ready_ && entry.reg_dependencies_.empty()) {
        entry.reg_ready_ = true;
    }
    // The dependence scan runs on every attempt, not only the first. link ignores a pair it
    // already holds, so repeated scans add no duplicate edges.
    check_memory_dependencies(entry);
    // An entry becomes memory-ready only once it is register-ready and has no memory dependence
    // left. notify_instruction_ready fires once, on that transition.
    if (entry.reg_ready_ && !entry.mem_ready_) {
        if (!entry.mem_dependencies_.empty()) {
            return false;
        }
        entry.mem_ready_ = true;
        notify_instruction_ready(entry);
    }
    if (!entry.mem_ready_) {
        return false;
    }

    notify_instruction_submission(entry);
    const base_instruction_t& instruction = *entry.item_;
    // Dispatch by kind: loads become read requests, and anything that is neither a load nor a
    // store, fences included, is served at once. A store is sent here only with
    // send_stores_when_ready; otherwise it stays unserved.
    if (sent_as_load(instruction)) {
        send_load(entry);
    } else if (!instruction.is_store()) {
        entry.served_ = true;
    } else if (send_stores_when_ready_ && !entry.discarded_) {
        // A discarded store's bytes are written by the younger store.
        send_store(entry);
        if (retire_stores_on_submission_) {
            notify_instruction_completion(entry);
        }
    }
    return true;
}

// --- Memory dependences ---

void ROB::check_memory_dependencies(elem_t& entry)
{
    const base_instruction_t& instruction = *entry.item_;
    // Order matters here. A fused vector load counts as a load only with emit_vfma_loads, and the
    // vector kinds are tested before the plain load and store tests.
    if (emit_vfma_loads_ && instruction.is_vfma_load()) {
        process_load_insertion(entry);
    } else if (instruction.is_gather()) {
        process_gather_insertion(entry);
    } else if (instruction.is_scatter()) {
        process_scatter_insertion(entry);
    } else if (instruction.is_strided_load()) {
        process_strided_load_insertion(entry);
    } else if (instruction.is_strided_store()) {
        process_strided_store_insertion(entry);
    } else if (instruction.is_load()) {
        process_load_insertion(entry);
    } else if (instruction.is_store()) {
        process_store_insertion(entry);
    } else if (instruction.is_memory_fence()) {
        process_memory_fence(entry);
    }
}

void ROB::link(elem_t& younger, elem_t& older)
{
    // Each edge is recorded once on each side, so the two lists stay in step and hold no repeats.
    auto& dependencies = younger.mem_dependencies_;
    if (std::find(dependencies.begin(), dependencies.end(), &older) != dependencies.end()) {
        return;
    }
    older.mem_dependants_.push_back(&younger);
    dependencies.push_back(&older);
}

void ROB::process_load_insertion(elem_t& load)
{
    // The checks are pure: the cheap ones go first and the byte ranges are
    // compared only where the answer matters.
    for (auto rit = data_.rbegin(); rit != data_.rend(); ++rit) {
        // The scan runs youngest to oldest. It skips served entries (discarded entries are always
        // served), the load itself and younger entries, and non-memory instructions.
        if (rit->served_ || rit->ins_id_ >= load.ins_id_ || !is_memory_access(*rit->item_)) {
            continue;
        }
        assert(not rit->discarded_);
        elem_t& older = *rit;
        // A fence orders accesses but holds no bytes: a load never takes its
        // value from one, whatever size the fence's instruction carries.
        if (merge_memory_operations_ && load.mem_dependencies_.empty() && contains(older, load) &&
            !older.item_->is_memory_fence()) {
            // Merging happens only while the load has no dependence yet, so only the nearest
            // relevant older access can absorb it. Example: a store to [100,107], then a load of
            // [104,107]; the store contains the load, which is linked, forwarded, served and
            // discarded. If the container is an older load, the new load is linked and waits for
            // it instead.
            load.merged_ = true;
            stats_.merged_loads_++;
            link(load, older);
            if (!sent_as_load(*older.item_)) {
                // The older store holds the bytes: forward them.
                load.served_ = true;
                load.discarded_ = true;
            }
            return;
        }
        // Without a merge, overlapping older stores and all older fences are linked. Older loads
        // are not, since two reads need no order between them.
        if ((older.item_->is_store() && overlaps(older, load)) || older.item_->is_memory_fence()) {
            link(load, older);
        }
    }
    // The base check_raac always answers -1, so this path forwards nothing unless a variant
    // overrides it.
    if (raac_ && check_raac(load) != -1) {
        load.served_ = true;
        load.discarded_ = true;
    }
}

void ROB::process_store_insertion(elem_t& store)
{
    for (auto rit = data_.rbegin(); rit != data_.rend(); ++rit) {
        if (rit->served_ || rit->ins_id_ >= store.ins_id_ || !is_memory_access(*rit->item_)) {
            continue;
        }
        assert(not rit->discarded_);
        elem_t& older = *rit;
        // Unlike a load, a store waits for every overlapping older access, loads included, so it
        // never overwrites bytes an older load has yet to read.
        if (!overlaps(store, older) && !older.item_->is_memory_fence()) {
            continue;
        }
        // Drops an older single-range store that has no dependants and whose bytes the new store
        // fully covers. The dropped store is marked discarded and served, taken out of the waiting
        // buffer, and re-run so that it reaches readiness. Having no dependants means no load
        // merged into it still needs its bytes. It is linked only if it still waits on older
        // accesses.
        if (merge_memory_operations_ && older.item_->is_store() && older.mem_dependants_.empty() &&
            !older.item_->has_multiple_accesses() && contains(store, older)) {
            // The older store's bytes are overwritten before it was sent.
            older.discarded_ = true;
            older.served_ = true;
            if (older.wait_outbuf_) {
                remove_waiting_buffer_entry(older);
                older.wait_outbuf_ = false;
            }
            exec_instruction(older);
            if (!older.mem_ready_) {
                link(store, older);
            }
            // The scan goes on, so every overlapping older access is considered, not just the
            // nearest one.
            continue;
        }
        link(store, older);
    }
}

void ROB::process_memory_fence(elem_t& fence)
{
    // A fence waits for every unserved older memory access, whatever its address.
    for (auto rit = data_.rbegin(); rit != data_.rend(); ++rit) {
        if (rit->served_ || rit->ins_id_ >= fence.ins_id_ || !is_memory_access(*rit->item_)) {
            continue;
        }
        link(fence, *rit);
    }
}

void ROB::process_strided_load_insertion(elem_t&)
{
    fatal_refused_kind("strided loads");
}

void ROB::process_strided_store_insertion(elem_t&)
{
    fatal_refused_kind("strided stores");
}

void ROB::process_gather_insertion(elem_t&)
{
    fatal_refused_kind("gathers");
}

void ROB::process_scatter_insertion(elem_t&)
{
    fatal_refused_kind("scatters");
}

bool ROB::overlaps(unsigned long a_first, unsigned long a_last, unsigned long b_first,
                   unsigned long b_last)
{
    // Ends are inclusive: [0,3] and [3,5] overlap on byte 3, while [0,3] and [4,7] do not.
    return a_first <= b_last && b_first <= a_last;
}

bool ROB::contains(unsigned long outer_first, unsigned long outer_last, unsigned long inner_first,
                   unsigned long inner_last)
{
    return outer_first <= inner_first && inner_last <= outer_last;
}

bool ROB::overlaps(const elem_t& a, const elem_t& b)
{
    // True if any range of a meets any range of b, so two vector accesses overlap when any pair of
    // their elements shares a byte.
    return any_range(a, [&](const byte_range_t& ra) {
        return any_range(b, [&](const byte_range_t& rb) {
            return overlaps(ra.first, ra.last, rb.first, rb.last);
        });
    });
}

bool ROB::contains(const elem_t& outer, const elem_t& inner)
{
    const base_instruction_t& inner_instruction = *inner.item_;
    // An inner access that has element addresses, or a size of 0, is never contained. Otherwise it
    // must fit wholly inside one range of outer; two adjacent outer elements that together cover
    // it do not count.
    if (element_addresses(inner_instruction) != nullptr || inner_instruction.size_ == 0) {
        return false;
    }
    const byte_range_t ri = range_of(inner_instruction.addr_, inner_instruction.size_);
    return any_range(outer, [&](const byte_range_t& ro) {
        return contains(ro.first, ro.last, ri.first, ri.last);
    });
}

// --- Requests ---

ROB::Request ROB::make_request(Request::op_t op, engine::addr_t tag, std::uint64_t length,
                               const elem_t& entry) const
{
    // Only the two read ops count as reads; every other op carries its length as write data size.
    const bool read = op == req_op_t::READ || op == req_op_t::NON_CACHEABLE_READ;
    Request request(op, tag, read ? length : 0, read ? 0 : length);
    request.flag = false;
    request.cpu_id = static_cast<std::uint16_t>(cpu_id_);
    request.instruction_id = entry.ins_id_;
    return request;
}

bool ROB::issue_read_requests(elem_t& elem)
{
    assert(elem.wait_outbuf_ == false);
    assert(elem.wait_dest_ == false);
    // Example with a 64-byte granule: an 8-byte load at 60 yields pieces (60, 4) and (64, 4). That
    // makes two requests, two load-queue records and num_pending_requests_ = 2.
    std::uint32_t pieces = 0;
    const base_instruction_t& instruction = *elem.item_;
    for_each_piece(instruction.addr_, instruction.size_,
                   [&](engine::addr_t address, std::uint64_t length) {
                       out_.push(make_request(req_op_t::READ, address, length, elem));
                       load_queue_.insert(address, static_cast<unsigned>(length), &elem);
                       ++pieces;
                   });
    elem.num_pending_requests_ = pieces;
    if (pieces == 0) {
        // Nothing to wait for: an empty access is served at once.
        elem.served_ = true;
    }
    return true;
}

void ROB::issue_write_requests(elem_t& elem)
{
    assert(elem.wait_outbuf_ == false);
    assert(elem.wait_dest_ == false);
    const base_instruction_t& instruction = *elem.item_;
    // Writes are cut the same way but recorded nowhere, and the pending count is left untouched;
    // process_ack ignores write acknowledgements.
    for_each_piece(instruction.addr_, instruction.size_,
                   [&](engine::addr_t address, std::uint64_t length) {
                       out_.push(make_request(req_op_t::WRITE, address, length, elem));
                   });
}

void ROB::send_load(elem_t& entry)
{
    issue_read_requests(entry);
}

void ROB::send_store(elem_t& entry)
{
    issue_write_requests(entry);
    // A sent store counts as served at once, without waiting for any acknowledgement.
    entry.served_ = true;
    update_deps(entry);
}

void ROB::update_deps(elem_t&)
{
    assert(0);
}

void ROB::serve_instruction(elem_t* entry)
{
    notify_instruction_completion(*entry);
    entry->served_ = true;
    update_deps(*entry);
}

// --- Acknowledgements ---

void ROB::process_ack(const Ack& ack_message)
{
    // Only read acknowledgements are matched; all others return here.
    if (ack_message.get_op() != ack_op_t::READ) {
        return;
    }
    const auto length = static_cast<std::uint32_t>(ack_message.get_data_size());
    // The lookup uses the acknowledgement's tag and data size, matching the address and length
    // that issue_read_requests recorded for each piece.
    elem_t* entry = load_queue_.retrieve(ack_message.get_tag(), length);
    if (entry == nullptr) {
        utils::ErrorLog() << "ROB::process_ack(): Cannot find pending load for address " << std::hex
                          << ack_message.get_tag() << std::dec << " and size " << length;
        utils::fatal_exit(-1);
    }
    ack(*entry);
}

void ROB::ack(elem_t& elem)
{
    // An acknowledgement without a pending request would wrap the count.
    assert(elem.num_pending_requests_ > 0);
    // Each read piece is acknowledged separately, and the entry is served on the last one, such as
    // the second of the two pieces in the example above.
    if (--elem.num_pending_requests_ == 0) {
        elem.served_ = true;
    }
}

// --- Request counts ---

unsigned ROB::num_of_requests(unsigned long address, unsigned short size) const
{
    if (size == 0) {
        return 0;  // an empty access has no piece (its last byte would wrap)
    }
    const byte_range_t range = range_of(address, size);
    // Counts the granules touched. With a 64-byte granule (6 bits), 8 bytes at 60 end at 67, and
    // (67 >> 6) - (60 >> 6) + 1 = 2. Using the saturated last byte keeps the count right at the
    // top of memory.
    return static_cast<unsigned>((range.last >> request_size_bits_) - (address >> request_size_bits_) + 1);
}

unsigned ROB::num_aligned_requests(const base_instruction_t& instruction) const
{
    return static_cast<std::uint32_t>(((instruction.addr_ + instruction.size_) >> request_size_bits_) -
                                      (instruction.addr_ >> request_size_bits_) + 1);
}

unsigned ROB::number_of_requests(const elem_t& entry) const
{
    const base_instruction_t& instruction = *entry.item_;
    // Non-memory instructions send no requests.
    if (!instruction.is_mem()) {
        return 0;
    }
    unsigned count = 0;
    for_each_piece(instruction.addr_, instruction.size_,
                   [&](engine::addr_t, std::uint64_t) { ++count; });
    // A store's count adds, recursively, the requests of every entry waiting on it.
    if (instruction.is_store()) {
        for (const elem_t* dependant : entry.mem_dependants_) {
            count += number_of_requests(*dependant);
        }
    }
    return count;
}

// --- Simple accessors and empty hooks ---

unsigned long ROB::capacity() const
{
    return max_size_;
}

unsigned ROB::free_entries() const
{
    return static_cast<unsigned>(max_size_ - size_);
}

bool ROB::empty() const
{
    return data_.empty();
}

void ROB::set_current_wd_id(unsigned long wd_id)
{
    current_wd_id_ = wd_id;
}

void ROB::ev_update_raac(unsigned long) {}

short ROB::check_raac(const elem_t&)
{
    return -1;
}

// Empty hooks for the variants to override; the base buffer does nothing on these events.
void ROB::process_instruction_decode(base_instruction_t&) {}
void ROB::remove_waiting_buffer_entry(const elem_t&) {}
void ROB::notify_instruction_creation(const elem_t&) {}
void ROB::notify_instruction_ready(const elem_t&) {}
void ROB::notify_instruction_submission(const elem_t&) {}
void ROB::notify_instruction_completion(const elem_t&) {}
void ROB::notify_instruction_retire(const elem_t&, bool) {}
void ROB::notify_instruction_merge(const elem_t&, unsigned) {}

// --- Status ---

void ROB::print_status() const
{
    // Dumps each entry's flags and dependence counts, oldest first, then the load queue's status.
    utils::InfoLog() << "ROB status:";
    utils::InfoLog() << "Max Size: " << max_size_ << ", current size = " << size_;
    for (const elem_t& entry : data_) {
        utils::InfoLog() << std::boolalpha << "ID #" << entry.ins_id_
                         << " ROB entry reg_ready?" << entry.reg_ready_
                         << " mem_ready? " << entry.mem_ready_ << " served? " << entry.served_
                         << ", discarded? " << entry.discarded_ << ", waiting for outbuf? "
                         << entry.wait_outbuf_ << ", waiting for dest? " << entry.wait_dest_
                         << ", pending requests " << entry.num_pending_requests_
                         << ", reg_dependencies: " << entry.reg_dependencies_.size()
                         << ", reg_dependants: " << entry.reg_dependants_.size()
                         << ", mem_dependencies: " << entry.mem_dependencies_.size()
                         << ", mem_dependants: " << entry.mem_dependants_.size()
                         << ", associated item: " << entry.item_->to_string();
    }
    load_queue_.print_status();
}

}  // namespace sim::cpu::timing_models
