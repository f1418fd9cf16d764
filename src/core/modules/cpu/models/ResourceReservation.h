#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/modules/cpu/models/ROB_entry_t.h"

// Execution timing of the instructions a reorder buffer does not send to
// memory. An entry handed over finishes once its latency has elapsed and,
// with a blocking latency, once it has then held one unit of its execution
// resource for that many cycles. Finishing calls the owner's callback, which
// may hand further entries over while a walk below is running: every walk
// re-reads its lists after a callback. Time advances only in
// release_resources.
class ResourceReservation {
public:
    using entry_t = sim::cpu::timing_models::rob_entry_t;
    using finished_t = std::function<void(entry_t*)>;

    // Resource classes: vector operations, memory instructions (only fences
    // reach it), everything else.
    static constexpr unsigned VECTOR = 0;
    static constexpr unsigned MEMORY = 1;
    static constexpr unsigned OTHER = 3;

    ResourceReservation(const sim::engine::Config& config, const sim::engine::Simulator& sim);

    void set_instruction_finished(finished_t f);
    unsigned get_resource_index(const entry_t& e) const;
    // True when class r has a unit free or is unlimited.
    bool resource_available(unsigned r);
    // Hands an entry over: finished at once, holding a unit, or waiting.
    void acquire_resources(entry_t& e);
    // Finishes what is due at the current cycle and admits waiting entries.
    void release_resources();
    // The next cycle at which something may happen; NEVER when idle.
    sim::engine::cycles_t get_next_cycle() const;
    // Drops every reference to e; its owner calls it before e goes away.
    void forget(const entry_t& e);

    bool idle() const;

private:
    using held_t = std::pair<sim::engine::cycles_t, entry_t*>;  // (release cycle, entry)

    // Cycle at which the entry's latency has elapsed.
    static sim::engine::cycles_t ready_cycle(const entry_t& e);
    // Phase 2 of release_resources: one admission, false when none was possible.
    bool admit_one_waiting();

    const sim::engine::Simulator& sim_;
    finished_t instruction_finished_;
    std::map<unsigned, std::vector<held_t>> busy_;
    std::map<std::uint64_t, entry_t*> waiting_;  // by entry id
    std::map<unsigned, unsigned> capacity_;      // absent or 0: unlimited
    bool latency_starts_at_submit_ = false;
};
