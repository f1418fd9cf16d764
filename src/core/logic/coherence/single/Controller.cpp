/*
 * Models one cache level's coherence logic: a set-associative main cache, a small victim cache, an
 * MSHR for outstanding misses, and bounded queues toward the next level and back to each
 * requesting port. A request enters through process_request and is dispatched by operation through
 * Req_Handlers_. It is then answered at once, queued as a miss, forwarded or stalled with a
 * reason; a stalled request is presented again. send_request drains queued requests first, then
 * turns queued MSHR entries into line fills, then writes back dirty victim-cache lines.
 * Acknowledgements arrive through inspect and process_ack, answer the waiters of MSHR entries,
 * release evict-table entries that hold back writes to a line on its way out, and finish pending
 * clears; send_ack delivers the answers port by port.
 */
#include "core/logic/coherence/single/Controller.h"

#include <algorithm>
#include <cassert>
#include <ios>
#include <iterator>
#include <limits>
#include <string>

#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/modules/memory/CacheStats.h"
#include "core/utils/Log.h"

namespace sim::logic::coherence::single {

namespace {

using engine::addr_t;

// The number of an operation, as the status report prints it.
template <typename Op>
unsigned op_number(Op op)
{
    // The enum value as an unsigned integer, so the log prints a number.
    return static_cast<unsigned>(op);
}

// Logs what is wrong and the configuration section it came from, then ends the run through
// fatal_exit; it never returns, so callers need no value after it.
[[noreturn]] void bad_configuration(const engine::Config& config, const std::string& what)
{
    utils::ErrorLog() << "[ERROR] Cache Controller " << what;
    utils::ErrorLog() << "[ERROR] At configuration from section " << config.get_name();
    utils::fatal_exit(-1);
}

[[noreturn]] void unrecognized_request_type()
{
    utils::ErrorLog() << "[Cache Controller] Can not update stats of unrecognized Request type.";
    utils::fatal_exit(-1);
}

// The statistics group of an access kind: one of the four groups by operation,
// none for a prefetch (its accesses are not counted there).
template <typename Group>
Group* stats_group(req_op_t op, Group& read, Group& write, Group& nc_read, Group& nc_write)
{
    // A prefetch gets null, and every caller skips the count on null. Any other operation (flush,
    // invalidate, clear, LAST) ends the run, since only the four demand kinds have groups.
    switch (op) {
    case req_op_t::READ: return &read;
    case req_op_t::WRITE: return &write;
    case req_op_t::NON_CACHEABLE_READ: return &nc_read;
    case req_op_t::NON_CACHEABLE_WRITE: return &nc_write;
    case req_op_t::PREFETCH: return nullptr;
    default: unrecognized_request_type();
    }
}

sim::memory::CacheStats::access_t* demand_stats(sim::memory::CacheStats& stats, req_op_t op)
{
    // Picks among the main-cache groups; victim_stats below picks the matching victim-cache
    // groups, with the same null for a prefetch.
    return stats_group(op, stats.read_, stats.write_, stats.non_cacheable_read_,
                       stats.non_cacheable_write_);
}

sim::memory::CacheStats::access_victim_t* victim_stats(sim::memory::CacheStats& stats, req_op_t op)
{
    return stats_group(op, stats.victim_read_, stats.victim_write_,
                       stats.victim_non_cacheable_read_, stats.victim_non_cacheable_write_);
}

// Whether ack is the acknowledgement of request: every field the next level
// copies back, with the byte counts swapped.
bool mirrors(const Ack& ack, const Request& request)
{
    // The ack's size must equal the request's data size and the reverse. A write-back sent with
    // size 0 and data size L is matched by an ack with size L and data size 0. Any other differing
    // field, such as wd_id, leaves the ack unmatched.
    return static_cast<std::uint32_t>(ack.get_op()) == static_cast<std::uint32_t>(request.get_op()) &&
           ack.tag == request.tag && ack.size == request.data_size && ack.data_size == request.size &&
           ack.data == request.data && ack.dep_type == request.dep_type && ack.task_type == request.task_type &&
           ack.cpu_id == request.cpu_id && ack.instruction_id == request.instruction_id &&
           ack.wd_id == request.wd_id;
}

}  // namespace

// Indexed by the numeric request operation, so the entries must follow the enum's order as the
// trailing comments list it. The four demand kinds and PREFETCH share unified_request, and
// process_request asserts the operation is below LAST.
const std::array<Controller::req_handler_t, 9> Controller::Req_Handlers_ = {{
    &Controller::unified_request,  // READ
    &Controller::unified_request,  // WRITE
    &Controller::unified_request,  // NON_CACHEABLE_READ
    &Controller::unified_request,  // NON_CACHEABLE_WRITE
    &Controller::flush_req,        // FLUSH
    &Controller::invalidate_req,   // INVALIDATE
    &Controller::unified_request,  // PREFETCH
    &Controller::clear_req,        // CLEAR
    nullptr,                       // LAST
}};

// Indexed by the numeric acknowledgement operation, in the same order as the request table up to
// CLEAR; that shared order is what lets ack_type convert by a plain cast. process_ack asserts the
// operation is below MISS before indexing.
const std::array<Controller::ack_handler_t, 10> Controller::Ack_Handlers_ = {{
    &Controller::data_ack,      // READ
    &Controller::write_ack,     // WRITE
    &Controller::data_ack,      // NON_CACHEABLE_READ
    &Controller::data_ack,      // NON_CACHEABLE_WRITE
    &Controller::null_ack,      // FLUSH
    &Controller::null_ack,      // INVALIDATE
    &Controller::prefetch_ack,  // PREFETCH
    &Controller::clear_ack,     // CLEAR
    &Controller::miss_ack,      // MISS
    nullptr,                    // LAST
}};

// ---------------------------------------------------------------------------
// Construction

std::uint64_t Controller::read_line_size(const engine::Config& config)
{
    // Checked here, before the line count divides by it.
    const auto line_size = config.get_value<std::uint64_t>("line-size");
    // Subtracting one flips the lowest set bit and every bit below it, so the AND is zero only for
    // a single set bit. 64 & 63 is 0 and passes; 48 & 47 is 32 and ends the run. Zero is rejected
    // on its own, since 0 & (0 - 1) would also give 0.
    if (line_size == 0 || (line_size & (line_size - 1)) != 0) {
        utils::ErrorLog() << "[ERROR] Cache line size should be a power of 2.";
        utils::fatal_exit(-1);
    }
    return line_size;
}

std::uint64_t Controller::main_cache_lines(const engine::Config& config) const
{
    // Reads size_, line_size_ and assoc_, so those members must be declared before cache_, because
    // members are built in declaration order. Integer division drops a partial line: size 100 with
    // 64-byte lines gives 1 line.
    const std::uint64_t lines = size_ / line_size_;
    if (lines == 0 || assoc_ == 0) {
        bad_configuration(config, "size must hold at least one line and assoc must be at least 1.");
    }
    return lines;
}

std::uint64_t Controller::read_victim_lines(const engine::Config& config)
{
    // Values below 4 are raised to 4, so a configured 2 gives 4 lines. The constructor passes this
    // count both as the line count and as the associativity of the victim cache.
    return std::max<std::uint64_t>(config.get_value<std::uint64_t>("victim-lines"), 4);
}

runtime::task_dep_t Controller::read_victim_affinity(const engine::Config& config)
{
    // The affinity defaults to runtime::ANY. insertable_into_victim_cache ANDs each line's
    // dependence type with it.
    if (!config.key_exists("victim-cache-affinity")) {
        return runtime::ANY;
    }
    const auto name = config.get_value<std::string>("victim-cache-affinity");
    // A name missing from runtime::string_to_task_dep ends the run instead of falling back to the
    // default.
    const auto found = runtime::string_to_task_dep.find(name);
    if (found == runtime::string_to_task_dep.end()) {
        bad_configuration(config, "victim-cache-affinity " + name + " is not a dependence type.");
    }
    return found->second;
}

std::uint32_t Controller::read_num_ports(const engine::Config& config)
{
    // num_ports_ bounds the output request buffer: add_output_request ends the run past it, and
    // has_output_room refuses at it.
    const auto num_ports = static_cast<std::uint32_t>(config.get_value<std::uint64_t>("num-ports"));
    if (num_ports == 0) {
        bad_configuration(config, "num-ports must be at least 1.");
    }
    return num_ports;
}

// last_level_ comes from the Global section and is true only when last-level exists and equals 1;
// it decides whether a clear is answered here or sent on. line_mask_ is the negated line size,
// which clears the offset bits: with 64-byte lines, 0x1234 becomes 0x1200. output_ack_buffer_
// starts with a single port list.
Controller::Controller(unsigned long id, sim::memory::CacheStats& stats, engine::Simulator& simulator,
                       Directory& directory, const engine::Config& config)
    : size_(config.get_value<std::uint64_t>("size")),
      line_size_(read_line_size(config)),
      assoc_(config.get_value<std::uint64_t>("assoc")),
      last_level_(config.key_exists("Global", "last-level") &&
                  config.get_value<std::uint32_t>("Global", "last-level") == 1),
      level_(config.get_value<std::uint64_t>("level")),
      id_(id),
      cache_(simulator, main_cache_lines(config), assoc_, line_size_, false,
             engine::Config(simulator.get_config(), config.get_value<std::string>("policy"))),
      simulator_(simulator),
      line_mask_(-line_size_),
      directory_(directory),
      mshr_(engine::Config(simulator.get_config(), config.get_value<std::string>("mshr")), line_size_),
      victim_cache_(simulator, read_victim_lines(config), read_victim_lines(config), line_size_, true,
                    engine::Config()),
      victim_cache_affinity_(read_victim_affinity(config)),
      num_ports_(read_num_ports(config)),
      output_ack_buffer_(1),
      stats_(stats),
      write_not_allocate_(config.key_exists("write-not-allocate") &&
                          config.get_value<bool>("write-not-allocate"))
{
    // insert stalls whenever no MSHR entry is free, so a zero-entry MSHR would stall every
    // cacheable miss; it ends the run here instead.
    if (mshr_.get_size() == 0) {
        bad_configuration(config, "MSHR size must be at least 1.");
    }
}

Controller::~Controller()
{
    // At destruction every queued miss must have been sent and every MSHR entry freed; both checks
    // run only in builds with assertions.
    assert(pending_requests_.size() == 0);
    assert(mshr_.get_size() == mshr_.get_free_size());
}

// ---------------------------------------------------------------------------
// Request path

bool Controller::process_request(unsigned port, const Request& request)
{
    assert(request.get_op() < Request::op_t::LAST);
    // A task request is forwarded once it has been served. Check for room
    // first: a stall after serving would have it served (and counted) again.
    if (is_task_request(request) && !has_output_room()) {
        stall(STALL_OUTPUT_BUFFER);
        return false;
    }
    // The handler returns the acknowledgement operation, or MISS when no answer is due now. That
    // happens when the request stalled (stalled_ and stall_reason_ set), joined or opened a miss,
    // was forwarded without allocation, or is a clear in progress.
    const Ack::op_t op = Req_Handlers_[static_cast<std::size_t>(request.get_op())](*this, port, request);
    assert(op < Ack::op_t::LAST);
    // Special tags are handled after the handler and only when it did not stall, so a request
    // presented again after a stall is forwarded once. The return value of process_special_request
    // is not used.
    if (!stalled_ && is_special_request(request)) {
        process_special_request(request);
    }
    // false means nothing was answered now. A stalled request must come back; a queued miss is
    // answered later through send_ack.
    if (op == Ack::op_t::MISS) {
        return false;
    }
    // A request without a requester port gets no acknowledgement but is still recorded as a hit
    // below.
    if (port != NO_PORT) {
        add_output_ack(port, Ack(request), nullptr);
    }
    simulator_.get_instrumentation().record_cache_hit(request.instruction_id,
                                                      static_cast<std::uint32_t>(level_));
    return true;
}

Ack::op_t Controller::unified_request(unsigned port, const Request& request)
{
    const addr_t line_addr = request.get_tag() & line_mask_;
    if (is_write(request) && evict_table_lookup(line_addr)) {
        return stall(STALL_COHERENCE);
    }
    CacheLine* const line = cache_.access(line_addr, true);
    // A present line that is not ALLOCATED is a hit. An ALLOCATED line means a miss for it is
    // outstanding, so the request goes on to the MSHR.
    if (line != nullptr && !line->locked()) {
        return serve_main_hit(request, line_addr, *line);
    }
    if (line != nullptr) {
        // A miss of this line is outstanding; the line cannot also sit in
        // the victim cache (whose copy is named line here as well).
        [[maybe_unused]] const CacheLine* const line = victim_cache_.access(line_addr, false);
        assert(line == __null);
    } else if (victim_cache_.access(line_addr, true) != nullptr) {
        return serve_victim_hit(request, line_addr);
    }
    // main_line is null unless the line is ALLOCATED, in which case handle_miss finds its MSHR
    // entry.
    return handle_miss(port, request, line);
}

Ack::op_t Controller::serve_main_hit(const Request& request, addr_t line_addr, CacheLine& line)
{
    // The first demand access to a prefetched line makes it clean and counts the prefetch as
    // useful; a later prefetch of the same line leaves the state alone.
    if (!is_prefetch(request) && line.state_ == CacheLine::PREFETCHED) {
        cache_.mark_as_clean(line_addr);
        update_stats_prefetch(request);
    }
    // Marked dirty after the prefetch check, so a write to a prefetched line ends as DIRTY.
    if (is_write(request)) {
        cache_.mark_as_dirty(line_addr);
    }
    assert(line.state_ != CacheLine::INVALID);
    update_stats_hit(request);
    // ack_type answers with the request's own operation, so a WRITE hit gets a WRITE
    // acknowledgement.
    return ack_type(request);
}

Ack::op_t Controller::serve_victim_hit(const Request& request, addr_t line_addr)
{
    if (is_noncacheable(request.get_op())) {
        // Served in place: a non-cacheable access does not bring the line back.
        if (is_noncacheable_write(request)) {
            victim_cache_.mark_as_dirty(line_addr);
        }
        update_stats_vc_hit(request);
        return ack_type(request);
    }
    // A cacheable access first moves the line into the main cache. If that stalls, nothing has
    // moved, and MISS makes the request come back later.
    if (!swap_into_main_cache(line_addr, &request)) {
        return Ack::op_t::MISS;
    }
    update_stats_vc_swap(request);
    if (is_write(request)) {
        cache_.mark_as_dirty(line_addr);
    }
    [[maybe_unused]] const CacheLine* const line = cache_.access(line_addr, true);
    assert(line != __null);
    update_stats_hit(request);
    // The line brought into the main cache counts its bytes as written, as a fill does in
    // allocate. The access counts both as a main-cache hit and as a victim-cache hit.
    stats_.mem_written_bytes_ += line_size_;
    update_stats_vc_hit(request);
    return ack_type(request);
}

bool Controller::swap_into_main_cache(addr_t line_addr, const Request* request)
{
    // Checked before anything moves, so a stall leaves both caches unchanged and the swap can
    // simply be tried again.
    if (!cache_.can_evict(line_addr)) {
        stall(STALL_FULL_SET);
        return false;
    }
    bool has_evicted = false;
    std::pair<unsigned long, CacheLine> evicted;
    // Only a full set needs a victim; otherwise the moved line takes a free way.
    if (cache_.is_full(line_addr)) {
        const auto* const candidate = cache_.inspect_evict(line_addr, false);
        assert(candidate != nullptr);
        // A dirty line the victim cache will not take is written back; that
        // needs room in the output buffer before anything moves.
        if (candidate->second.dirty() && !insertable_into_victim_cache(candidate->second) &&
            is_request_buffer_full()) {
            stall(STALL_WRITEBACK);
            return false;
        }
        evicted = cache_.evict(line_addr, false);
        has_evicted = true;
    }
    // Copied before remove, since the pointer from access refers to the victim-cache entry being
    // removed. The line keeps its state and types, so a dirty victim-cache line stays dirty in the
    // main cache.
    const CacheLine moved = *victim_cache_.access(line_addr, false);
    [[maybe_unused]] const bool victim_removed = victim_cache_.remove(line_addr);
    assert(victim_removed != false);
    [[maybe_unused]] const bool inserted = cache_.insert(line_addr, moved);
    assert(inserted == true);
    // The evicted line goes into the victim cache only after the moved line has left it. A dirty
    // line the victim cache refuses is written back; a clean one is dropped.
    if (has_evicted) {
        const auto& cache_line = evicted;
        if (insertable_into_victim_cache(cache_line.second)) {
            assert(cache_line.second.locked() == false);
            victim_cache_.insert(cache_line.first & line_mask_, cache_line.second);
            // touch_addr passes no request, so its swaps are not counted.
            if (request != nullptr) {
                update_stats_vc_insert(*request);
            }
        } else if (cache_line.second.dirty()) {
            write_back_evicted(cache_line.first);
        }
    }
    return true;
}

// The victim-cache miss is counted only when the request is accepted: a
// request that stalls is presented again and must not count twice.
Ack::op_t Controller::handle_miss(unsigned port, const Request& request, const CacheLine* main_line)
{
    const req_op_t op = request.get_op();
    // An existing entry for this tag means a miss is already outstanding, so the request joins it
    // rather than opening a second.
    MSHR::entry_t* entry = mshr_.lookup_entry(request.get_tag());
    if (entry != nullptr) {
        const bool entry_noncacheable = is_noncacheable(entry->request_.get_op());
        const bool entry_ready = entry->state_.value_ == MSHR::MSHRState::READY;
        // Mixing kinds stalls. A cacheable access cannot join a non-cacheable miss, which reserved
        // no line. A non-cacheable write cannot join a miss that is already answering or is itself
        // non-cacheable.
        if (!is_noncacheable(op) && entry_noncacheable) {
            return stall(STALL_COHERENCE);
        }
        if (op == req_op_t::NON_CACHEABLE_WRITE && (entry_ready || entry_noncacheable)) {
            return stall(STALL_COHERENCE);
        }
        if (entry_ready) {
            // The data are here and the waiters are being answered: served at once.
            update_stats_vc_miss(request);
            update_stats_hit(request);
            join_prefetch(*entry, request);
            // write_ is sticky: once any joined request writes, completion marks the line dirty.
            entry->write_ = entry->write_ || is_write(request);
            return ack_type(request);
        }
        join_prefetch(*entry, request);
        entry->write_ = entry->write_ || is_write(request);
        update_stats_vc_miss(request);
        // A request joining a miss still in flight counts as a half miss, not as a full miss.
        update_stats_half_miss(request);
    } else {
        // With write-not-allocate, a write miss (non-cacheable writes included) goes straight on,
        // with no line and no MSHR entry. The per-tag count lets several such writes to one
        // address be in flight; write_ack answers the recorded port and counts one off.
        if (is_write(request) && write_not_allocate_) {
            // Room is checked first because add_output_request ends the run when the buffer is at
            // its limit.
            if (is_request_buffer_full()) {
                return stall(STALL_OUTPUT_BUFFER);
            }
            ++write_not_allocate_table_[request.get_tag()];
            await_ack(request, awaited_kind_t::FORWARDED, port);
            add_output_request(Request(request));
            update_stats_vc_miss(request);
            update_stats_miss(request);
            return Ack::op_t::MISS;
        }
        // Every ALLOCATED line has an MSHR entry.
        [[maybe_unused]] const CacheLine* const line = main_line;
        assert(line == __null);
        // A non-cacheable miss reserves no line, so it needs only an MSHR entry, and a full MSHR
        // stalls it.
        if (is_noncacheable(op)) {
            entry = mshr_.allocate_entry(request.get_tag(), request);
            if (entry == nullptr) {
                return stall(STALL_FULL_MSHR);
            }
        } else {
            // insert checks for a free MSHR entry before reserving a line, so the allocation below
            // cannot fail.
            if (!insert(request)) {
                return Ack::op_t::MISS;
            }
            entry = mshr_.allocate_entry(request.get_tag(), request);
            assert(entry != nullptr);
        }
        entry->write_ = is_write(request);
        update_stats_vc_miss(request);
        update_stats_miss(request);
    }
    // A request without a port opens or joins the miss but leaves no waiter. data_ack completes an
    // entry whose waiter list is empty as soon as its data arrive.
    if (port != NO_PORT) {
        entry->list_.emplace_back(port, request);
    }
    // Queues a new entry for sending; an entry already queued or sent is left as it is.
    mshr_request(*entry);
    return Ack::op_t::MISS;
}

void Controller::join_prefetch(MSHR::entry_t& entry, const Request& request)
{
    // Only a demand access that joins an entry opened by a prefetch counts, as a late prefetch.
    // The saving is measured from when the entry was queued: queued at cycle 100 and joined at 130
    // records 30.
    if (is_prefetch(request) || entry.request_.get_op() != req_op_t::PREFETCH) {
        return;
    }
    update_stats_late_prefetch(request, entry.state_.time_);
    // A line is reserved for the prefetch, so the entry stays cacheable: a
    // non-cacheable access that joins it turns it into a plain read or write.
    entry.request_.op = is_write(request) ? req_op_t::WRITE : req_op_t::READ;
}

bool Controller::insert(const Request& request)
{
    const addr_t line_addr = request.get_tag() & line_mask_;
    // Checked before any eviction, so a stall leaves the cache untouched, and handle_miss can
    // allocate the entry afterwards.
    if (mshr_.get_free_size() == 0) {
        stats_.mshr_overcapacity_events_++;
        stall(STALL_FULL_MSHR);
        return false;
    }
    // A full set needs a victim; when can_evict finds none, the miss stalls with the full-set
    // reason.
    if (cache_.is_full(line_addr)) {
        if (!cache_.can_evict(line_addr)) {
            stall(STALL_FULL_SET);
            return false;
        }
        const auto* evict_candidate = cache_.inspect_evict(line_addr, false);
        assert(evict_candidate != __null);
        // Work on a copy: the evictions below free the inspected way.
        const auto inspected = *evict_candidate;
        evict_candidate = &inspected;
        const addr_t candidate_tag = evict_candidate->first;
        const CacheLine candidate = evict_candidate->second;
        // A candidate whose dependence type matches the victim-cache affinity moves there. It goes
        // directly if the victim cache takes it, otherwise after the victim cache evicts one of
        // its own lines.
        if (insertable_into_victim_cache(candidate)) {
            if (victim_cache_.insert(candidate_tag & line_mask_, candidate)) {
                [[maybe_unused]] const auto evicted = cache_.evict(line_addr, false);
                assert(evicted.first == evict_candidate->first);
            } else {
                const auto* const victim_candidate = victim_cache_.inspect_evict(candidate_tag & line_mask_, false);
                // The victim cache's own victim may need a write-back, and that needs a free
                // output slot. Checking before evicting keeps both caches unchanged on a stall.
                if (victim_candidate->second.dirty() && is_request_buffer_full()) {
                    stall(STALL_WRITEBACK);
                    return false;
                }
                const auto victim = victim_cache_.evict(candidate_tag & line_mask_, false);
                stats_.victim_evict_++;
                if (victim.second.dirty()) {
                    // The victim-cache line is written back, entered in the evict table so writes
                    // to it stall, and its address is appended to evicted_lines_.
                    add_output_request(req_op_t::WRITE, victim.first, 0, line_size_);
                    enter_evict_table(write_back_request(victim.first), awaited_kind_t::EVICT_WRITE_BACK);
                    evicted_lines_.push_back(victim.first);
                }
                const auto evicted = cache_.evict(line_addr, false);
                // Inserted right after the victim cache's eviction above, into the room it freed.
                victim_cache_.insert(evicted.first & line_mask_, evicted.second);
            }
        } else {
            // A candidate the victim cache will not take is dropped if clean and written back if
            // dirty; only the dirty case needs output room.
            if (is_request_buffer_full() && candidate.dirty()) {
                stall(STALL_WRITEBACK);
                return false;
            }
            const auto victim = cache_.evict(line_addr, false);
            if (victim.second.dirty()) {
                // Only a task line's write-back can meet a write of its
                // address in flight: its task request.
                if (!is_task_tag(victim.first)) {
                    assert(evict_table_.find(victim.first) == evict_table_.end());
                }
                write_back_evicted(victim.first);
            }
        }
    }
    // By here the set has a free way for the reserved line.
    allocate(request);
    return true;
}

void Controller::allocate(const Request& request)
{
    const addr_t line_addr = request.get_tag() & line_mask_;
    // ALLOCATED marks a fill in flight. unified_request treats the line as a miss, and clear_req
    // stalls on it, until complete_entry or prefetch_ack marks it again.
    [[maybe_unused]] const bool ret =
        cache_.insert(line_addr, CacheLine(CacheLine::ALLOCATED, request.dep_type, request.task_type));
    assert(ret == true);
    // Each reservation counts a full line of bytes written, such as 64 per miss with 64-byte
    // lines.
    stats_.mem_written_bytes_ += line_size_;
}

void Controller::write_back_evicted(addr_t tag)
{
    // A write-back carries size 0 and the line size as its data size, as write_back_request builds
    // it; its acknowledgement is matched with those two swapped.
    add_output_request(req_op_t::WRITE, tag, 0, line_size_);
    if (!is_task_tag(tag)) {
        assert(evict_table_.find(tag) == evict_table_.end());
    }
    // The evict-table entry holds back later writes to the line until write_ack or process_ack
    // releases it.
    enter_evict_table(write_back_request(tag), awaited_kind_t::EVICT_WRITE_BACK);
}

void Controller::mshr_request(MSHR::entry_t& entry)
{
    switch (entry.state_.value_) {
    // The queue time feeds the miss-time and late-prefetch statistics.
    case MSHR::MSHRState::NEW:
        pending_requests_.push_back(&entry);
        entry.state_.value_ = MSHR::MSHRState::QUEUED;
        entry.state_.time_ = simulator_.get_clock();
        break;
    case MSHR::MSHRState::QUEUED:
    case MSHR::MSHRState::SENT:
    case MSHR::MSHRState::ACKED:
        break;
    // handle_miss answers a READY entry before it would call here, so READY never reaches this
    // switch.
    default:
        assert(0);
    }
}

bool Controller::mshr_lookup(addr_t address)
{
    // Called by inspect for a read or prefetch acknowledgement. Only an entry whose miss was sent
    // can become ACKED; any other case returns false, meaning nothing here waits for it.
    MSHR::entry_t* const entry = mshr_.lookup_entry(address);
    if (entry == nullptr || entry->state_.value_ != MSHR::MSHRState::SENT) {
        return false;
    }
    entry->state_.value_ = MSHR::MSHRState::ACKED;
    return true;
}

bool Controller::evict_table_lookup(addr_t address) const
{
    // Usually empty: no hashing then.
    return !evict_table_.empty() && evict_table_.find(address) != evict_table_.end();
}

void Controller::touch_addr(addr_t address)
{
    const addr_t line_addr = address & line_mask_;
    if (cache_.access(line_addr, true) != nullptr) {
        return;
    }
    if (victim_cache_.access(line_addr, true) == nullptr) {
        return;
    }
    if (swap_into_main_cache(line_addr, nullptr)) {
        cache_.access(line_addr, true);
    }
}

bool Controller::is_special_request(const Request& request)
{
    const addr_t tag = request.get_tag();
    // Two tags start and end a task. The masked comparison ignores bit 4, so it accepts two tags,
    // and one more tag is matched exactly. Only the first two carry a task signal in
    // process_special_request.
    return tag == TASK_START_TAG || tag == TASK_END_TAG ||
           (tag & ~addr_t{0x10}) == 0xF800000000000008 || tag == 0xF800000000000010;
}

bool Controller::is_task_request(const Request& request)
{
    return is_task_tag(request.get_tag());
}

bool Controller::is_task_tag(addr_t tag)
{
    return tag == TASK_START_TAG || tag == TASK_END_TAG;
}

Ack::op_t Controller::process_special_request(const Request& request)
{
    // The other special tags carry no task signal: nothing to do for them.
    if (stalled_ || !is_task_request(request)) {
        return Ack::op_t::MISS;
    }
    // The next level treats the task request the same way.
    enter_evict_table(request, awaited_kind_t::TASK_REQUEST);
    // forward_request never stalls: without room the request waits in the overflow queue, ahead of
    // any later request.
    forward_request(Request(request));
    // When the main cache's policy has a trainer, it is told that the CPU started or ended a task
    // of this type; the CPU id is narrowed to 16 bits and the task type to 32.
    if (auto* const trainer = cache_.get_policy_trainer()) {
        const auto cpu = static_cast<std::uint16_t>(request.cpu_id);
        const auto task_type = static_cast<std::uint32_t>(request.task_type);
        if (request.get_tag() == TASK_END_TAG) {
            trainer->signal_task_end(cpu, task_type);
        } else {
            trainer->signal_task_start(cpu, task_type);
        }
    }
    // process_request does not use this return value.
    return Ack::op_t::MISS;
}

// ---------------------------------------------------------------------------
// Output buffers

void Controller::add_output_request(Request&& request)
{
    // A hard limit that ends the run when crossed, so callers check is_request_buffer_full first.
    // Requests that may exceed it go through forward_request instead.
    if (output_request_buffer_.size() >= num_ports_) {
        utils::ErrorLog() << "[ERROR] Cache Controller output request buffer limit surpassed.";
        utils::fatal_exit(-1);
    }
    output_request_buffer_.push_back(std::move(request));
}

void Controller::add_output_request(req_op_t op, addr_t tag, int size, unsigned long data_size)
{
    // The size is sign-extended through int64 before it becomes unsigned; the write-backs here
    // pass 0.
    add_output_request(Request(op, tag, static_cast<std::uint64_t>(static_cast<std::int64_t>(size)), data_size));
}

Request Controller::write_back_request(addr_t tag) const
{
    return Request(req_op_t::WRITE, tag, 0, line_size_);
}

void Controller::forward_request(Request&& request)
{
    // Once anything waits in the overflow queue, has_output_room is false, so later requests queue
    // behind it and keep their order.
    if (has_output_room()) {
        output_request_buffer_.push_back(std::move(request));
    } else {
        overflow_requests_.push_back(std::move(request));
    }
}

bool Controller::has_output_room() const
{
    // Room also requires an empty overflow queue, so a new request never overtakes one held back.
    return output_request_buffer_.size() < num_ports_ && overflow_requests_.empty();
}

bool Controller::is_request_buffer_full() const
{
    return !has_output_room();
}

void Controller::add_output_ack(unsigned port, Ack&& ack, MSHR::entry_t* mshr_entry)
{
    assert(port < output_ack_buffer_.size());
    // mshr_entry ties the answer to a miss: send_ack pops one waiter from that entry for each
    // answer delivered and completes the entry after the last.
    ack_entry_t& entry = output_ack_buffer_[port].append_slot();
    entry.ack_ = std::move(ack);
    entry.mshr_entry_ = mshr_entry;
}

bool Controller::is_empty_output_request_buffer() const
{
    // Counts as empty only when nothing is left to send. That covers queued and held-back
    // requests, misses still to be sent, and dirty victim-cache lines; send_request turns the last
    // two into requests.
    return output_request_buffer_.empty() && overflow_requests_.empty() && pending_requests_.empty() &&
           !victim_cache_.has_dirty_lines();
}

bool Controller::is_empty_output_ack_buffer() const
{
    return std::all_of(output_ack_buffer_.begin(), output_ack_buffer_.end(),
                       [](const ack_list_t& acks) { return acks.empty(); });
}

std::uint64_t Controller::get_free_lines() const
{
    std::uint64_t free_lines = 0;
    for (std::size_t set = 0; set < cache_.get_num_sets(); ++set) {
        free_lines += cache_.get_set_free_size(set);
    }
    return free_lines;
}

bool Controller::contains(addr_t address)
{
    const addr_t line_addr = address & line_mask_;
    // A line counts as held while a miss for it is outstanding, even before its data arrive.
    return cache_.access(line_addr, false) != nullptr || victim_cache_.access(line_addr, false) != nullptr ||
           mshr_.lookup_entry(line_addr) != nullptr;
}

Ack::op_t Controller::stall(std::uint32_t reason)
{
    // Returns MISS so a handler can end with return stall(...). stalled_ stays set until a sent
    // request, an acknowledgement or a completed entry clears it.
    stalled_ = true;
    stall_reason_ = reason;
    return Ack::op_t::MISS;
}

bool Controller::insertable_into_victim_cache(const CacheLine& line) const
{
    // A non-zero AND of the line's dependence type with the configured affinity admits the line.
    return (line.get_dep_type() & victim_cache_affinity_) != 0;
}

Ack::op_t Controller::ack_type(const Request& request)
{
    // Relies on the request and acknowledgement enums numbering their shared operations alike; an
    // operation at or past LAST maps to the acknowledgement LAST.
    return request.get_op() < req_op_t::LAST ? static_cast<Ack::op_t>(request.get_op()) : Ack::op_t::LAST;
}

bool Controller::is_write(const Request& request)
{
    // Non-cacheable writes count as writes too, so they mark lines dirty, set write_ and follow
    // write-not-allocate.
    return request.get_op() == req_op_t::WRITE || request.get_op() == req_op_t::NON_CACHEABLE_WRITE;
}

bool Controller::is_prefetch(const Request& request)
{
    return request.get_op() == req_op_t::PREFETCH;
}

bool Controller::is_noncacheable_write(const Request& request)
{
    return request.get_op() == req_op_t::NON_CACHEABLE_WRITE;
}

bool Controller::is_noncacheable(req_op_t op)
{
    return op == req_op_t::NON_CACHEABLE_READ || op == req_op_t::NON_CACHEABLE_WRITE;
}

// ---------------------------------------------------------------------------
// Sending

bool Controller::send_request(Output& output)
{
    // Each call sends at most one request. First, held-back requests move into the buffer, oldest
    // first, until it holds num_ports_.
    for (;;) {
        while (!overflow_requests_.empty() && output_request_buffer_.size() < num_ports_) {
            output_request_buffer_.splice(output_request_buffer_.end(), overflow_requests_,
                                          overflow_requests_.begin());
        }
        if (!output_request_buffer_.empty()) {
            // A refused write leaves the request at the front for the next call.
            if (!output.write_request(output_request_buffer_.front())) {
                return false;
            }
            output_request_buffer_.pop_front();
            // Sending frees a slot, so any stall is cleared.
            stalled_ = false;
            return true;
        }
        // Reached only with both buffers empty, so the miss request built here is the only one
        // queued and goes out in the next pass of the loop.
        if (!pending_requests_.empty()) {
            MSHR::entry_t& entry = *pending_requests_.front();
            const Request& opened_by = entry.request_;
            req_op_t op = opened_by.get_op();
            // Non-cacheable accesses and prefetches keep their operation; every other opener
            // fetches the line as a READ.
            if (op != req_op_t::NON_CACHEABLE_READ && op != req_op_t::NON_CACHEABLE_WRITE &&
                op != req_op_t::PREFETCH) {
                op = req_op_t::READ;  // a write miss fetches the line
            }
            // A fill asks for line_size_ bytes at the line address with data size 0: tag 0x1234
            // with 64-byte lines asks for 64 bytes at 0x1200. The remaining fields come from the
            // request that opened the entry.
            Request miss(op, opened_by.get_tag() & line_mask_, line_size_, 0);
            miss.flag = opened_by.flag;
            miss.data = opened_by.data;
            miss.dep_type = opened_by.dep_type;
            miss.task_type = opened_by.task_type;
            miss.cpu_id = opened_by.cpu_id;
            miss.instruction_id = opened_by.instruction_id;
            miss.wd_id = opened_by.wd_id;
            miss.remaining_bytes = opened_by.remaining_bytes;
            output_request_buffer_.push_back(std::move(miss));
            // SENT lets inspect mark the entry ACKED when its answer arrives.
            entry.state_.value_ = MSHR::MSHRState::SENT;
            pending_requests_.pop_front();
            continue;
        }
        // Dirty victim-cache lines are written back one per pass, and only when no other request
        // or miss is waiting.
        if (victim_cache_.has_dirty_lines()) {
            const auto pending_write = victim_cache_.pop_dirty_line();
            if (victim_cache_.access(pending_write.first, false) == nullptr) {
                continue;  // the line was dropped since it became dirty
            }
            Request write_back = write_back_request(pending_write.first);
            write_back.dep_type = pending_write.second.dep_type_;
            write_back.task_type = pending_write.second.task_type_;
            // Marked clean so the line is not written back again; the write-back request carries
            // the dependence and task type the line had.
            victim_cache_.mark_line(pending_write.first, CacheLine(CacheLine::VALID, runtime::NON_IN_OUT, 0));
            // A task line's task request may still wait in the evict table.
            if (!is_task_tag(pending_write.first)) {
                assert(evict_table_.find(pending_write.first) == evict_table_.end());
            }
            enter_evict_table(write_back, awaited_kind_t::EVICT_WRITE_BACK);
            output_request_buffer_.push_back(std::move(write_back));
            continue;
        }
        return false;
    }
}

bool Controller::send_ack(unsigned port, Input& input)
{
    const unsigned input_port_index = port;
    assert(input_port_index < output_ack_buffer_.size());
    ack_list_t& acks = output_ack_buffer_[input_port_index];
    // Each call delivers at most one answer, the oldest one of the port.
    if (acks.empty()) {
        return false;
    }
    const ack_entry_t& ack_entry = acks.front();
    if (!input.write_ack(ack_entry.ack_)) {
        return false;
    }
    // An answer to a miss waiter removes that waiter. The last one delivered frees the entry, so
    // the entry stays until all its answers are out.
    if (ack_entry.mshr_entry_ != nullptr) {
        assert(ack_entry.mshr_entry_->list_.empty() == false);
        assert(ack_entry.mshr_entry_->state_.value_ == sim::logic::memory::MSHR::MSHRState::READY);
        MSHR::entry_t& entry = *ack_entry.mshr_entry_;
        entry.list_.pop_front();
        if (entry.list_.empty()) {
            complete_entry(entry);
        }
    }
    // Popped last, since ack_entry refers to the list's front.
    acks.pop_front();
    return true;
}

// ---------------------------------------------------------------------------
// Acknowledgements

void Controller::process_ack(const Ack& ack)
{
    assert(ack.get_op() < Ack::op_t::MISS);
    // A task request sent on is answered by its own acknowledgement, whatever
    // its operation; it must not complete a miss of the same line. It is a
    // write of the evict table: a clear that found its line there, dirty,
    // waits for it. A clear looks lines up by line address, so it never
    // waits for a task request whose tag lies inside a line.
    if (take_awaited(ack, true)) {
        // The task request's acknowledgement releases its evict-table entry unless a write-back of
        // the same tag is still awaited.
        const addr_t address = ack.get_tag();
        release_evict_entry(address);
        stalled_ = false;
        if ((address & line_mask_) == address) {
            count_off_clear_write_backs(address);
        }
        return;
    }
    // Every other acknowledgement is dispatched by operation; a write handler then matches it only
    // against records that are not task requests.
    Ack_Handlers_[static_cast<std::size_t>(ack.get_op())](*this, ack);
}

void Controller::acknowledge_waiters(MSHR::entry_t& entry)
{
    // One answer per waiter, in the order they joined; each carries the entry so send_ack can
    // count them off.
    for (auto i = entry.list_.begin(); i != entry.list_.end(); ++i) {
        assert(i->port_ < output_ack_buffer_.size());
        add_output_ack(i->port_, Ack(i->request_), &entry);
    }
}

void Controller::complete_entry(MSHR::entry_t& entry)
{
    // A non-cacheable entry reserved no line, so only the entry itself is freed.
    if (!is_noncacheable(entry.request_.get_op())) {
        const addr_t line_addr = entry.tag_ & line_mask_;
        // A flush of the cache contents may have dropped the reserved line.
        if (cache_.access(line_addr, false) != nullptr) {
            // Any write among the joined requests leaves the line DIRTY; otherwise it becomes a
            // plain VALID line.
            if (entry.write_) {
                cache_.mark_as_dirty(line_addr);
            } else {
                cache_.mark_line(line_addr, CacheLine(CacheLine::VALID, runtime::NON_IN_OUT, 0));
            }
        }
    }
    mshr_.remove_entry(entry);
    // A freed entry may let a stalled miss proceed, so the stall is cleared.
    stalled_ = false;
}

void Controller::await_ack(const Request& sent, awaited_kind_t kind, std::uint32_t port)
{
    // Keyed by tag with a list per tag: a task tag can have a write-back and a task request
    // awaited at once, and write-not-allocate writes to one address can overlap.
    awaited_requests_[sent.get_tag()].push_back({sent, kind, port});
}

std::optional<Controller::awaited_request_t> Controller::take_awaited(const Ack& ack, bool task_request)
{
    // Quick exit for the common case of an empty map.
    if (awaited_requests_.empty()) {
        return std::nullopt;
    }
    const auto awaited = awaited_requests_.find(ack.get_tag());
    if (awaited == awaited_requests_.end()) {
        return std::nullopt;
    }
    auto& list = awaited->second;
    // Task requests and other writes are kept apart: an acknowledgement matches only records of
    // the kind asked for, and only when mirrors agrees on every field. The first match is taken,
    // so equal records are answered oldest first.
    const auto found = std::find_if(list.begin(), list.end(), [&](const awaited_request_t& sent) {
        return (sent.kind_ == awaited_kind_t::TASK_REQUEST) == task_request && mirrors(ack, sent.request_);
    });
    if (found == list.end()) {
        return std::nullopt;
    }
    awaited_request_t taken = std::move(*found);
    list.erase(found);
    // An emptied list is erased, so the empty() checks in take_awaited and awaits_evict_write keep
    // working.
    if (list.empty()) {
        awaited_requests_.erase(awaited);
    }
    return taken;
}

bool Controller::awaits_forwarded_write(const Ack& ack) const
{
    // Only checks; data_ack then hands the acknowledgement to write_ack, which takes the record.
    const auto awaited = awaited_requests_.find(ack.get_tag());
    return awaited != awaited_requests_.end() &&
           std::any_of(awaited->second.begin(), awaited->second.end(),
                       [&](const awaited_request_t& sent) {
                           return sent.kind_ == awaited_kind_t::FORWARDED && mirrors(ack, sent.request_);
                       });
}

bool Controller::awaits_evict_write(addr_t address) const
{
    if (awaited_requests_.empty()) {
        return false;
    }
    const auto awaited = awaited_requests_.find(address);
    return awaited != awaited_requests_.end() &&
           std::any_of(awaited->second.begin(), awaited->second.end(), [](const awaited_request_t& sent) {
               // Both kinds go through the evict table, so while either is awaited the address
               // must stay blocked.
               return sent.kind_ == awaited_kind_t::TASK_REQUEST || sent.kind_ == awaited_kind_t::EVICT_WRITE_BACK;
           });
}

void Controller::enter_evict_table(const Request& sent, awaited_kind_t kind)
{
    // Only a task tag can have a write-back and a task request in flight
    // together; pairing each with its own acknowledgement needs them recorded.
    if (is_task_tag(sent.get_tag())) {
        await_ack(sent, kind);
    }
    // The value 1 marks an acknowledgement not yet seen. inspect sets it to 0 when one arrives,
    // while the entry itself stays until release_evict_entry.
    evict_table_[sent.get_tag()] = 1;
}

void Controller::release_evict_entry(addr_t address)
{
    const auto entry = evict_table_.find(address);
    // Kept while another write-back or task request to the same address is still awaited, as when
    // a task tag's write-back is acknowledged before its task request.
    if (entry != evict_table_.end() && !awaits_evict_write(address)) {
        evict_table_.erase(entry);
    }
}

bool Controller::clear_covers(const ClearRequest& clear, addr_t address) const
{
    const addr_t tag = clear.request_.get_tag();
    const addr_t first = tag & line_mask_;
    // A range running past the top of the address space ends there, as in clear_req.
    const addr_t last = clear.request_.get_size() > std::numeric_limits<addr_t>::max() - tag
                            ? std::numeric_limits<addr_t>::max()
                            : tag + clear.request_.get_size();
    return address >= first && address < last;
}

void Controller::data_ack(const Ack& ack)
{
    const addr_t address = ack.get_tag();
    // A non-cacheable write forwarded without allocation is answered like
    // any write-not-allocate write.
    if (ack.get_op() == Ack::op_t::NON_CACHEABLE_WRITE && awaits_forwarded_write(ack)) {
        write_ack(ack);
        return;
    }
    MSHR::entry_t* const mshr_entry = mshr_.lookup_entry(address);
    // Any other data acknowledgement answers an outstanding miss that has not been answered yet.
    assert(mshr_entry != __null);
    assert(mshr_entry->state_.value_ != sim::logic::memory::MSHR::MSHRState::READY);
    stalled_ = false;
    // Waiters are queued their answers before the entry turns READY. Requests that arrive while
    // these answers drain are served at once by handle_miss.
    acknowledge_waiters(*mshr_entry);
    mshr_entry->state_.value_ = MSHR::MSHRState::READY;
    // Miss time runs from when mshr_request queued the entry up to now.
    stats_.miss_time_.add_sample(simulator_.get_clock() - mshr_entry->state_.time_);
    if (ack.get_op() == Ack::op_t::READ) {
        [[maybe_unused]] const CacheLine* const line = cache_.access(address & line_mask_, false);
        // A flush of the cache contents may have dropped the reserved line.
        assert(line == nullptr || line->state_ == CacheLine::ALLOCATED);
        // A fill may be what a pending clear still waits for. next is taken first because
        // process_clear_request may erase the clear.
        for (auto clear = clear_requests_.begin(); clear != clear_requests_.end();) {
            const auto next = std::next(clear);
            if (clear->pending_fills_ > 0 && clear_covers(*clear, address)) {
                --clear->pending_fills_;
                process_clear_request(clear);
            }
            clear = next;
        }
    }
    // A miss without requester (port all ones) completes with its data.
    if (mshr_entry->list_.empty()) {
        complete_entry(*mshr_entry);
    }
}

void Controller::prefetch_ack(const Ack& ack)
{
    const addr_t address = ack.get_tag();
    const addr_t line_addr = address & line_mask_;
    MSHR::entry_t* const mshr_entry = mshr_.lookup_entry(address);
    assert(mshr_entry != __null);
    assert(mshr_entry->state_.value_ != sim::logic::memory::MSHR::MSHRState::READY);
    stalled_ = false;
    acknowledge_waiters(*mshr_entry);
    const CacheLine* const line = cache_.access(line_addr, false);
    // A flush of the cache contents may have dropped the reserved line.
    assert(line == nullptr || line->state_ == CacheLine::ALLOCATED);
    mshr_entry->state_.value_ = MSHR::MSHRState::READY;
    // With waiters, the entry completes through send_ack after the last answer, as a demand miss
    // would.
    if (!mshr_entry->list_.empty()) {
        return;
    }
    // An unjoined prefetch leaves the line PREFETCHED and frees the entry directly; the first
    // demand hit makes it clean in serve_main_hit.
    if (mshr_entry->request_.get_op() == req_op_t::PREFETCH) {
        if (line != nullptr) {
            cache_.mark_line(line_addr, CacheLine(CacheLine::PREFETCHED, runtime::NON_IN_OUT, 0));
        }
        mshr_.remove_entry(*mshr_entry);
    } else {
        // A demand access without requester joined the prefetch.
        complete_entry(*mshr_entry);
    }
}

void Controller::write_ack(const Ack& ack)
{
    const addr_t address = ack.get_tag();
    // Takes the record of a non-task write that mirrors this acknowledgement, if there is one.
    const std::optional<awaited_request_t> write = take_awaited(ack);
    // Without a record the acknowledgement belongs to a write-back of a non-task address, which
    // only the evict table tracks.
    if (!write || write->kind_ == awaited_kind_t::EVICT_WRITE_BACK) {
        // A write-back of an evicted, eagerly written or cleared line: the
        // evict table holds its address.
        if (evict_table_lookup(address)) {
            release_evict_entry(address);
            stalled_ = false;
        }
    } else if (write->kind_ == awaited_kind_t::FORWARDED) {
        // A requester's write: answered once, on its own port, and never
        // when it came without a requester.
        if (write->port_ != NO_PORT) {
            add_output_ack(write->port_, Ack(ack), nullptr);
        }
        // The count drops by one per answer and the entry goes at 1, or at 0 after inspect. With
        // two writes in flight, the first answer leaves 1 and the second erases it.
        const auto forwarded = write_not_allocate_table_.find(address);
        if (forwarded != write_not_allocate_table_.end()) {
            if (forwarded->second > 1) {
                --forwarded->second;
            } else {
                write_not_allocate_table_.erase(forwarded);
            }
        }
        stalled_ = false;
    }
    // Nobody here waits for a flush write-back: taking its record is all.
    count_off_clear_write_backs(address);
}

void Controller::count_off_clear_write_backs(addr_t address)
{
    // A clear that waits for nothing more has already been answered or forwarded.
    for (auto clear = clear_requests_.begin(); clear != clear_requests_.end();) {
        // next is saved first because process_clear_request erases a clear that is done.
        const auto next = std::next(clear);
        // Each write acknowledgement inside a clear's range counts off one of the write-backs that
        // clear waits for.
        if (clear->pending_writebacks_ > 0 && clear_covers(*clear, address)) {
            --clear->pending_writebacks_;
            process_clear_request(clear);
        }
        clear = next;
    }
}

void Controller::clear_ack(const Ack& ack)
{
    // The range length travels in the data size of the acknowledgement,
    // where Ack(request) puts the request's size. Only a clear that was sent
    // on can be answered, the oldest first; one still waiting for its
    // write-backs has not been sent on.
    for (auto clear = clear_requests_.begin(); clear != clear_requests_.end(); ++clear) {
        if (clear->forwarded_ && clear->request_.get_tag() == ack.get_tag() &&
            clear->request_.get_size() == ack.get_data_size()) {
            // The requester is answered with the clear itself, or not at all when it came without
            // a port.
            if (clear->port_ != NO_PORT) {
                add_output_ack(clear->port_, Ack(clear->request_), nullptr);
            }
            clear_requests_.erase(clear);
            return;
        }
    }
    // An acknowledgement that matches no forwarded clear ends the run.
    utils::ErrorLog() << "[ERROR] Received clear request for addres " << ack.get_tag() << " and size "
                      << ack.get_data_size() << " but we did not generate/relly it.";
    utils::fatal_exit(-1);
}

void Controller::null_ack(const Ack&) {}

void Controller::miss_ack(const Ack&) {}

bool Controller::inspect(const Ack& ack)
{
    const addr_t address = ack.get_tag();
    // Reports whether this controller waits for the acknowledgement, marking the wait as seen.
    switch (ack.get_op()) {
    case Ack::op_t::READ:
    case Ack::op_t::NON_CACHEABLE_READ:
    case Ack::op_t::PREFETCH:
        return mshr_lookup(address);
    case Ack::op_t::WRITE:
    case Ack::op_t::NON_CACHEABLE_WRITE: {
        const auto evicted = evict_table_.find(address);
        // A write-back in the evict table is marked by zeroing its value; the entry stays until
        // release_evict_entry removes it.
        if (evicted != evict_table_.end() && evicted->second != 0) {
            evicted->second = 0;
            stalled_ = false;
            return true;
        }
        const auto forwarded = write_not_allocate_table_.find(address);
        // A forwarded write-not-allocate write is marked the same way, and write_ack then erases
        // its count.
        if (forwarded != write_not_allocate_table_.end() && forwarded->second != 0) {
            forwarded->second = 0;
            stalled_ = false;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// FLUSH, INVALIDATE and CLEAR

Ack::op_t Controller::flush_req(unsigned, const Request& request)
{
    const addr_t line_addr = request.get_tag() & line_mask_;
    const CacheLine* const line = cache_.access(line_addr, true);
    // A missing line, or one with a miss in flight, is answered at once with nothing forwarded.
    if (line == nullptr || line->locked()) {
        return Ack::op_t::FLUSH;
    }
    // One free slot is checked, yet up to two requests are forwarded below; forward_request holds
    // back whatever does not fit.
    if (!has_output_room()) {
        return stall(STALL_OUTPUT_BUFFER);
    }
    if (line->dirty()) {
        // The flush write-back is recorded so write_ack can take its acknowledgement; it does not
        // enter the evict table.
        await_ack(write_back_request(line_addr), awaited_kind_t::FLUSH_WRITE_BACK);
        forward_request(write_back_request(line_addr));
    }
    // The line is removed before the flush is sent on, whether it was clean or dirty.
    cache_.remove(line_addr);
    forward_request(Request(request));
    return Ack::op_t::FLUSH;
}

Ack::op_t Controller::invalidate_req(unsigned, const Request& request)
{
    // Room is checked first, so a stall changes nothing.
    if (!has_output_room()) {
        return stall(STALL_OUTPUT_BUFFER);
    }
    const addr_t line_addr = request.get_tag() & line_mask_;
    const CacheLine* const line = cache_.access(line_addr, true);
    // An unlocked line is dropped even when dirty, with no write-back; a line with a miss in
    // flight stays.
    if (line != nullptr && !line->locked()) {
        cache_.remove(line_addr);
    }
    forward_request(Request(request));
    return Ack::op_t::INVALIDATE;
}

Ack::op_t Controller::clear_req(unsigned port, const Request& request)
{
    if (!has_output_room()) {
        return stall(STALL_OUTPUT_BUFFER);
    }
    const addr_t first = request.get_tag() & line_mask_;
    const addr_t tag = request.get_tag();
    // The end is clamped to the top of the address space when tag plus size would overflow.
    const addr_t end = request.get_size() > std::numeric_limits<addr_t>::max() - tag
                           ? std::numeric_limits<addr_t>::max()
                           : tag + request.get_size();
    // Visits each line from the tag's line up to end, and stops when the visitor returns false or
    // the next step would wrap. With 64-byte lines, tag 0x1010 and size 0x80 visit 0x1000, 0x1040
    // and 0x1080.
    const auto for_each_line = [&](auto&& visit) {
        for (addr_t line_addr = first; line_addr < end; line_addr += line_size_) {
            if (!visit(line_addr) || line_addr > std::numeric_limits<addr_t>::max() - line_size_) {
                return;
            }
        }
    };
    // A line with a miss in flight is cleared once its fill completed.
    bool busy = false;
    // The first pass changes nothing, so a stall on any reserved line leaves the whole range
    // untouched.
    for_each_line([&](addr_t line_addr) {
        const CacheLine* const line = cache_.access(line_addr, false);
        busy = line != nullptr && line->locked();
        return !busy;
    });
    if (busy) {
        return stall(STALL_COHERENCE);
    }
    std::uint32_t writebacks = 0;
    for_each_line([&](addr_t line_addr) {
        const CacheLine* const line = cache_.access(line_addr, true);
        if (line == nullptr) {
            return true;
        }
        assert(line->state_ != CacheLine::INVALID);
        // Clean lines are dropped at once.
        if (line->state_ == CacheLine::VALID) {
            cache_.remove(line_addr);
        } else if (line->state_ == CacheLine::DIRTY) {
            // A dirty line whose address is already in the evict table is left in place and only
            // counted. Either way, a write acknowledgement in range counts it off through
            // count_off_clear_write_backs.
            if (!evict_table_lookup(line_addr)) {
                Request write_back = write_back_request(line_addr);
                enter_evict_table(write_back, awaited_kind_t::EVICT_WRITE_BACK);
                forward_request(std::move(write_back));
                cache_.remove(line_addr);
            }
            ++writebacks;
        }
        return true;
    });
    // Recorded with its write-back count; process_clear_request finishes it at once when nothing
    // is outstanding.
    clear_requests_.emplace_back(port, writebacks, 0, request);
    process_clear_request(std::prev(clear_requests_.end()));
    // MISS because any answer comes later, from process_clear_request or clear_ack.
    return Ack::op_t::MISS;
}

void Controller::process_clear_request(std::list<ClearRequest>::iterator clear)
{
    // Acts only once, and only when no write-back or fill is outstanding.
    if (clear->forwarded_ || clear->pending_writebacks_ + clear->pending_fills_ != 0) {
        return;
    }
    // Below the last level the clear goes on and stays listed until clear_ack matches its answer.
    if (!last_level_) {
        forward_request(Request(clear->request_));  // answered by clear_ack
        clear->forwarded_ = true;
        return;
    }
    if (clear->port_ != NO_PORT) {
        add_output_ack(clear->port_, Ack(clear->request_), nullptr);
    }
    // At the last level it is answered here and dropped; the iterator is invalid afterwards.
    clear_requests_.erase(clear);
}

// ---------------------------------------------------------------------------
// Emptying and status

void Controller::flush_contents()
{
    // Drops the lines of both caches without writing anything back.
    victim_cache_.flush();
    cache_.flush();  // the storage forgets its queued dirty lines with them
}

void Controller::clear_buffers()
{
    // Drops queued requests, answers and MSHR entries without sending them.
    output_request_buffer_.clear();
    overflow_requests_.clear();
    pending_requests_.clear();
    for (auto& acks : output_ack_buffer_) {
        acks.clear();
    }
    mshr_.clear_entries();
}

void Controller::print_status() const
{
    // Prints each buffered request as operation, hex tag, size, data size, data and wd_id. It then
    // prints each port's answers the same way, followed by the MSHR and the evict table.
    utils::InfoLog() << "[CacheL" << level_ << ":" << id_ << "] Logic::cache status:";
    utils::InfoLog() << " - Pending requests: " << output_request_buffer_.size() << " of " << num_ports_;
    const auto print_request = [](const Request& request) {
        utils::InfoLog() << " + " << op_number(request.get_op()) << ":0x" << std::hex << request.get_tag()
                         << std::dec << ":" << request.get_size() << ":" << request.get_data_size() << ":"
                         << request.get_data() << ":" << request.wd_id;
    };
    for (const Request& request : output_request_buffer_) {
        print_request(request);
    }
    if (!overflow_requests_.empty()) {
        utils::InfoLog() << " - Held back requests: " << overflow_requests_.size();
        for (const Request& request : overflow_requests_) {
            print_request(request);
        }
    }
    for (std::size_t port = 0; port < output_ack_buffer_.size(); ++port) {
        const auto& acks = output_ack_buffer_[port];
        utils::InfoLog() << " - Port " << port << " has " << acks.size() << " pending ACKs.";
        for (const ack_entry_t& entry : acks) {
            const Ack& ack = entry.ack_;
            utils::InfoLog() << "   - Ack: " << op_number(ack.get_op()) << ":0x" << std::hex << ack.get_tag()
                             << std::dec << ":" << ack.get_size() << ":" << ack.get_data_size() << ":"
                             << ack.get_data() << ":" << ack.wd_id;
        }
    }
    utils::InfoLog() << " - MSHR status:";
    mshr_.print_status();
    utils::InfoLog() << " - EvictTable size " << evict_table_.size() << " contents:";
    for (const auto& [address, value] : evict_table_) {
        utils::InfoLog() << std::hex << address << ":" << value;
    }
}

// ---------------------------------------------------------------------------
// Statistics

void Controller::update_stats_hit(const Request& request)
{
    if (auto* const group = demand_stats(stats_, request.get_op())) {
        // Counted per wd_id; a prefetch has no group and is not counted.
        ++group->hit_[request.wd_id];
    }
}

void Controller::update_stats_miss(const Request& request)
{
    if (auto* const group = demand_stats(stats_, request.get_op())) {
        ++group->miss_[request.wd_id];
    }
}

void Controller::update_stats_half_miss(const Request& request)
{
    if (auto* const group = demand_stats(stats_, request.get_op())) {
        ++group->half_miss_[request.wd_id];
    }
}

void Controller::update_stats_vc_hit(const Request& request)
{
    if (auto* const group = victim_stats(stats_, request.get_op())) {
        ++group->hit_[request.wd_id];
    }
}

void Controller::update_stats_vc_miss(const Request& request)
{
    if (auto* const group = victim_stats(stats_, request.get_op())) {
        ++group->miss_[request.wd_id];
    }
}

void Controller::update_stats_prefetch(const Request& request)
{
    simulator_.get_instrumentation().record_prefetch_hit(request.instruction_id,
                                                         static_cast<std::uint32_t>(level_));
    // Non-cacheable accesses are counted with their cacheable kind.
    switch (request.get_op()) {
    case req_op_t::READ:
    case req_op_t::NON_CACHEABLE_READ: stats_.read_request_on_prefetched_line_++; break;
    case req_op_t::WRITE:
    case req_op_t::NON_CACHEABLE_WRITE: stats_.write_request_on_prefetched_line_++; break;
    case req_op_t::PREFETCH: break;
    default: unrecognized_request_type();
    }
}

void Controller::update_stats_late_prefetch(const Request& request, engine::cycles_t queued)
{
    // Cycles between the prefetch's entry being queued and the demand access joining it.
    const engine::cycles_t saved = simulator_.get_clock() - queued;
    switch (request.get_op()) {
    case req_op_t::READ:
    case req_op_t::NON_CACHEABLE_READ:
        stats_.read_request_on_mshr_prefetch_++;
        stats_.read_late_prefetch_time_saved_.add_sample(saved);
        break;
    case req_op_t::WRITE:
    case req_op_t::NON_CACHEABLE_WRITE:
        stats_.write_request_on_mshr_prefetch_++;
        stats_.write_late_prefetch_time_saved_.add_sample(saved);
        break;
    case req_op_t::PREFETCH: break;
    default: unrecognized_request_type();
    }
}

void Controller::update_stats_vc_swap(const Request& request)
{
    // Counted for every operation, prefetches included, unlike the grouped counters.
    ++stats_.victim_swap_[request.wd_id];
}

void Controller::update_stats_vc_insert(const Request& request)
{
    // Non-cacheable writes count as writes here.
    if (is_write(request)) {
        ++stats_.victim_insert_on_write_[request.wd_id];
    } else {
        ++stats_.victim_insert_on_read_[request.wd_id];
    }
}

}  // namespace sim::logic::coherence::single
