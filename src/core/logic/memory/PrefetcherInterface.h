#pragma once

#include "core/engine/types.h"
#include "core/logic/coherence/single/Messages.h"

namespace sim::logic::memory {

// What every prefetcher of a cache level answers to: the cache's events in,
// the earliest cycle it wants to run and its prefetch emission out.
class PrefetcherInterface {
public:
    virtual ~PrefetcherInterface() = default;

    // A request handed to the controller; hit: answered at once.
    virtual void notify_access(const coherence::single::Request& request, bool hit) = 0;
    // A line address the controller pushed out.
    virtual void notify_eviction(unsigned long address) = 0;
    // An acknowledgement from the next level, after the controller took it.
    virtual void notify_fill(const coherence::single::Ack& ack) = 0;
    // The earliest cycle at which the prefetcher must run; NEVER when idle.
    virtual engine::cycles_t get_next_cycle() const = 0;
    // Forget everything learned (the cache contents were dropped).
    virtual void clear() = 0;
    // Issue the prefetches that are due; called once per unstalled cycle.
    virtual void emit_prefetches() = 0;
    // No prefetch waiting to be issued.
    virtual bool empty() = 0;
};

}  // namespace sim::logic::memory
