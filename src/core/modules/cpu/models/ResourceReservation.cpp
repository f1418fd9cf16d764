/*
 * Models the execution timing of entries that the reorder buffer does not send to memory.
 * acquire_resources puts each entry in one of three places: finished at once through the owner's
 * callback, holding a unit in busy_ until its release cycle, or parked in waiting_ by id.
 * release_resources first finishes held entries whose release cycle has come, then admits waiting
 * entries one at a time, smallest id first. get_next_cycle and idle read the same two maps.
 * set_instruction_finished must run before any hand-over, since calling an empty std::function
 * throws.
 */
#include "core/modules/cpu/models/ResourceReservation.h"

#include <algorithm>

using sim::engine::cycles_t;

ResourceReservation::ResourceReservation(const sim::engine::Config& config,
                                         const sim::engine::Simulator& sim)
    : sim_(sim)
{
    // Both keys are optional; a view without any section has neither.
    if (!config.label_exists("Global")) return;
    if (config.key_exists("latency_starts_at_submit")) {
        latency_starts_at_submit_ = config.get_value<bool>("latency_starts_at_submit");
    }
    if (config.key_exists("vector_units")) {
        // Only the vector class can be limited from the configuration; MEMORY and OTHER never get
        // a capacity entry, so they stay unlimited.
        capacity_[VECTOR] = config.get_value<unsigned>("vector_units");
    }
}

void ResourceReservation::set_instruction_finished(finished_t f)
{
    instruction_finished_ = std::move(f);
}

unsigned ResourceReservation::get_resource_index(const entry_t& e) const
{
    // Memory is tested first, so an instruction that is both memory and vector counts as MEMORY.
    if (e.item_->is_mem()) return MEMORY;
    if (e.item_->is_vector()) return VECTOR;
    return OTHER;
}

bool ResourceReservation::resource_available(unsigned r)
{
    // operator[] inserts an empty list for a class never used before, which is why this member is
    // not const.
    const std::vector<held_t>& held = busy_[r];
    const auto capacity = capacity_.find(r);
    // A missing or zero capacity means unlimited. Example: capacity 2 with two held units gives 2
    // < 2, false, so the class is full.
    return capacity == capacity_.end() || capacity->second == 0 || held.size() < capacity->second;
}

cycles_t ResourceReservation::ready_cycle(const entry_t& e)
{
    // Wraps like the clock: an entry created at NEVER is ready at once.
    return e.creation_cycle_ + e.item_->get_latency();
}

void ResourceReservation::acquire_resources(entry_t& e)
{
    const cycles_t now = sim_.get_clock();
    // With this option, latency counts from the hand-over cycle instead of insertion, overwriting
    // the entry's creation cycle.
    if (latency_starts_at_submit_) e.creation_cycle_ = now;
    // An entry not yet ready, or ready but finding its class full, parks in waiting_ and is
    // retried by release_resources.
    if (ready_cycle(e) <= now) {
        const std::uint32_t blocking = e.item_->get_blocking_latency();
        if (blocking == 0) {
            instruction_finished_(&e);
            return;
        }
        const unsigned r = get_resource_index(e);
        if (resource_available(r)) {
            // Example: handed over at cycle 100 with blocking latency 4, the unit is held until
            // release_resources runs at cycle 104 or later.
            busy_[r].emplace_back(now + blocking, &e);
            return;
        }
    }
    waiting_[e.ins_id_] = &e;
}

void ResourceReservation::release_resources()
{
    const cycles_t now = sim_.get_clock();
    // Releases. The callback may append to the list being walked (never
    // remove from it), so the walk goes by position and re-reads the size.
    for (auto& [r, held] : busy_) {
        for (std::size_t i = 0; i < held.size();) {
            if (held[i].first > now) {
                ++i;
                continue;
            }
            entry_t* finished = held[i].second;
            instruction_finished_(finished);
            // Erasing by position happens after the callback, since an append during it may
            // reallocate the vector. The next element shifts into slot i, so i does not advance.
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // Admissions, smallest id first; the units freed above are available.
    while (admit_one_waiting()) {
    }
}

bool ResourceReservation::admit_one_waiting()
{
    const cycles_t now = sim_.get_clock();
    // Each admission erases from waiting_ and returns at once, because the erase and the callback
    // invalidate this iterator; the caller's loop restarts the scan from the smallest id.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        entry_t* e = it->second;
        if (ready_cycle(*e) > now) continue;
        const std::uint32_t blocking = e->item_->get_blocking_latency();
        if (blocking == 0) {
            waiting_.erase(it);
            instruction_finished_(e);
            return true;
        }
        const unsigned r = get_resource_index(*e);
        if (resource_available(r)) {
            busy_[r].emplace_back(now + blocking, e);
            waiting_.erase(it);
            return true;
        }
    }
    return false;
}

cycles_t ResourceReservation::get_next_cycle() const
{
    cycles_t next = sim::engine::NEVER;
    for (const auto& [r, held] : busy_) {
        for (const held_t& h : held) next = std::min(next, h.first);
    }
    for (const auto& [id, e] : waiting_) next = std::min(next, ready_cycle(*e));
    const cycles_t now = sim_.get_clock();
    // A due or overdue cycle maps to now + 1, so the caller never schedules the current cycle or
    // one in the past.
    return next > now ? next : now + 1;
}

void ResourceReservation::forget(const entry_t& e)
{
    const auto found = waiting_.find(e.ins_id_);
    // The pointer must match too, so another entry that only shares e's id stays waiting.
    if (found != waiting_.end() && found->second == &e) waiting_.erase(found);
    for (auto& [r, held] : busy_) {
        std::erase_if(held, [&e](const held_t& h) { return h.second == &e; });
    }
}

bool ResourceReservation::idle() const
{
    if (!waiting_.empty()) return false;
    // Empty lists left behind in busy_ count as idle.
    return std::all_of(busy_.begin(), busy_.end(), [](const auto& r) { return r.second.empty(); });
}
