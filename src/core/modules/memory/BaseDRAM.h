#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "core/engine/Config.h"
#include "core/engine/Module.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/interconnect/Direct.h"
#include "core/modules/memory/RAMStats.h"

namespace sim::memory {

// Base of the main-memory modules at the bottom of the hierarchy: one input
// port towards the last cache level, the name "DRAM", the statistics bundle
// and the count of served requests that the simulator reports. Concrete
// modules define the per-cycle behaviour (start, end).
class BaseDRAM : public engine::IModule {
public:
    using Input = interconnect::Direct<logic::coherence::single::Message>::Input;

    // config: the module's own configuration section.
    BaseDRAM(engine::Simulator& simulator, engine::Config config, std::uint32_t id);
    ~BaseDRAM() override;

    std::string get_name() const override;
    bool reset() override;
    // A hardware sample: checkpoint of the average occupancy only.
    void print_hardware_counters(engine::cycles_t cycle, bool propagate, std::uint32_t cpu) override;
    bool inspect(const logic::coherence::single::Request& request) override;
    // A DRAM is never acknowledged: calling this is a wiring error.
    bool inspect(const logic::coherence::single::Ack& ack) override;

    // The constructor's id (not the registration index); owner id of the
    // statistics.
    std::uint32_t get_id() const { return id_; }
    // Requests served so far, over all work descriptors.
    std::uint64_t get_processed_requests() const;

    Input& get_input_port() { return input_; }

protected:
    Input input_;
    // Requests accepted and not yet answered; the concrete module's queue.
    std::list<logic::coherence::single::Request> requests_;
    // Most requests the concrete module keeps in flight.
    std::uint64_t max_requests_;
    std::uint32_t id_;
    RAMStats stats_;
    // Whether new requests are being refused, and since which cycle.
    bool blocking_;
    engine::cycles_t blocking_since_;
};

}  // namespace sim::memory
