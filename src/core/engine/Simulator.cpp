#include "core/engine/Simulator.h"

#include <cassert>
#include <cmath>
#include <iostream>

#include "core/modules/memory/BaseDRAM.h"
#include "core/modules/memory/Cache.h"
#include "core/stats/Stat.h"
#include "core/utils/Log.h"

namespace sim::engine {

volatile std::sig_atomic_t abort_ = 0;

void handle_sigterm(int)
{
    abort_ = 1;
}

Simulator* Simulator::instance_ = nullptr;

namespace {

constexpr std::uint32_t default_deadlock_interval = 100000;
constexpr std::uint32_t detection_off = ~std::uint32_t{0};  // configured as -1

}  // namespace

Simulator::Simulator(const Config& config)
    : deadlock_interval_(read_deadlock_interval(config)),
      next_deadlock_check_(deadlock_interval_),
      config_(config),
      instrumentation_(config_)
{
    if (deadlock_interval_ != NEVER) {
        widen_deadlock_interval();
    }
    abort_ = 0;
    std::signal(SIGTERM, handle_sigterm);
    std::signal(SIGUSR2, handle_sigterm);
    instance_ = this;
}

Simulator::~Simulator()
{
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

cycles_t Simulator::read_deadlock_interval(const Config& config)
{
    const auto interval = config.get_value_with_default<std::uint32_t>(
        "Global", "deadlock_detection_interval", default_deadlock_interval);
    return interval == detection_off ? NEVER : interval;
}

// A long idle period would be taken for a deadlock: the interval grows to
// twice the idle period, counted in cycles of the tracing cpu. The first
// check stays at the configured interval.
void Simulator::widen_deadlock_interval()
{
    const auto idle_cycles = config_.get_value<std::uint32_t>("Global", "idle_cycles");
    if (idle_cycles < deadlock_interval_) {
        return;
    }
    const float frequency = config_.get_value<float>("Global", "tracing_cpu_freq");
    const std::uint32_t twice_idle = 2U * idle_cycles;  // wraps like the configured width
    const float interval = frequency * static_cast<float>(twice_idle) / 1000.0F;
    // 2^64: the first value a cycle count cannot hold.
    constexpr float cycles_limit = 18446744073709551616.0F;
    if (!std::isfinite(frequency) || frequency < 0.0F || !(interval < cycles_limit)) {
        utils::ErrorLog() << "[ERROR] Key tracing_cpu_freq at label Global must be a finite, "
                             "non-negative frequency giving a deadlock interval below 2^64 cycles; found "
                          << frequency;
        utils::fatal_exit(-1);
    }
    deadlock_interval_ = static_cast<cycles_t>(interval);
}

std::uint32_t Simulator::register_module(Module& module)
{
    module_vector_.push_back(&module);
    module_calls_.add_node();
    return static_cast<std::uint32_t>(module_vector_.size() - 1);
}

void Simulator::register_stat(stats::Stat& stat)
{
    stats_.push_back(&stat);
}

void Simulator::run()
{
    clock_ = 0;
    code_regions_.resize(module_vector_.size(), REGION_SIMULATOR);
    for (Module* const module : module_vector_) {
        if (module->reset()) {
            module->set_module_activity(0);
            code_regions_[module->get_id()] = module_type_to_code_region.at(module->get_module_type());
        }
    }
    for (;;) {
        if (!module_calls_.empty()) {
            clock_ = module_calls_.at(module_calls_.front()).first;
        }
        take_hardware_sample();
        run_start_phase();
        run_end_phase();
        check_deadlock();
        // A termination signal is honoured at the end of the cycle it arrived in.
        if (abort_ != 0) {
            phase_ = 0;  // outside a run, wake-ups act as in a start phase
            end_prematurely();
            return;
        }
        if (module_calls_.empty() || end_requested_) {
            phase_ = 0;
            std::cout << "Final cycle count: " << clock_ << std::endl;
            return;
        }
    }
}

void Simulator::take_hardware_sample()
{
    if (next_sample_ == NEVER || clock_ < next_sample_) {
        return;
    }
    for (Module* const module : module_vector_) {
        module->print_hardware_counters(next_sample_, false, 0);
    }
    cycles_t following = next_sample_ + sampling_interval_;
    if (following < clock_) {
        // Catch up after a jump over several sampling periods.
        next_sample_ = sampling_interval_ * (clock_ / sampling_interval_);
        for (Module* const module : module_vector_) {
            module->print_hardware_counters(next_sample_, false, 0);
        }
        following = next_sample_ + sampling_interval_;
    }
    next_sample_ = following;
}

// Calls start() on every module due in this cycle, walking the call list
// itself. A module woken during this phase for this cycle is added at the
// front of the list, behind the walk, so it runs only end() in this cycle; a
// due module whose call another module moves or removes before its turn is
// not called. A module must not reschedule itself from start().
void Simulator::run_start_phase()
{
    phase_ = 0;
    for (std::uint32_t id = module_calls_.front(); id != CallList::END;) {
        const CallList::call_t* const list_iterator = &module_calls_.at(id);
        if (list_iterator->first != clock_) {
            break;
        }
        assert(list_iterator->second < module_vector_.size());
        module_vector_[list_iterator->second]->start();
        id = module_calls_.at(id).next;
    }
}

// Calls end() on every module due in this cycle, taking the front of the
// list each time; a module that did not reschedule itself is unscheduled
// (or moved to the next cycle when it was woken during this phase).
void Simulator::run_end_phase()
{
    phase_ = 1;
    while (!module_calls_.empty() && module_calls_.at(module_calls_.front()).first == clock_) {
        Module& module = *module_vector_[module_calls_.front()];
        module.end();
        if (module.next_activity_ == clock_) {
            module.set_module_activity(NEVER);
        }
    }
}

void Simulator::check_deadlock()
{
    if (next_deadlock_check_ == NEVER || clock_ < next_deadlock_check_) {
        return;
    }
    next_deadlock_check_ = clock_ + deadlock_interval_;
    bool active = false;
    for (Module* const module : module_vector_) {
        // Every module is polled: polling resets each one's progress mark.
        active = module->cpu_activity_poll() || active;
    }
    if (active) {
        return;
    }
    std::cerr << "===================== WARNING =========================" << std::endl;
    std::cerr << "Deadlock detection mechanism has detected a possible deadlock." << std::endl;
    std::cerr << "At cycle " << clock_ << " there has been no active cpu for " << deadlock_interval_
              << " cycles." << std::endl;
    std::cerr << "Printing information for active modules:" << std::endl;
    print_pending_calls();
    std::cerr << "[DEBUG] Now all modules:" << std::endl;
    for (const Module* const module : module_vector_) {
        module->print_status();
    }
    utils::fatal_exit(-1);
}

void Simulator::print_pending_calls() const
{
    for (std::uint32_t id = module_calls_.front(); id != CallList::END; id = module_calls_.at(id).next) {
        const cycles_t cycle = module_calls_.at(id).first;
        std::cerr << "Module with  ID: " << id << " will awaken at cycle " << cycle << std::endl;
        module_vector_[id]->print_status();
    }
}

void Simulator::end_prematurely()
{
    if (premature_end_hook_) {
        premature_end_hook_();
    }
    const char* const banner = "========================= WARNING ========================";
    std::cout << banner << std::endl;
    std::cout << "Simulation ended prematurely at cycle " << clock_ << std::endl;
    std::cout << banner << std::endl;
    print_pending_calls();
}

void Simulator::extrapolate_stats(std::uint64_t a, std::uint64_t b)
{
    for (stats::Stat* const stat : stats_) {
        stat->extrapolate(a, b);
    }
}

void Simulator::flush_cache_contents()
{
    for (Module* const module : module_vector_) {
        if (auto* const cache = dynamic_cast<memory::Cache*>(module)) {
            cache->flush_cache_contents();
        }
    }
}

std::uint64_t Simulator::get_processed_dram_requests() const
{
    for (const Module* const module : module_vector_) {
        if (const auto* const dram = dynamic_cast<const memory::BaseDRAM*>(module)) {
            return dram->get_processed_requests();
        }
    }
    return 0;
}

}  // namespace sim::engine
