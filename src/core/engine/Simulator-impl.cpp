// Scheduling: the pending-call list and the operations that keep each
// module's next activity in step with it.
#include <cassert>

#include "core/engine/Module.h"
#include "core/engine/Simulator.h"

namespace sim::engine {

void Module::set_module_activity(cycles_t delay)
{
    if (delay != 0 && execute_next_cycle_) {
        // Woken in the end phase while due: run again in the next cycle.
        execute_next_cycle_ = false;
        delay = NEXT;
    }
    if (next_activity_ == NEVER) {
        if (delay != NEVER) {
            simulator_.add_module_call(*this, delay);
        }
        return;
    }
    if (delay == NEVER) {
        simulator_.remove_module_call(*this);
        return;
    }
    if (simulator_.get_clock() + delay == next_activity_) {
        return;  // already there: keep its place in the list
    }
    simulator_.move_module_call(*this, delay);
}


// Inline: every scheduling operation checks its module.
inline void Simulator::assert_registered(const Module& module) const
{
    assert(module.get_id() < module_vector_.size());
    assert(module_vector_[module.get_id()] == &module);
    (void)module;
}

// A call for a cycle that already has calls goes before them: last
// scheduled, first called. A call for cycle NEVER (a wake-up while the clock
// still stands at NEVER, before any cycle) is no call: it is not listed, so
// that no stale entry outlives the module's schedule.
void Simulator::add_module_call(Module& module, cycles_t delay)
{
    assert_registered(module);
    const cycles_t when = clock_ + delay;
    if (when == NEVER) {
        module.next_activity_ = NEVER;
        return;
    }
    std::uint32_t position = CallList::END;
    if (!module_calls_.empty() && module_calls_.at(module_calls_.back()).first >= when) {
        position = module_calls_.first_due_from(module_calls_.front(), when);
    }
    module_calls_.link_before(module.get_id(), when, position);
    module.next_activity_ = when;
}

// The same as removing the module's call and adding it again for the new
// cycle, but the entry itself moves. Moving an entry just before its
// successor leaves it in place, which is where removing and adding would put
// it back.
void Simulator::move_module_call(Module& module, cycles_t delay)
{
    assert_registered(module);
    const cycles_t when = clock_ + delay;
    const std::uint32_t id = module.get_id();
    if (!module_calls_.is_listed(id)) {
        assert(0);
        return;
    }
    if (when == NEVER) {
        remove_module_call(module);
        return;
    }
    std::uint32_t position = CallList::END;
    if (module_calls_.at(module_calls_.back()).first >= when) {
        // The list is ordered by cycle: a call moving later (the usual case)
        // goes after every call up to its old place, so the search starts
        // there.
        const CallList::call_t& entry = module_calls_.at(id);
        const std::uint32_t from = when > entry.first ? entry.next : module_calls_.front();
        position = module_calls_.first_due_from(from, when, id);
    }
    module_calls_.move_before(id, when, position);
    module.next_activity_ = when;
}

void Simulator::remove_module_call(Module& module)
{
    assert_registered(module);
    const std::uint32_t id = module.get_id();
    if (!module_calls_.is_listed(id)) {
        assert(0);
        return;
    }
    assert(module_calls_.at(id).second == id);
    module_calls_.unlink(id);
    module.next_activity_ = NEVER;
}

void Simulator::wake_up_module(Module& module)
{
    assert_registered(module);
    if (phase_ != 1) {
        // Already due in this cycle: scheduling it for now changes nothing.
        if (module.next_activity_ != clock_) {
            module.set_module_activity(0);
        }
    } else if (module.next_activity_ == clock_) {
        // Due in this cycle and yet to finish its end(): move it on afterwards.
        module.execute_next_cycle_ = true;
    } else if (module.execute_next_cycle_ || module.next_activity_ != clock_ + NEXT) {
        // (Already due in the next cycle with no flag to clear: nothing to do.)
        module.set_module_activity(NEXT);
    }
}

}  // namespace sim::engine
