/*
 * Stands in for a simulator module in tests. start() and end() append "name.phase@clock" to a log
 * vector the caller owns, then run the optional on_start_ and on_end_ callbacks, and
 * print_hardware_counters appends "name.sample@cycle,flag,counter". The public fields let a test
 * choose what reset() and cpu_activity_poll() return and count the polls, so scheduling can be
 * read back from the log.
 */
#pragma once

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/engine/Module.h"
#include "core/engine/Simulator.h"

namespace sim::test {

// A module that logs its calls as "name.start@cycle" / "name.end@cycle" and
// runs optional actions, so tests can script what happens in each phase.
class ScriptedModule : public engine::Module {
public:
    ScriptedModule(engine::Simulator& simulator, std::string name, std::vector<std::string>& log,
                   engine::ModuleType type = engine::CPU)
        : Module(simulator, type), name_(std::move(name)), log_(log)
    {
    }

    std::string get_name() const override { return name_; }
    bool reset() override { return reset_result_; }
    void start() override
    {
        note("start");
        if (on_start_) on_start_();
    }
    void end() override
    {
        note("end");
        if (on_end_) on_end_();
    }
    void print_hardware_counters(engine::cycles_t sample, bool flag, std::uint32_t counter) override
    {
        log_.push_back(name_ + ".sample@" + std::to_string(sample) + (flag ? ",true," : ",false,") +
                       std::to_string(counter));
    }
    bool cpu_activity_poll() override
    {
        ++polls_;
        return active_;
    }
    void print_status() const override { std::cerr << name_ << " status" << std::endl; }

    bool reset_result_ = false;
    bool active_ = false;
    int polls_ = 0;
    std::function<void()> on_start_;
    std::function<void()> on_end_;

private:
    void note(const char* phase)
    {
        log_.push_back(name_ + "." + phase + "@" + std::to_string(get_simulator().get_clock()));
    }

    std::string name_;
    // Held by reference, so the vector passed in must outlive the module; every logged call writes
    // into it.
    std::vector<std::string>& log_;
};

}  // namespace sim::test
