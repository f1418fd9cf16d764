/*
 * Exercises the engine's Simulator through ScriptedModule: module ids and the current instance,
 * the order of start and end calls within and across cycles, scheduling with delays and the
 * next-cycle flag, wake-ups in each phase, how a run ends, termination by signal, deadlock
 * detection and its configuration keys, and statistic registration. The fixture builds one
 * simulator from the common configuration and registers modules that share one call log. run()
 * captures standard output so the final cycle count can be compared. Table-driven tests call
 * restart() between rows so each row starts from an empty log and a new simulator.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/stats/Stat.h"
#include "engine/ScriptedModule.h"
#include "support/LogCapture.h"

namespace {

using sim::engine::Config;
using sim::engine::cycles_t;
using sim::engine::NEVER;
using sim::engine::Simulator;
using sim::test::ScriptedModule;
using sim::test::LogCapture;

// The keys the recorder requires, set so that nothing is written.
void add_recorder_keys(Config& config)
{
    config.add_value("/dev/null", "lmt_trace", "Global");
    config.add_value("true", "disable_lumetra_trace", "Global");
    config.add_value("false", "inorder_commit", "MemCPU");
}

class SimulatorTest : public ::testing::Test {
protected:
    SimulatorTest()
    {
        // add_common_config supplies the keys the Simulator constructor reads, and restart()
        // reuses the same config_.
        sim::test::add_common_config(config_);
        sim_ = std::make_unique<Simulator>(config_);
    }

    ScriptedModule& add_module(const std::string& name, sim::engine::ModuleType type = sim::engine::CPU)
    {
        // Each module lives in its own unique_ptr, so the returned reference stays valid as
        // modules_ grows, until modules_ is cleared.
        modules_.push_back(std::make_unique<ScriptedModule>(*sim_, name, log_, type));
        return *modules_.back();
    }

    // Runs the simulator and returns what it wrote to standard output.
    std::string run()
    {
        ::testing::internal::CaptureStdout();
        // GetCapturedStdout below ends the capture begun before the run, so everything printed
        // during run(), including the final cycle count line, lands in the returned string.
        sim_->run();
        return ::testing::internal::GetCapturedStdout();
    }

    // A fresh simulator with no modules and an empty call log, for the next
    // case of a table.
    void restart()
    {
        // Modules are dropped before the simulator they reference, and the log is emptied so
        // calls() shows only this row's entries.
        log_.clear();
        modules_.clear();
        sim_.reset();  // one simulator at a time
        sim_ = std::make_unique<Simulator>(config_);
    }

    // The start and end calls logged, without the hardware samples.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> result;
        for (const std::string& entry : log_) {
            // Only print_hardware_counters writes entries containing ".sample@", so this keeps
            // exactly the start and end entries, in order.
            if (entry.find(".sample@") == std::string::npos) result.push_back(entry);
        }
        return result;
    }

    // Declared first, so it is built before the simulator and destroyed after it, and it collects
    // the simulator's log output from both.
    LogCapture silencer_;
    Config config_;
    std::unique_ptr<Simulator> sim_;
    std::vector<std::string> log_;
    // Declared last, so the modules, which hold references to sim_ and log_, are destroyed before
    // both.
    std::vector<std::unique_ptr<ScriptedModule>> modules_;
};

TEST_F(SimulatorTest, ModulesGetIdsInRegistrationOrder)
{
    // A new module is unscheduled (NEVER), and the clock reads NEVER until it is set. The
    // simulator built last is the instance.
    for (std::uint32_t id = 0; id < 3; ++id) {
        const ScriptedModule& module = add_module("m" + std::to_string(id));
        EXPECT_EQ(module.get_id(), id);
        EXPECT_EQ(module.get_module_id(), id);
        EXPECT_EQ(module.get_next_activity(), NEVER);
        EXPECT_EQ(&module.get_simulator(), sim_.get());
    }
    EXPECT_EQ(Simulator::get_instance(), sim_.get());
    EXPECT_EQ(sim_->get_clock(), NEVER);
}

// Each step schedules module a or b with a delay at cycle 0; the run shows
// the order of the calls due in the same cycle.
TEST_F(SimulatorTest, CallsOfOneCycleRunLastScheduledFirst)
{
    struct step_t {
        char module;
        cycles_t delay;
    };
    struct case_t {
        std::vector<step_t> steps;
        std::vector<std::string> expected;
    };
    // Each row gives the requests in order at clock 0 and the expected log. Within a cycle all
    // start() calls run before any end(), both in the same order. For example, a then b at delay 1
    // puts b first, since b was scheduled last.
    const std::vector<case_t> cases = {
        {{{'a', 1}, {'b', 1}}, {"b.start@1", "a.start@1", "b.end@1", "a.end@1"}},
        // Asking again for the same cycle keeps the call where it is.
        {{{'a', 1}, {'b', 1}, {'a', 1}}, {"b.start@1", "a.start@1", "b.end@1", "a.end@1"}},
        // Moving away and back puts it in front.
        {{{'a', 1}, {'b', 1}, {'a', 2}, {'a', 1}}, {"a.start@1", "b.start@1", "a.end@1", "b.end@1"}},
        // A call moved to a cycle that already has a call goes before it,
        // from behind it or from in front of it.
        {{{'a', 2}, {'b', 1}, {'a', 1}}, {"a.start@1", "b.start@1", "a.end@1", "b.end@1"}},
        {{{'a', 3}, {'b', 1}, {'b', 3}}, {"b.start@3", "a.start@3", "b.end@3", "a.end@3"}},
        // Moved later, past another call or up to it.
        {{{'a', 1}, {'b', 2}, {'a', 3}}, {"b.start@2", "b.end@2", "a.start@3", "a.end@3"}},
        {{{'a', 1}, {'b', 3}, {'a', 2}}, {"a.start@2", "a.end@2", "b.start@3", "b.end@3"}},
        // Earlier cycles run first whatever the scheduling order.
        {{{'a', 3}, {'b', 1}}, {"b.start@1", "b.end@1", "a.start@3", "a.end@3"}},
        {{{'a', 1}, {'b', 3}, {'b', NEVER}}, {"a.start@1", "a.end@1"}},
    };
    for (const case_t& test_case : cases) {
        // The first expected entry labels the row in failure messages.
        SCOPED_TRACE(test_case.expected.front());
        restart();
        ScriptedModule& a = add_module("a");
        ScriptedModule& b = add_module("b");
        // Delays count from the current clock, so it must be set before scheduling; at NEVER a
        // request schedules nothing.
        sim_->set_clock(0);
        for (const step_t& step : test_case.steps) {
            (step.module == 'a' ? a : b).set_module_activity(step.delay);
        }
        const std::string out = run();
        EXPECT_EQ(calls(), test_case.expected);
        // The printed count is the clock after the run, which is the cycle of the last call. The
        // final row ends at 1 because b's call was removed.
        EXPECT_EQ(out, "Final cycle count: " + std::to_string(sim_->get_clock()) + "\n");
    }
}

TEST_F(SimulatorTest, SchedulingFollowsTheDelayAndTheNextCycleFlag)
{
    struct case_t {
        const char* name;
        cycles_t initial;  // delay scheduled first; NEVER leaves the module unscheduled
        bool flag;
        cycles_t delay;
        cycles_t expected_next;
        bool expected_flag;
    };
    // The clock is 10, so delay d means cycle 10 + d. With the next-cycle flag set, any request
    // other than delay 0 yields cycle 11 and clears the flag, while delay 0 keeps cycle 10 and
    // leaves the flag set.
    const std::vector<case_t> cases = {
        {"due now, delay 0", 0, false, 0, 10, false},
        {"scheduled, delay NEVER", 3, false, NEVER, NEVER, false},
        {"unscheduled, delay NEVER", NEVER, false, NEVER, NEVER, false},
        {"unscheduled, delay 4", NEVER, false, 4, 14, false},
        {"moved to another cycle", 3, false, 7, 17, false},
        {"flag, delay NEVER", 0, true, NEVER, 11, false},
        {"flag, delay 5", 0, true, 5, 11, false},
        {"flag, delay 0", 0, true, 0, 10, true},
    };
    for (const case_t& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Rows share one simulator, so each row adds its own module.
        ScriptedModule& module = add_module(test_case.name);
        sim_->set_clock(10);
        // NEVER rows skip this, so the module starts with no call.
        if (test_case.initial != NEVER) module.set_module_activity(test_case.initial);
        module.set_execute_next_cycle(test_case.flag);
        module.set_module_activity(test_case.delay);
        EXPECT_EQ(module.get_next_activity(), test_case.expected_next);
        EXPECT_EQ(module.get_execute_next_cycle(), test_case.expected_flag);
        // Clears the flag and the call, so nothing scheduled here can reach a later row.
        module.set_execute_next_cycle(false);
        module.set_module_activity(NEVER);  // leave no call behind
    }
}

TEST_F(SimulatorTest, WakeUpInStartPhaseRunsOnlyEndInThatCycle)
{
    ScriptedModule& a = add_module("a");
    ScriptedModule& b = add_module("b");
    // b is woken during cycle 1's start phase. The expected log shows it gets end() in cycle 1,
    // but no start() and no later call.
    a.on_start_ = [&] { sim_->wake_up_module(b); };
    sim_->set_clock(0);
    a.set_module_activity(1);
    EXPECT_EQ(run(), "Final cycle count: 1\n");
    EXPECT_EQ(calls(), (std::vector<std::string>{"a.start@1", "b.end@1", "a.end@1"}));
}

// a runs first in cycle 1 (scheduled last) and moves b's call before b's
// turn: b must not run start() in cycle 1.
TEST_F(SimulatorTest, CallMovedDuringStartPhaseIsNotCalledInThatCycle)
{
    struct case_t {
        const char* name;
        cycles_t delay;  // new delay given to b by a's start()
        std::vector<std::string> expected;
    };
    // a's start() gives b a new delay from clock 1. "removed" ends the run at cycle 1, and "moved
    // later" with delay 2 puts b at cycle 3.
    const std::vector<case_t> cases = {
        {"removed", NEVER, {"a.start@1", "a.end@1"}},
        {"moved later", 2, {"a.start@1", "a.end@1", "b.start@3", "b.end@3"}},
    };
    for (const case_t& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // The same steps as restart(), rebuilding the simulator for each row.
        log_.clear();
        modules_.clear();
        sim_.reset();
        sim_ = std::make_unique<Simulator>(config_);
        ScriptedModule& a = add_module("a");
        ScriptedModule& b = add_module("b");
        // Captures b and test_case by reference. Both stay alive for the whole run below.
        a.on_start_ = [&] { b.set_module_activity(test_case.delay); };
        sim_->set_clock(0);
        // b is scheduled before a, so a runs first in cycle 1.
        b.set_module_activity(1);
        a.set_module_activity(1);
        const std::string out = run();
        EXPECT_EQ(calls(), test_case.expected);
        EXPECT_EQ(out, "Final cycle count: " + std::to_string(sim_->get_clock()) + "\n");
    }
}

TEST_F(SimulatorTest, WakeUpInEndPhaseMovesTheModuleToTheNextCycle)
{
    struct case_t {
        const char* name;
        char waker;  // module whose end() wakes the target
        char target;
        std::vector<std::string> expected;
    };
    // a and b are due in cycle 1, b first; c is idle.
    const std::vector<case_t> cases = {
        {"due, end not yet run", 'b', 'a',
         {"b.start@1", "a.start@1", "b.end@1", "a.end@1", "a.start@2", "a.end@2"}},
        {"due, end already run", 'a', 'b',
         {"b.start@1", "a.start@1", "b.end@1", "a.end@1", "b.start@2", "b.end@2"}},
        {"idle", 'b', 'c', {"b.start@1", "a.start@1", "b.end@1", "a.end@1", "c.start@2", "c.end@2"}},
    };
    for (const case_t& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        restart();
        ScriptedModule& a = add_module("a");
        ScriptedModule& b = add_module("b");
        ScriptedModule& c = add_module("c");
        // Indexed by letter minus 'a', so 'a', 'b' and 'c' map to 0, 1 and 2.
        ScriptedModule* const by_name[] = {&a, &b, &c};
        ScriptedModule& target = *by_name[test_case.target - 'a'];
        // woken limits each row to a single wake-up, whatever the waker's end() is called for
        // later.
        bool woken = false;
        by_name[test_case.waker - 'a']->on_end_ = [&] {
            if (!woken) sim_->wake_up_module(target);
            woken = true;
        };
        sim_->set_clock(0);
        a.set_module_activity(1);
        b.set_module_activity(1);
        // Every row ends at cycle 2. The woken module gets a full start and end in the cycle after
        // the wake-up, whether its end() in cycle 1 had run, was still to run, or it was idle.
        EXPECT_EQ(run(), "Final cycle count: 2\n");
        EXPECT_EQ(calls(), test_case.expected);
    }
}

// Before any cycle the clock stands at NEVER, so a wake-up asks for no call;
// none may be left behind for a later run to trip over.
TEST_F(SimulatorTest, WakeUpsBeforeTheFirstCycleLeaveNoCall)
{
    ScriptedModule& a = add_module("a");
    sim_->wake_up_module(a);
    sim_->wake_up_module(a);
    EXPECT_EQ(a.get_next_activity(), NEVER);
    // With no call pending, the run ends at cycle 0 and logs no start or end.
    EXPECT_EQ(run(), "Final cycle count: 0\n");
    EXPECT_TRUE(calls().empty());
    // Once the clock runs, wake-ups schedule as usual.
    sim_->set_clock(7);
    // At clock 7 a wake-up asks for the current cycle, so the call is due at 7.
    sim_->wake_up_module(a);
    EXPECT_EQ(a.get_next_activity(), 7U);
}

TEST_F(SimulatorTest, RunWithoutScheduledModulesSamplesOnceAndEndsAtCycleZero)
{
    // Modules whose reset() returns false, the default, are not scheduled. The run still takes one
    // hardware sample per module at cycle 0, in registration order.
    add_module("a");
    add_module("b");
    EXPECT_EQ(run(), "Final cycle count: 0\n");
    EXPECT_EQ(log_, (std::vector<std::string>{"a.sample@0,false,0", "b.sample@0,false,0"}));
}

TEST_F(SimulatorTest, RunEndsAtTheCycleOfTheLastCall)
{
    ScriptedModule& a = add_module("a");
    // A true reset() makes the module due at cycle 0.
    a.reset_result_ = true;
    // Rescheduled 20 cycles on from each end() while the clock is below 40, so calls fall at 0, 20
    // and 40 and the run stops with the last.
    a.on_end_ = [&] {
        if (sim_->get_clock() < 40) a.set_module_activity(20);
    };
    EXPECT_EQ(run(), "Final cycle count: 40\n");
    EXPECT_EQ(calls(), (std::vector<std::string>{"a.start@0", "a.end@0", "a.start@20", "a.end@20",
                                                 "a.start@40", "a.end@40"}));
}

TEST_F(SimulatorTest, ModuleTypeWithoutCodeRegionFailsTheRun)
{
    // The cast gives a type value that has no code region. The run throws out_of_range before any
    // start() is logged.
    ScriptedModule& a = add_module("a", static_cast<sim::engine::ModuleType>(3));
    a.reset_result_ = true;
    EXPECT_THROW(sim_->run(), std::out_of_range);
    EXPECT_TRUE(calls().empty());
}

TEST_F(SimulatorTest, TerminationSignalEndsTheRunPrematurely)
{
    // Each signal stops the run after the cycle in which it is raised.
    for (const int signal : {SIGTERM, SIGUSR2}) {
        SCOPED_TRACE(signal);
        restart();
        ScriptedModule& a = add_module("a");
        add_module("b");
        a.reset_result_ = true;
        // The signal is raised inside end() at cycle 0, and a then asks for cycle 5, so a still
        // has a call pending when the run stops.
        a.on_end_ = [&] {
            std::raise(signal);
            a.set_module_activity(5);
        };
        bool hook_called = false;
        // The hook must be called when the run ends prematurely.
        sim_->set_premature_end_hook([&] { hook_called = true; });
        ::testing::internal::CaptureStderr();
        const std::string out = run();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out,
                  "========================= WARNING ========================\n"
                  "Simulation ended prematurely at cycle 0\n"
                  "========================= WARNING ========================\n");
        // Only modules with a pending call are listed on standard error, with their next cycle and
        // print_status(). b was never scheduled and does not appear.
        EXPECT_EQ(err, "Module with  ID: 0 will awaken at cycle 5\na status\n");
        EXPECT_TRUE(hook_called);
    }
}

// Reschedules a every 3 cycles until the given cycle.
void keep_busy(Simulator& simulator, ScriptedModule& a, cycles_t until)
{
    // reset() returning true makes a due at cycle 0. end() then asks for 3 more cycles while the
    // clock is below until, so calls fall at 0, 3, 6 and so on.
    a.reset_result_ = true;
    // Captures simulator and a by reference, so both must outlive the run that calls this lambda.
    a.on_end_ = [&simulator, &a, until] {
        if (simulator.get_clock() < until) a.set_module_activity(3);
    };
}

TEST_F(SimulatorTest, NoActiveCpuForAnIntervalIsADeadlock)
{
    // Local objects, because EXPECT_EXIT runs the body in a child process that must exit on its
    // own.
    Config config;
    add_recorder_keys(config);
    config.add_value(10, "deadlock_detection_interval", "Global");
    config.add_value(1, "idle_cycles", "Global");
    // a is never active. The first check, due at cycle 10, runs at a's call at 12 and finds no
    // active CPU for 10 cycles, with a's next call at 12 + 3 = 15. The expected stderr is a regex,
    // hence the escaped brackets and the closing $.
    EXPECT_EXIT(
        {
            Simulator simulator(config);
            ScriptedModule a(simulator, "a", log_);
            keep_busy(simulator, a, 1000);
            simulator.run();
        },
        ::testing::ExitedWithCode(255),
        "===================== WARNING =========================\n"
        "Deadlock detection mechanism has detected a possible deadlock.\n"
        "At cycle 12 there has been no active cpu for 10 cycles.\n"
        "Printing information for active modules:\n"
        "Module with  ID: 0 will awaken at cycle 15\n"
        "a status\n"
        "\\[DEBUG\\] Now all modules:\n"
        "a status\n$");
}

TEST_F(SimulatorTest, AnActiveCpuKeepsTheRunGoingAndEveryModuleIsPolled)
{
    Config config;
    add_recorder_keys(config);
    config.add_value(10, "deadlock_detection_interval", "Global");
    config.add_value(1, "idle_cycles", "Global");
    // The old modules reference the old simulator, so they go first. The new simulator is built
    // before the old one is destroyed, and destroying a non-instance leaves the new one as the
    // instance.
    modules_.clear();
    sim_ = std::make_unique<Simulator>(config);
    ScriptedModule& a = add_module("a");
    ScriptedModule& b = add_module("b");
    // One active module is enough to pass each check. b is inactive and is polled all the same.
    a.active_ = true;
    keep_busy(*sim_, a, 30);
    EXPECT_EQ(run(), "Final cycle count: 30\n");
    // Checks at cycles 12 and 24 (due at 10, then 22).
    EXPECT_EQ(a.polls_, 2);
    EXPECT_EQ(b.polls_, 2);
}

// Empty optionals are left out of the configuration. The expected fields matter only where
// construction succeeds.
struct deadlock_keys_t {
    const char* name;
    std::optional<std::string> interval;
    std::optional<std::string> idle;
    std::optional<std::string> frequency;
    cycles_t expected_interval;
    cycles_t expected_first_check;
};

Config deadlock_config(const deadlock_keys_t& keys)
{
    Config config;
    add_recorder_keys(config);
    // Values are passed as text, so rows can give numbers outside a key's type, such as 1e40.
    if (keys.interval) config.add_value(*keys.interval, "deadlock_detection_interval", "Global");
    if (keys.idle) config.add_value(*keys.idle, "idle_cycles", "Global");
    if (keys.frequency) config.add_value(*keys.frequency, "tracing_cpu_freq", "Global");
    return config;
}

TEST(SimulatorKeysTest, DeadlockIntervalComesFromTheConfiguration)
{
    // Idle cycles are needed unless detection is off (-1), and the frequency is needed when idle
    // cycles reach the interval. In those rows the interval changes but the first check stays at
    // the configured interval. With no interval key, the default 100000 is used and logged.
    const std::vector<deadlock_keys_t> cases = {
        {"default", std::nullopt, "10", std::nullopt, 100000, 100000},
        {"configured", "100000", "10000", std::nullopt, 100000, 100000},
        {"off reads no idle cycles", "-1", std::nullopt, std::nullopt, NEVER, NEVER},
        {"widened", "100000", "200000", "2000", 800000, 100000},
        {"idle equal to interval widens", "1000", "1000", "1.5", 3, 1000},
        {"zero frequency", "1000", "1000", "0", 0, 1000},
    };
    for (const deadlock_keys_t& keys : cases) {
        SCOPED_TRACE(keys.name);
        // Created before the simulator, so it holds the log output of construction, read below.
        LogCapture silencer;
        const Simulator simulator(deadlock_config(keys));
        EXPECT_EQ(simulator.get_deadlock_interval(), keys.expected_interval);
        EXPECT_EQ(simulator.get_next_deadlock_check(), keys.expected_first_check);
        const bool defaulted = !keys.interval.has_value();
        // The default-value message must begin the captured log when the interval key is absent,
        // and must not begin it otherwise.
        EXPECT_EQ(silencer.str().find("[LOG LEVEL=1] [Config] Cannot find key deadlock_detection_interval at "
                                       "label Global using default value 100000\n[LOG LEVEL=1] [WARNING] At "
                                       "configuration from section Global\n") == 0,
                  defaulted);
    }
}

TEST(SimulatorKeysTest, MissingOrUnusableDeadlockKeysAreFatal)
{
    struct case_t {
        deadlock_keys_t keys;
        const char* message;
    };
    // Every row makes construction exit with code 255, so the expected interval fields are unused.
    // The last row's values push the widened interval beyond 64 bits.
    const std::vector<case_t> cases = {
        {{"no idle cycles", "100000", std::nullopt, std::nullopt, 0, 0},
         "Found label Global, but cannot find key idle_cycles"},
        {{"no frequency", "100", "100", std::nullopt, 0, 0},
         "Found label Global, but cannot find key tracing_cpu_freq"},
        {{"negative frequency", "100", "100", "-5", 0, 0}, "\\[LOG LEVEL=0\\] \\[ERROR\\] Key tracing_cpu_freq"},
        {{"frequency beyond float", "100", "100", "1e40", 0, 0},
         "\\[LOG LEVEL=0\\] \\[ERROR\\] Key tracing_cpu_freq"},
        {{"interval beyond 2^64", "100", "2000000000", "1e13", 0, 0},
         "\\[LOG LEVEL=0\\] \\[ERROR\\] Key tracing_cpu_freq"},
    };
    for (const case_t& test_case : cases) {
        SCOPED_TRACE(test_case.keys.name);
        const Config config = deadlock_config(test_case.keys);
        // Simulator{config} builds and discards a temporary inside the child process.
        EXPECT_EXIT(Simulator{config}, ::testing::ExitedWithCode(255), test_case.message);
    }
}

TEST(SimulatorKeysTest, RecorderKeysAreRequired)
{
    Config config;
    // Only the interval key is given, at -1, so no idle or frequency key is read. Construction
    // then fails on the first recorder key, lmt_trace.
    config.add_value(-1, "deadlock_detection_interval", "Global");
    EXPECT_EXIT(Simulator{config}, ::testing::ExitedWithCode(255),
                "\\[ERROR\\] Searching for label: Global val: lmt_trace\n.*"
                "\\[ERROR\\] At configuration from section Global\n.*"
                "\\[ERROR\\] Found label Global, but cannot find key lmt_trace\n");
}

TEST(SimulatorInstanceTest, DestroyedSimulatorIsNoLongerTheInstance)
{
    LogCapture silencer;
    Config config;
    sim::test::add_common_config(config);
    auto first = std::make_unique<Simulator>(config);
    EXPECT_EQ(Simulator::get_instance(), first.get());
    auto second = std::make_unique<Simulator>(config);
    EXPECT_EQ(Simulator::get_instance(), second.get());
    first.reset();  // not the instance: leaves it alone
    EXPECT_EQ(Simulator::get_instance(), second.get());
    second.reset();
    // Destroying the current instance clears it, with no fallback to an older simulator.
    EXPECT_EQ(Simulator::get_instance(), nullptr);
}

// A statistic that notes the extrapolations it receives and prints nothing.
class ProbeStat : public sim::stats::Stat {
public:
    // Whether the statistic is registered depends on the simulator instance when it is
    // constructed, as the two extrapolation tests check.
    template <typename Owner>
    ProbeStat(const Owner& owner, const std::string& name, std::vector<std::string>& seen)
        : Stat(owner, name), seen_(seen)
    {
        print_trailer_ = false;
    }
    void extrapolate(std::uint64_t a, std::uint64_t b) override
    {
        // Records the name and both arguments as "name:a,b", so order and values can be compared.
        seen_.push_back(stat_name_ + ":" + std::to_string(a) + "," + std::to_string(b));
    }

private:
    std::vector<std::string>& seen_;
};

TEST_F(SimulatorTest, ExtrapolationReachesRegisteredStatisticsInOrder)
{
    const ScriptedModule& owner = add_module("owner");
    std::vector<std::string> seen;
    ProbeStat first(owner, "first", seen);
    ProbeStat second(owner, "second", seen);
    // Each registered statistic gets the same pair, in the order the statistics were constructed.
    sim_->extrapolate_stats(3, 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"first:3,4", "second:3,4"}));
}

TEST_F(SimulatorTest, StatisticBuiltWithoutSimulatorIsNotRegistered)
{
    const ScriptedModule& owner = add_module("owner");
    std::vector<std::string> seen;
    auto old_sim = std::move(sim_);  // keeps the owner's simulator alive
    {
        Config config;
        sim::test::add_common_config(config);
        // Built while old_sim is the instance, so it becomes the instance, and destroying it
        // leaves none.
        Simulator other(config);
    }
    ASSERT_EQ(Simulator::get_instance(), nullptr);
    // Built with no instance, so old_sim never learns of it.
    ProbeStat orphan(owner, "orphan", seen);
    old_sim->extrapolate_stats(1, 2);
    EXPECT_TRUE(seen.empty());
    // Hands the simulator back so the fixture destroys the modules before it.
    sim_ = std::move(old_sim);
}

TEST_F(SimulatorTest, QueriesWithoutCacheOrDramModules)
{
    add_module("a");
    // With only a CPU module, the flush must not throw and no DRAM requests are counted.
    sim_->flush_cache_contents();
    EXPECT_EQ(sim_->get_processed_dram_requests(), 0U);
}

}  // namespace
