#pragma once

#include <cstdint>
#include <string>

#include "core/engine/Module.h"

namespace sim::cpu {

// Minimal version of the memory CPU module: only what the first-level cache
// needs of its processor-side peer, namely a receiver for eviction notices.
// The full module (timing front end, instruction buffer, output port) will
// replace it.
class Memory : public engine::DModule {
public:
    Memory(engine::Simulator& simulator, std::uint32_t id);

    std::string get_name() const override { return "MemCPU"; }
    bool reset() override { return false; }
    void start() override {}
    void end() override {}
    bool drain() override;
    void drain_resume() override {}

    std::uint32_t get_id() const { return cpu_id_; }

    // A line left the first-level cache. The full module passes the address
    // on to its timing front end; this version has none to tell.
    virtual void notify_cache_eviction(unsigned long address);

private:
    std::uint32_t cpu_id_;
};

}  // namespace sim::cpu
