#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/Module.h"
#include "core/engine/RingQueue.h"
#include "core/engine/types.h"
#include "core/logic/coherence/single/Controller.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/logic/memory/MMU.h"
#include "core/logic/memory/Prefetcher.h"
#include "core/logic/memory/fake_TLB.h"
#include "core/modules/interconnect/Direct.h"
#include "core/modules/memory/CacheStats.h"
#include "core/stats/VulnerabilityStat.h"

namespace sim::logic::coherence::single {
class Directory;
}

namespace sim::memory {

// One cache level as a simulation module. Requests arrive on the input port
// from the level above, wait the access latency (plus the TLB latency on a
// TLB miss) and are handed to the coherence controller, which decides hits,
// misses and write-backs. The module moves the controller's requests down
// through the output port and its acknowledgements up through the input
// port, optionally under a bandwidth limit, times the controller's stalls and
// reports evicted lines to the processor side and to the prefetchers.
class Cache : public engine::IModule {
public:
    using Input = interconnect::Direct<logic::coherence::single::Message>::Input;
    using Output = interconnect::Direct<logic::coherence::single::Message>::Output;

    // config: the view of the cache's own section; id: the owner id of its
    // statistics.
    Cache(engine::Simulator& simulator, logic::coherence::single::Directory& directory,
          logic::memory::MMU& mmu, engine::Config config, unsigned int id);
    ~Cache() override;

    std::string get_name() const override;
    bool reset() override;
    void start() override;
    void end() override;
    // Asks the next level to sample too (levels 1 to 3 only); prints nothing.
    void print_hardware_counters(engine::cycles_t cycle, bool propagate, std::uint32_t cpu) override;
    void print_status() const override;
    bool inspect(const logic::coherence::single::Request& request) override;
    bool inspect(const logic::coherence::single::Ack& ack) override;

    // Requests the module's next activity from what is left to do.
    void set_next_cycle();
    // The line of address counts as used (from the processor side).
    void touch_addr(unsigned long address);
    // Drops every line without write-back and forgets what the prefetchers learned.
    void flush_cache_contents();

    // The constructor's id (not the registration index).
    std::uint32_t get_id() const { return id_; }
    std::uint32_t get_level() const { return level_; }

    // The link ends, for whoever assembles the hierarchy.
    Input& get_input_port(unsigned index = 0) { return inputs_.at(index); }
    Output& get_output_port() { return output_; }

    // Read access for inspection.
    const logic::coherence::single::Controller& get_controller() const { return controller_; }
    logic::coherence::single::Controller& get_controller() { return controller_; }
    const CacheStats& get_stats() const { return stats_; }
    logic::memory::Prefetcher& get_prefetcher() { return prefetcher_; }

private:
    // A request taken from an input port, visible to the controller from
    // ready_ on.
    struct pending_t {
        engine::cycles_t ready_ = 0;
        std::uint32_t port_ = 0;
        logic::coherence::single::Request request_;
    };

    void end_stall(engine::cycles_t now);
    void feed_controller(engine::cycles_t now);
    void report_evictions();
    void send_requests();
    void send_acks();
    void send_acks_limited(engine::cycles_t now);
    void take_requests(engine::cycles_t now);
    void take_acks();
    // The output port can take one more request.
    bool output_has_room() const;

    logic::coherence::single::Directory& directory_;
    logic::memory::fake_TLB tlb_;
    logic::memory::MMU& mmu_;
    std::uint32_t id_;
    std::uint32_t level_;
    CacheStats stats_;
    logic::coherence::single::Controller controller_;
    logic::memory::Prefetcher prefetcher_;
    // Set by the first request the output port refused; never cleared.
    bool last_write_failed_;
    std::unique_ptr<stats::VulnerabilityStat> vulnerability_stat_;
    // First in, first out, at most the MSHR size: a ring of entries.
    engine::RingQueue<pending_t> pending_;
    engine::cycles_t latency_;
    engine::cycles_t tlb_latency_;
    // Cycle at which the controller stalled while being fed; 0: none timed.
    engine::cycles_t stall_start_;
    // Bytes of acknowledgement traffic per cycle; 0: no limit.
    std::uint32_t bandwidth_limit_;
    // Bandwidth credit left after the last limited acknowledgement, and the
    // cycle it was stored at.
    std::uint64_t tokens_;
    engine::cycles_t last_refill_;
    // What one acknowledgement costs under the limit.
    std::uint32_t line_size_;
    std::vector<Input> inputs_;
    Output output_;
};

}  // namespace sim::memory
