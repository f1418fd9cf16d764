#pragma once

#include <cstdint>
#include <string>

#include "core/engine/ModuleTypes.h"
#include "core/engine/types.h"
#include "core/logic/coherence/single/Messages.h"

namespace sim::engine {

class Simulator;

// Base of every simulated component. A module registers with its simulator
// when built and is called only in the cycles it asked for: start() in the
// start phase, then end() in the end phase of that cycle.
class Module {
public:
    Module(Simulator& simulator, ModuleType type);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    // A destroyed module stays in its simulator's list.
    virtual ~Module() = default;

    virtual std::string get_name() const = 0;
    // Called by a link end when a message arrived; source is that end.
    virtual void notify_wakeup(void* source);
    // Called once when the run starts; true asks for a call in cycle 0.
    virtual bool reset() = 0;
    virtual void start() = 0;
    virtual void end() = 0;
    virtual void print_hardware_counters(cycles_t sample, bool flag, std::uint32_t counter_id);
    // True when a cpu made progress since the previous poll.
    virtual bool cpu_activity_poll();
    virtual void print_status() const;

    std::uint32_t get_id() const { return id_; }
    std::uint32_t get_module_id() const { return id_; }
    ModuleType get_module_type() const { return module_type_; }
    Simulator& get_simulator() const { return simulator_; }
    cycles_t get_next_activity() const { return next_activity_; }
    bool get_execute_next_cycle() const { return execute_next_cycle_; }
    void set_execute_next_cycle(bool value) { execute_next_cycle_ = value; }
    std::uint32_t get_instrumentation_id() const { return instrumentation_id_; }

    // Schedules the next call delay cycles ahead: 0 = this cycle, NEVER = none.
    void set_module_activity(cycles_t delay);

protected:
    std::uint32_t id_;
    cycles_t next_activity_ = NEVER;
    bool execute_next_cycle_ = false;
    Simulator& simulator_;
    ModuleType module_type_;
    // Hardware-counter identity; the all-ones value means none.
    std::uint32_t instrumentation_id_ = ~std::uint32_t{0};

private:
    friend class Simulator;  // keeps next_activity_ in step with its call list
};

// Memory-side module (caches, DRAM).
class IModule : public Module {
public:
    using Module::Module;

    virtual bool inspect(const logic::coherence::single::Request& request) = 0;
    virtual bool inspect(const logic::coherence::single::Ack& ack) = 0;
};

// Cpu-side module that can be drained; a new module is drained.
class DModule : public Module {
public:
    static constexpr std::int32_t RUNNING = 0;
    static constexpr std::int32_t DRAINING = 1;
    static constexpr std::int32_t DRAINED = 2;

    DModule(Simulator& simulator, ModuleType type) : Module(simulator, type) {}

    // True once the module is drained.
    virtual bool drain() = 0;
    virtual void drain_resume() = 0;

    std::int32_t get_drain_state() const { return drain_state_; }

protected:
    std::int32_t drain_state_ = DRAINED;
};

}  // namespace sim::engine
