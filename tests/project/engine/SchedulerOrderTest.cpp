/*
 * Checks the simulator's call order against a reference scheduler built on a std::list of (cycle,
 * module) pairs. Both sides run five modules whose actions come from draw, keyed by seed, module
 * and that module's call count. While the two orders agree, both sides draw the same wake-ups and
 * delays. At the first difference their draws part and the logs diverge. Past cycle 300, every end
 * phase deschedules its module, so both runs end. Sixty seeds are compared, each with its own set
 * of modules scheduled at reset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "engine/ScriptedModule.h"
#include "support/LogCapture.h"

// The simulator keeps its pending calls in its own linked structure. These
// runs compare the order in which it calls modules with a plain list of
// (cycle, module) pairs that follows the documented scheduling steps word for
// word, under random wake-ups and reschedules.
namespace {

using sim::engine::cycles_t;
using sim::engine::NEVER;
using sim::engine::NEXT;

constexpr std::uint32_t kModules = 5;
// After this cycle draw returns no wake-ups, and every end phase returns NEVER, which forces each
// run to finish.
constexpr cycles_t kLastActiveCycle = 300;

// Scrambles a 64-bit value so that nearby inputs give unrelated bits. Only its determinism matters
// here.
std::uint64_t mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// What a module does in one call: the modules it wakes and, in its end
// phase, its own next delay (0: leave it as it is). Drawn from the seed, the
// module and how many calls it has had, so both runs draw the same actions
// as long as they call the modules in the same order.
struct Actions {
    std::vector<std::uint32_t> wakes;
    cycles_t delay = 0;
};

// The mixed bits are read as mixed-radix digits. The first base-3 digit gives 0 to 2 wake-ups,
// each target is the next base-5 digit, and a target equal to the caller is dropped. In end phases
// a final base-7 digit picks a delay: 0 keeps the current schedule, NEXT has twice the weight of
// the other entries, and NEVER deschedules the module.
Actions draw(std::uint64_t seed, std::uint32_t module, std::uint64_t call, bool end_phase, cycles_t clock)
{
    Actions actions;
    if (clock > kLastActiveCycle) {
        if (end_phase) {
            actions.delay = NEVER;
        }
        return actions;
    }
    std::uint64_t bits = mix(seed * 1000003 + module * 7919 + call);
    const std::uint32_t wakes = static_cast<std::uint32_t>(bits % 3);
    bits /= 3;
    for (std::uint32_t i = 0; i < wakes; ++i) {
        const auto other = static_cast<std::uint32_t>(bits % kModules);
        bits /= kModules;
        if (other != module) {
            actions.wakes.push_back(other);
        }
    }
    if (end_phase) {
        static const cycles_t delays[] = {0, NEXT, NEXT, 2, 3, 7, NEVER};
        actions.delay = delays[bits % 7];
    }
    return actions;
}

// Builds log lines such as "m2.start@17". The modules in simulate are named "m" plus their number,
// so both logs compare directly.
std::string entry(std::uint32_t module, const char* phase, cycles_t clock)
{
    return "m" + std::to_string(module) + "." + phase + "@" + std::to_string(clock);
}

// The documented scheduler on a plain list.
class ReferenceScheduler {
public:
    explicit ReferenceScheduler(std::uint64_t seed) : seed_(seed) {}

    // Modules scheduled at reset enter at cycle 0. Each pass jumps the clock to the earliest call
    // and runs the start phase for every call listed at that cycle. The end phase then keeps
    // taking the front of the list while it is still due now, because end-phase actions can add
    // entries at the current cycle. A module whose end left it due this cycle is dropped with
    // NEVER. The run stops once the list is empty.
    std::vector<std::string> run(const std::vector<bool>& scheduled)
    {
        clock_ = 0;
        for (std::uint32_t module = 0; module < kModules; ++module) {
            if (scheduled[module]) {
                set_activity(module, 0);
            }
        }
        for (;;) {
            if (!calls_.empty()) {
                clock_ = calls_.front().first;
            }
            phase_ = 0;
            for (auto call = calls_.begin(); call != calls_.end() && call->first == clock_; ++call) {
                act(call->second, false);
            }
            phase_ = 1;
            while (!calls_.empty() && calls_.front().first == clock_) {
                const std::uint32_t module = calls_.front().second;
                act(module, true);
                if (next_[module] == clock_) {
                    set_activity(module, NEVER);
                }
            }
            if (calls_.empty()) {
                return log_;
            }
        }
    }

private:
    void act(std::uint32_t module, bool end_phase)
    {
        log_.push_back(entry(module, end_phase ? "end" : "start", clock_));
        const Actions actions = draw(seed_, module, calls_made_[module]++, end_phase, clock_);
        for (const std::uint32_t other : actions.wakes) {
            wake(other);
        }
        if (actions.delay != 0) {
            set_activity(module, actions.delay);
        }
    }

    // In the start phase a wake-up schedules the module in the current cycle. In the end phase, a
    // module still due this cycle is only flagged, so its next reschedule becomes NEXT. Any other
    // module is scheduled for the next cycle.
    void wake(std::uint32_t module)
    {
        if (phase_ != 1) {
            set_activity(module, 0);
        } else if (next_[module] == clock_) {
            next_cycle_[module] = true;
        } else {
            set_activity(module, NEXT);
        }
    }

    // A pending flag turns any nonzero delay into NEXT. So a module woken during its own end slot
    // is moved to the next cycle instead of being dropped by the NEVER in run. An unlisted module
    // is added unless the delay is NEVER. A move to the cycle it already has does nothing. Any
    // other change removes the old entry first.
    void set_activity(std::uint32_t module, cycles_t delay)
    {
        if (delay != 0 && next_cycle_[module]) {
            next_cycle_[module] = false;
            delay = NEXT;
        }
        if (next_[module] == NEVER) {
            if (delay != NEVER) {
                add(module, delay);
            }
            return;
        }
        if (delay != NEVER && clock_ + delay == next_[module]) {
            return;
        }
        for (auto call = calls_.begin(); call != calls_.end(); ++call) {
            if (call->second == module) {
                calls_.erase(call);
                break;
            }
        }
        if (delay == NEVER) {
            next_[module] = NEVER;
            return;
        }
        add(module, delay);
    }

    // Inserts ahead of any entries for the same cycle. For example, with (5,m1),(5,m2) listed,
    // adding m3 at 5 gives (5,m3),(5,m1),(5,m2). The search always stops, because the back entry
    // is known to be at or after the target cycle.
    void add(std::uint32_t module, cycles_t delay)
    {
        const cycles_t when = clock_ + delay;
        auto position = calls_.end();
        if (!calls_.empty() && calls_.back().first >= when) {
            position = calls_.begin();
            while (position->first < when) {
                ++position;
            }
        }
        calls_.insert(position, {when, module});
        next_[module] = when;
    }

    std::uint64_t seed_;
    std::list<std::pair<cycles_t, std::uint32_t>> calls_;
    // The cycle each module is listed for, or NEVER when it is absent from the list.
    std::vector<cycles_t> next_ = std::vector<cycles_t>(kModules, NEVER);
    // Set by an end-phase wake-up of a module still due now, and consumed by its next nonzero
    // reschedule.
    std::vector<bool> next_cycle_ = std::vector<bool>(kModules, false);
    std::vector<std::uint64_t> calls_made_ = std::vector<std::uint64_t>(kModules, 0);
    std::vector<std::string> log_;
    cycles_t clock_ = NEVER;
    // 0 while start phases run and 1 during end phases. It selects the rule used in wake.
    int phase_ = 0;
};

// The same modules on the simulator.
std::vector<std::string> simulate(std::uint64_t seed, const std::vector<bool>& scheduled)
{
    sim::engine::Config config;
    sim::test::add_common_config(config);
    sim::engine::Simulator simulator(config);
    std::vector<std::string> log;
    std::vector<std::unique_ptr<sim::test::ScriptedModule>> modules;
    std::vector<std::uint64_t> calls_made(kModules, 0);
    for (std::uint32_t module = 0; module < kModules; ++module) {
        modules.push_back(
            std::make_unique<sim::test::ScriptedModule>(simulator, "m" + std::to_string(module), log));
        modules.back()->reset_result_ = scheduled[module];
    }
    for (std::uint32_t module = 0; module < kModules; ++module) {
        const auto act = [&, module](bool end_phase) {
            const Actions actions = draw(seed, module, calls_made[module]++, end_phase, simulator.get_clock());
            for (const std::uint32_t other : actions.wakes) {
                simulator.wake_up_module(*modules[other]);
            }
            if (actions.delay != 0) {
                modules[module]->set_module_activity(actions.delay);
            }
        };
        modules[module]->on_start_ = [act] { act(false); };
        modules[module]->on_end_ = [act] { act(true); };
    }
    ::testing::internal::CaptureStdout();
    simulator.run();
    ::testing::internal::GetCapturedStdout();
    std::vector<std::string> calls;
    for (const std::string& line : log) {
        if (line.find(".sample@") == std::string::npos) {
            calls.push_back(line);
        }
    }
    return calls;
}

TEST(SchedulerOrderTest, CallOrderMatchesThePlainListUnderRandomWakeUpsAndReschedules)
{
    const sim::test::LogCapture silencer;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<bool> scheduled(kModules);
        for (std::uint32_t module = 0; module < kModules; ++module) {
            // About three in four modules are scheduled at reset, chosen per seed.
            scheduled[module] = mix(seed + module) % 4 != 0;
        }
        const std::vector<std::string> expected = ReferenceScheduler(seed).run(scheduled);
        // More than ten calls ensures the two runs have real call orders to compare.
        ASSERT_GT(expected.size(), 10u);
        ASSERT_EQ(simulate(seed, scheduled), expected);
    }
}

}  // namespace
