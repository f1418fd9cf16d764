#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/engine/Config.h"
#include "core/engine/EventBuffer.h"
#include "core/engine/Simulator.h"
#include "core/engine/types.h"
#include "core/instructions/base_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROAStats.h"
#include "core/modules/cpu/models/ROB.h"

namespace sim::cpu {

// The reorder-buffer variant a core runs with.
enum cpu_mode : std::uint32_t {
    BASE = 0,
    SIMPLE = 1,
    COMPLEX = 2,
    RISCV = 3,
};

// The configuration names of the modes (key detail_mode); case-sensitive.
static const std::unordered_map<std::string, cpu_mode> cpu_mode_map_ = {
    {"BASE", BASE},
    {"SIMPLE", SIMPLE},
    {"COMPLEX", COMPLEX},
    {"RISCV", RISCV},
};

}  // namespace sim::cpu

namespace sim::cpu::timing_models {

// Timing front end of one core's memory accesses. Driven once per cycle by
// its owner, it retires from its reorder buffer at the commit rate, then
// issues instructions from an event buffer at the issue rate. The reorder
// buffer leaves line-sized requests in the output buffer; the owner takes
// them out and hands back their acknowledgements, and the ROA pairs the two
// by operation, in order, to measure latencies.
class ROA {
public:
    using mem_buffer_t = engine::EventBuffer<std::unique_ptr<base_instruction_t>>;
    using Request = logic::coherence::single::Request;
    using Ack = logic::coherence::single::Ack;
    using cycles_t = engine::cycles_t;

    // cpu and dl1 are section views; *in is looked up anew at every fetch,
    // so the owner may attach its event buffer after construction.
    ROA(std::uint32_t id, engine::Simulator& sim, const engine::Config& cpu, const engine::Config& dl1,
        mem_buffer_t** in);
    ROA(const ROA&) = delete;
    ROA& operator=(const ROA&) = delete;
    ~ROA();

    // One cycle of work (statistics, commit, issue); the delay until the
    // next call, NEVER when only outside events can give work.
    cycles_t cycle();
    cycles_t compute_next_cycle() const;

    bool has_mem_request() const { return !out_.empty(); }
    Request& peek_mem_request();
    Request get_mem_request();
    void pop_mem_request();
    void ack_mem_response(const Ack& ack);

    // No instruction, request or acknowledgement of any kind is pending.
    bool finished() const;

    void start_of_phase();
    void end_of_phase();
    std::uint64_t get_ins_current_phase() const { return phase_instructions_; }
    // True when the core made progress since the previous poll.
    bool cpu_activity_poll();
    void print_hardware_counters(cycles_t cycle, unsigned id);
    void print_status() const;

    void set_current_wd_id(unsigned long wd);
    void update_ev_policy(std::function<void(unsigned long)> f);
    void ev_update_raac(unsigned long addr);
    void context_switch(unsigned long) {}

    unsigned get_id() const { return id_; }
    std::string get_name() const { return "ROA"; }

    // Read access for owners and tests.
    cpu_mode get_cpu_mode() const { return cpu_mode_; }
    const ROB& get_rob() const { return *rob_; }
    const ROAStats& get_stats() const { return stats_; }

private:
    void issue();
    void commit();
    void update_stats();
    cycles_t next_commit_cycle() const;
    cycles_t next_issue_cycle() const;

    // Makes next_instruction_ hold a valid instruction from the event
    // buffer, dropping invalid ones; false when the buffer has none to give.
    bool fetch();
    // Moves the event buffer's front into next_instruction_ (one refill
    // when it is empty); false when there is nothing to take.
    bool take_from_input();
    bool holds_instruction() const { return next_instruction_ && !next_instruction_->is_invalid(); }
    // The sent-request bookkeeping of pop and get.
    void record_sent(const Request& request);

    std::unique_ptr<base_instruction_t> next_instruction_;
    OutputBuffer out_;
    std::unique_ptr<ROB> rob_;
    float issue_rate_;
    float commit_rate_;
    cycles_t last_cycle_ = engine::NEVER;
    bool commit_stalled_ = false;
    bool issue_stalled_ = false;
    std::deque<cycles_t> read_sent_;
    std::deque<cycles_t> read_acked_;
    std::deque<cycles_t> write_sent_;
    std::deque<cycles_t> write_acked_;
    std::deque<cycles_t> nc_read_sent_;
    std::deque<cycles_t> nc_read_acked_;
    std::deque<cycles_t> nc_write_sent_;
    std::deque<cycles_t> nc_write_acked_;
    std::uint32_t id_;
    engine::Simulator& sim_;
    mem_buffer_t** in_;
    std::uint64_t phase_instructions_ = 0;
    ROAStats stats_;
    std::uint64_t wd_id_ = 0;
    std::uint64_t last_poll_total_ = 0;
    cpu_mode cpu_mode_ = BASE;
    cycles_t last_issue_cycle_ = engine::NEVER;
    cycles_t last_commit_cycle_ = engine::NEVER;
    bool ack_received_ = false;
    // The last issue step was held back by a rate below 1: it asks for the
    // next cycle, or a core whose first cycle is gated would never wake.
    bool issue_gated_ = false;
};

}  // namespace sim::cpu::timing_models
