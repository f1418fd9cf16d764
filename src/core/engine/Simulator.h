#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/engine/CallList.h"
#include "core/engine/Config.h"
#include "core/engine/Module.h"
#include "core/engine/ModuleTypes.h"
#include "core/engine/types.h"
#include "core/utils/instrumentation/RiscvInstrumentation.h"

namespace sim::stats {
class Stat;
}

namespace sim::engine {

// Set by the termination-signal handler; the main loop ends the run at the
// next cycle boundary when it finds it set.
extern volatile std::sig_atomic_t abort_;
void handle_sigterm(int signal);

// Drives the modules of one run through a discrete clock. Modules are called
// only in the cycles they asked for, kept in a list of pending calls ordered
// by cycle. The simulator owns neither its modules nor its statistics.
class Simulator {
public:
    // Keeps its own copy of config.
    explicit Simulator(const Config& config);
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    virtual ~Simulator();

    // The most recently built simulator still alive, or null.
    static Simulator* get_instance() { return instance_; }

    cycles_t get_clock() const { return clock_; }
    // For callers that drive modules by hand instead of run(): the clock
    // starts at NEVER, so the first advance by one makes it 0.
    void set_clock(cycles_t cycle) { clock_ = cycle; }
    void advance_clock(cycles_t cycles = NEXT) { clock_ += cycles; }
    // 0 in the start phase (and outside a run), 1 in the end phase.
    int get_phase() const { return phase_; }
    cycles_t get_deadlock_interval() const { return deadlock_interval_; }
    cycles_t get_next_deadlock_check() const { return next_deadlock_check_; }

    const Config& get_config() const { return config_; }
    utils::RiscvInstrumentation& get_instrumentation() { return instrumentation_; }

    // Simulates until no call is pending, the end is requested, a deadlock is
    // found (fatal) or a termination signal arrives.
    void run();
    // Ends the run after the current cycle.
    void request_end() { end_requested_ = true; }
    // Called once at a premature end, before the report.
    void set_premature_end_hook(std::function<void()> hook) { premature_end_hook_ = std::move(hook); }

    // Wakes module from outside its own code: this cycle in the start phase,
    // the next cycle in the end phase.
    void wake_up_module(Module& module);

    void extrapolate_stats(std::uint64_t a, std::uint64_t b);
    // Flushes every cache module, in registration order.
    void flush_cache_contents();
    // Requests processed by the first DRAM module; 0 without one.
    std::uint64_t get_processed_dram_requests() const;

    // The two list operations behind Module::set_module_activity.
    void add_module_call(Module& module, cycles_t delay);
    void remove_module_call(Module& module);
    // Reschedules a module that has a pending call, moving its entry.
    void move_module_call(Module& module, cycles_t delay);

    // Registration, called by the Module and Stat constructors.
    std::uint32_t register_module(Module& module);
    void register_stat(stats::Stat& stat);

private:
    static cycles_t read_deadlock_interval(const Config& config);
    void widen_deadlock_interval();
    void take_hardware_sample();
    void run_start_phase();
    void run_end_phase();
    void check_deadlock();
    void print_pending_calls() const;
    void end_prematurely();
    void assert_registered(const Module& module) const;

    static Simulator* instance_;

    std::vector<Module*> module_vector_;
    std::vector<CodeRegions> code_regions_;
    std::vector<stats::Stat*> stats_;
    // The pending calls, ordered by cycle, one node per module.
    CallList module_calls_;
    cycles_t clock_ = NEVER;
    int phase_ = 0;
    cycles_t next_sample_ = 0;
    cycles_t sampling_interval_ = NEVER;
    cycles_t deadlock_interval_;
    cycles_t next_deadlock_check_;
    const Config config_;
    bool end_requested_ = false;
    utils::RiscvInstrumentation instrumentation_;
    std::function<void()> premature_end_hook_;
};

}  // namespace sim::engine
