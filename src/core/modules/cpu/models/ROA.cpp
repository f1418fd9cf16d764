/*
 * Paces a reorder buffer between an instruction buffer and the memory system. Each cycle() first
 * pairs the recorded send and acknowledgement times of every tracked operation into latency
 * statistics, then commits, then issues; each of the two steps is limited by a configured rate
 * that may be fractional. compute_next_cycle tells the scheduler when another cycle is needed.
 * Requests the reorder buffer produces wait in out_ until the owner takes them through
 * peek_mem_request and pop_mem_request (or get_mem_request), which stamp their send time.
 * ack_mem_response hands each acknowledgement to the buffer and stamps its arrival. Counters go to
 * the slot of the current wd id.
 */
#include "core/modules/cpu/models/ROA.h"

#include <cassert>
#include <cstdint>
#include <utility>

#include "core/modules/cpu/models/complex_ROB.h"
#include "core/modules/cpu/models/riscv_ROB.h"
#include "core/modules/cpu/models/simple_ROB.h"
#include "core/utils/Log.h"

namespace sim::cpu::timing_models {

namespace {

using logic::coherence::single::ack_op_t;
using logic::coherence::single::req_op_t;

// How many instructions a step paced at rate may handle in cycle now, when
// it last made progress at reference: 0 while a rate below 1 holds it back.
// Single precision as configured, with a small margin so that rates such as
// 1/3 reach a whole instruction when they should.
unsigned step_width(float rate, engine::cycles_t now, engine::cycles_t reference)
{
    // Below 1, credit builds up over the cycles since the last progress. With rate 0.25 and last
    // progress at cycle 10, cycle 13 gives 3 × 0.25 = 0.75, so the width is 0; cycle 14 gives 1.0,
    // so the width is 1.
    if (rate < 1.0f) {
        const engine::cycles_t elapsed = now - reference;  // wraps while reference is NEVER
        const float credit = static_cast<float>(elapsed) * rate;
        return static_cast<double>(credit) + 1e-9 < 1.0 ? 0 : 1;
    }
    // At 1 or more, the width is the integer part of the rate in every cycle, whatever the
    // reference: rate 2.5 allows 2 instructions per cycle.
    return static_cast<unsigned>(static_cast<double>(rate) + 1e-9);
}

// A rate must be above 0 and at most rob_size: anything else is no usable
// configuration.
void check_positive(const char* name, float rate)
{
    // Written as a negated greater-than so that a NaN rate is rejected too, not only zero and
    // negative rates.
    if (!(rate > 0.0f)) {
        utils::ErrorLog() << "[ERROR] Configuration file has a non-positive " << name << " ("
                          << static_cast<double>(rate) << ")";
        utils::fatal_exit(-1);
    }
}

void check_bound(const char* name, float rate, unsigned rob_size)
{
    // Only a rate strictly above rob_size is rejected; rate 64 with a 64-entry buffer is accepted.
    if (rate > static_cast<float>(rob_size)) {
        utils::ErrorLog() << "[ERROR] Configuration file has a bigger " << name << " ("
                          << static_cast<double>(rate) << ") than rob_size (" << rob_size << ")";
        utils::fatal_exit(-1);
    }
}

// Pairs acknowledgements with requests of one operation, oldest first.
void pair_latencies(std::deque<engine::cycles_t>& sent, std::deque<engine::cycles_t>& acked,
                    stats::Average& latency, stats::Counter& acks, std::uint64_t wd_id)
{
    // Pairing goes strictly by order, so the n-th acknowledgement matches the n-th send. Sends at
    // 5 and 8 with acknowledgements at 20 and 21 give latencies 15 and 13. Whatever stays
    // unmatched waits for a later call.
    while (!acked.empty() && !sent.empty()) {
        latency.add_sample(static_cast<double>(acked.front() - sent.front()));
        acked.pop_front();
        sent.pop_front();
        // Each pair counts for the wd id current at pairing time, which may differ from the one
        // current when the request was sent.
        acks[wd_id] += 1;
    }
}

}  // namespace

// Reads and checks both rates; a bad value ends the program. It then builds the reorder buffer
// kind named by detail_mode, keeping cpu_mode_'s initial value when that key is absent. The buffer
// is handed out_ and stats_, so both must exist before it.
ROA::ROA(std::uint32_t id, engine::Simulator& sim, const engine::Config& cpu, const engine::Config& dl1,
         mem_buffer_t** in)
    : issue_rate_(cpu.get_value<float>("issue_rate")),
      commit_rate_(cpu.get_value<float>("commit_rate")),
      id_(id),
      sim_(sim),
      in_(in),
      stats_(*this)
{
    if (cpu.key_exists("detail_mode")) {
        // An unknown name throws std::out_of_range out of the constructor.
        cpu_mode_ = cpu_mode_map_.at(cpu.get_value<std::string>("detail_mode"));
    }
    check_positive("issue_rate", issue_rate_);
    check_positive("commit_rate", commit_rate_);
    assert(issue_rate_ > 0);
    assert(commit_rate_ > 0);
    const unsigned rob_size = cpu.get_value<unsigned>("rob_size");
    check_bound("issue_rate", issue_rate_, rob_size);
    check_bound("commit_rate", commit_rate_, rob_size);

    // BASE and SIMPLE both use the simple reorder buffer.
    switch (cpu_mode_) {
    case BASE:
    case SIMPLE:
        rob_ = std::make_unique<simple_ROB>(cpu, dl1, out_, sim_, id_, stats_);
        break;
    case COMPLEX:
        rob_ = std::make_unique<complex_ROB>(cpu, dl1, out_, sim_, id_, stats_);
        break;
    case RISCV:
        rob_ = std::make_unique<riscv_ROB>(cpu, dl1, out_, sim_, id_, stats_);
        break;
    }
    // Fires only when cpu_mode_ matched none of the four cases.
    assert(rob_ != nullptr);
}

ROA::~ROA()
{
    // The reorder buffer refers to the output buffer and the statistics.
    rob_.reset();
}

// Statistics come first, so they pair acknowledgements that arrived before this cycle. Commit runs
// before issue, so entries retired this cycle can take new instructions in the same cycle.
ROA::cycles_t ROA::cycle()
{
    // The first call may come at any cycle; later ones at increasing cycles
    // (cycle 0 may see several).
    if (last_cycle_ != engine::NEVER) {
        assert(sim_.get_clock() == 0 or sim_.get_clock() > last_cycle_);
    }
    update_stats();
    commit();
    issue();
    // Recorded last, because the next call's update_stats charges commit stalls for the cycles
    // since this one.
    last_cycle_ = sim_.get_clock();
    return compute_next_cycle();
}

void ROA::update_stats()
{
    const cycles_t now = sim_.get_clock();
    if (commit_stalled_) {
        // A stalled commit is charged every cycle since the previous call: stalled at 100 and next
        // called at 104 adds 4.
        stats_.commit_stalls_[wd_id_] += static_cast<std::uint32_t>(now - last_cycle_);
    }
    pair_latencies(read_sent_, read_acked_, stats_.load_latency_, stats_.load_acks_, wd_id_);
    pair_latencies(nc_read_sent_, nc_read_acked_, stats_.non_temporal_load_latency_,
                   stats_.non_temporal_load_acks_, wd_id_);
    pair_latencies(write_sent_, write_acked_, stats_.store_latency_, stats_.store_acks_, wd_id_);
    pair_latencies(nc_write_sent_, nc_write_acked_, stats_.non_temporal_store_latency_,
                   stats_.non_temporal_store_acks_, wd_id_);
}

void ROA::commit()
{
    if (rob_->empty()) {
        return;
    }
    const cycles_t now = sim_.get_clock();
    // Pacing counts from the last cycle that retired something. At rate 0.5, a retirement is tried
    // two cycles after progress, and then every cycle until something retires.
    const unsigned width = step_width(commit_rate_, now, last_commit_cycle_);
    if (width == 0) {
        return;
    }
    const unsigned retired = rob_->retire(width);
    stats_.committed_instructions_[wd_id_] += retired;
    // A gated cycle returns above and leaves commit_stalled_ unchanged; only an attempted
    // retirement that retires nothing sets it.
    commit_stalled_ = retired == 0;
    if (retired > 0) {
        last_commit_cycle_ = now;
    }
}

void ROA::issue()
{
    const cycles_t now = sim_.get_clock();
    const unsigned width = step_width(issue_rate_, now, last_issue_cycle_);
    // Kept so that next_issue_cycle asks for every cycle while a fractional rate is still building
    // credit.
    issue_gated_ = width == 0;
    for (unsigned i = 0; i < width; ++i) {
        if (!fetch()) {
            return;
        }
        // A full buffer marks a stall, so next_issue_cycle reports NEVER until an issue attempt
        // finds free entries again.
        if (rob_->free_entries() == 0) {
            issue_stalled_ = true;
            return;
        }
        issue_stalled_ = false;
        // An instruction the buffer cannot take yet stays held and is retried on the next call.
        if (!rob_->fits(*next_instruction_)) {
            return;
        }
        // A cache flush enters only an empty buffer, and it flushes the simulator's caches at the
        // moment it is issued.
        if (next_instruction_->is_cache_flush()) {
            if (!rob_->empty()) {
                return;  // the flush waits until everything older has retired
            }
            sim_.flush_cache_contents();
        }
        assert(next_instruction_ and not next_instruction_->is_invalid());

        const base_instruction_t& instruction = *next_instruction_;
        if (instruction.is_load()) {
            (instruction.is_non_temporal() ? stats_.non_temporal_load_instructions_
                                           : stats_.load_instructions_)[wd_id_] += 1;
        } else if (instruction.is_store()) {
            (instruction.is_non_temporal() ? stats_.non_temporal_store_instructions_
                                           : stats_.store_instructions_)[wd_id_] += 1;
        } else if (instruction.is_vector()) {
            stats_.vector_instructions_[wd_id_] += 1;
        }
        rob_->insert(*next_instruction_);
        // The held instruction is dropped as soon as the buffer has it, so the fetch below takes a
        // fresh one.
        next_instruction_.reset();

        // Fetching ahead lets next_issue_cycle see, through holds_instruction, whether more work
        // is waiting.
        fetch();  // have the next one ready
        // Set only when something was issued, so the credit for a rate below 1 restarts from this
        // cycle.
        last_issue_cycle_ = now;
    }
}

bool ROA::fetch()
{
    // Drops whatever is held while holds_instruction() is false and takes the next instruction
    // from the input. It stops when one is held or the input yields none.
    while (!holds_instruction()) {
        next_instruction_.reset();
        if (!take_from_input()) {
            return false;
        }
    }
    return true;
}

bool ROA::take_from_input()
{
    // in_ points at the owner's buffer pointer, so a buffer attached after construction is still
    // seen here.
    mem_buffer_t* const buffer = in_ != nullptr ? *in_ : nullptr;
    if (buffer == nullptr) {
        return false;  // no buffer attached: nothing to issue
    }
    if (buffer->empty()) {
        // An empty buffer gets one refill attempt per call before the fetch gives up for this
        // cycle.
        buffer->refill();
        if (buffer->empty()) {
            return false;
        }
    }
    next_instruction_ = std::move(buffer->front());
    buffer->pop();
    return true;
}

// While commit is stalled, the buffer itself says when it can next retire. Otherwise a non-empty
// buffer needs the next cycle and an empty one needs none.
ROA::cycles_t ROA::next_commit_cycle() const
{
    if (commit_stalled_) {
        return rob_->get_next_commit_cycle();
    }
    return rob_->empty() ? engine::NEVER : engine::NEXT;
}

ROA::cycles_t ROA::next_issue_cycle() const
{
    // A fractional issue rate still building credit needs every cycle until it reaches a whole
    // instruction.
    if (issue_gated_) {
        return engine::NEXT;
    }
    if (!holds_instruction() || issue_stalled_) {
        return engine::NEVER;
    }
    return engine::NEXT;
}

ROA::cycles_t ROA::compute_next_cycle() const
{
    const cycles_t commit = next_commit_cycle();
    const cycles_t issue = next_issue_cycle();
    assert(commit == sim::engine::NEVER or commit < 1000000000);
    assert(issue == sim::engine::NEVER or issue < 1000000000);
    return commit < issue ? commit : issue;
}

// Hands the owner the oldest request in place, to stamp and try to send; nothing is recorded until
// pop_mem_request.
ROA::Request& ROA::peek_mem_request()
{
    assert(not out_.empty());
    return out_.front();
}

void ROA::pop_mem_request()
{
    assert(not out_.empty());
    // The send time is recorded before the pop, because record_sent reads the request that the pop
    // removes.
    record_sent(out_.front());
    out_.pop();
}

// An alternative to peek and pop. It records the send after popping, because it works on its own
// copy.
ROA::Request ROA::get_mem_request()
{
    assert(not out_.empty());
    Request request = out_.front();
    out_.pop();
    record_sent(request);
    return request;
}

// Each tracked operation appends the current cycle to its send queue; update_stats later pairs
// that queue in order with the matching acknowledgement queue.
void ROA::record_sent(const Request& request)
{
    const cycles_t now = sim_.get_clock();
    switch (request.get_op()) {
    case req_op_t::READ:
        stats_.loads_sent_[wd_id_] += 1;
        read_sent_.push_back(now);
        break;
    case req_op_t::WRITE:
        stats_.stores_sent_[wd_id_] += 1;
        write_sent_.push_back(now);
        break;
    case req_op_t::NON_CACHEABLE_READ:
        stats_.non_temporal_loads_sent_[wd_id_] += 1;
        nc_read_sent_.push_back(now);
        break;
    case req_op_t::NON_CACHEABLE_WRITE:
        stats_.non_temporal_stores_sent_[wd_id_] += 1;
        nc_write_sent_.push_back(now);
        break;
    default:
        break;  // other operations are not tracked
    }
}

void ROA::ack_mem_response(const Ack& ack)
{
    std::deque<cycles_t>* acked = nullptr;
    switch (ack.get_op()) {
    case ack_op_t::READ:
        acked = &read_acked_;
        break;
    case ack_op_t::WRITE:
        acked = &write_acked_;
        break;
    case ack_op_t::NON_CACHEABLE_READ:
        acked = &nc_read_acked_;
        break;
    case ack_op_t::NON_CACHEABLE_WRITE:
        acked = &nc_write_acked_;
        break;
    default:
        return;  // not an answer to a request of the reorder buffer
    }
    // The buffer processes the acknowledgement first. Its arrival time then joins the queue that
    // update_stats pairs on the next cycle.
    rob_->process_ack(ack);
    acked->push_back(sim_.get_clock());
    // Makes the next cpu_activity_poll report activity even when nothing committed.
    ack_received_ = true;
}

bool ROA::finished() const
{
    // Besides empty buffers and no held instruction, every tracked send must already be paired
    // with its acknowledgement, since only pairing empties the send queues.
    return !holds_instruction() && rob_->empty() && out_.empty() && write_sent_.empty() && read_sent_.empty() &&
           nc_read_sent_.empty() && nc_write_sent_.empty();
}

void ROA::start_of_phase()
{
    // Holds the committed count at phase start. end_of_phase turns it into the count for the
    // phase: 500 at start and 820 at end leaves 320. Both read the slot of the current wd id.
    phase_instructions_ = stats_.committed_instructions_[wd_id_];
}

void ROA::end_of_phase()
{
    phase_instructions_ = stats_.committed_instructions_[wd_id_] - phase_instructions_;
}

bool ROA::cpu_activity_poll()
{
    // Reports activity when an acknowledgement arrived or the committed total changed since the
    // last true result. Either way the markers are reset, so the next poll compares against this
    // one.
    const std::uint64_t total = static_cast<std::uint32_t>(stats_.committed_instructions_.get_total());
    if (!ack_received_ && total == last_poll_total_) {
        return false;
    }
    last_poll_total_ = total;
    ack_received_ = false;
    return true;
}

void ROA::print_hardware_counters(cycles_t cycle, unsigned /*id*/)
{
    const std::uint64_t committed = stats_.committed_instructions_.get_total();
    // Fills the snapshot with committed totals, the given cycle, the stall, instruction and
    // acknowledgement totals, and the mean latencies truncated to whole cycles.
    stats_.hw_snapshot_[0] = committed;
    stats_.hw_snapshot_[1] = committed;
    stats_.hw_snapshot_[2] = cycle;
    stats_.hw_snapshot_[3] = stats_.commit_stalls_.get_total();
    stats_.hw_snapshot_[4] = stats_.load_instructions_.get_total();
    stats_.hw_snapshot_[5] = stats_.store_instructions_.get_total();
    stats_.hw_snapshot_[6] = stats_.store_acks_.get_total();
    stats_.hw_snapshot_[7] = stats_.load_acks_.get_total();
    stats_.hw_snapshot_[8] = static_cast<std::uint64_t>(stats_.store_latency_.get_mean());
    stats_.hw_snapshot_[9] = static_cast<std::uint64_t>(stats_.load_latency_.get_mean());
}

void ROA::print_status() const
{
    utils::InfoLog() << "ROA status:";
    utils::InfoLog() << " - OutputBuffer size = " << out_.size();
    utils::InfoLog() << " - LDQueue information:";
    // The reorder buffer logs its own status after the output queue size.
    rob_->print_status();
}

void ROA::set_current_wd_id(unsigned long wd)
{
    // The wd id picks the counter slot that later updates go to, and the reorder buffer is told of
    // the change as well.
    wd_id_ = wd;
    rob_->set_current_wd_id(wd);
}

void ROA::update_ev_policy(std::function<void(unsigned long)> f)
{
    // Installs the callback that the reorder buffer reaches through ev_policy_; the CPU memory
    // module uses it to refresh the first-level cache's replacement state.
    rob_->ev_policy_ = std::move(f);
}

void ROA::ev_update_raac(unsigned long addr)
{
    // Passes the address of a line evicted from the first-level cache on to the reorder buffer.
    rob_->ev_update_raac(addr);
}

}  // namespace sim::cpu::timing_models
