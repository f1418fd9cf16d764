#pragma once

#include <cstdint>
#include <string>

#include "core/engine/Module.h"

namespace sim::memory {

// Cache module: a memory-side module of one cache level. This first version
// holds no storage yet; it gives the simulator a cache to flush.
class Cache : public engine::IModule {
public:
    Cache(engine::Simulator& simulator, std::uint32_t level);

    std::string get_name() const override;
    bool reset() override;
    void start() override;
    void end() override;
    bool inspect(const logic::coherence::single::Request& request) override;
    bool inspect(const logic::coherence::single::Ack& ack) override;

    // Empties the module's storage and prefetcher.
    virtual void flush_cache_contents();

protected:
    std::uint32_t level_;
};

}  // namespace sim::memory
