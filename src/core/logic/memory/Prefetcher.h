#pragma once

#include <memory>
#include <vector>

#include "core/logic/memory/PrefetcherInterface.h"

namespace sim::engine {
class Config;
class Simulator;
}  // namespace sim::engine
namespace sim::logic::coherence::single {
class Controller;
}
namespace sim::memory {
struct CacheStats;
}

namespace sim::logic::memory {

// The prefetch engine of a cache level: an ordered list of prefetchers, each
// given every cache event in turn. A child may itself be a container, so
// forwarding is depth-first in list order. The cache modules of this system
// start with no child.
class Prefetcher : public PrefetcherInterface {
public:
    // The cache's configuration, the simulator's configuration, the cache's
    // controller, the simulator and the cache's statistics: what a concrete
    // prefetcher would be built from. No key is read and no child is built.
    Prefetcher(const engine::Config& config, const engine::Config& simulator_config,
               coherence::single::Controller& controller, const engine::Simulator& simulator,
               sim::memory::CacheStats& stats);
    ~Prefetcher() override;

    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    // Appends a child, which the container then owns.
    void add_prefetcher(std::unique_ptr<PrefetcherInterface> child);

    void notify_access(const coherence::single::Request& request, bool hit) override;
    void notify_eviction(unsigned long address) override;
    void notify_fill(const coherence::single::Ack& ack) override;
    // The smallest of the children's answers; NEVER without children.
    engine::cycles_t get_next_cycle() const override;
    void clear() override;
    void emit_prefetches() override;
    // True when every child is empty; stops asking at the first that is not.
    bool empty() override;

private:
    std::vector<std::unique_ptr<PrefetcherInterface>> children_;
};

}  // namespace sim::logic::memory
