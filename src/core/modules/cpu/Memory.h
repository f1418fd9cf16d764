#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine/Config.h"
#include "core/engine/Module.h"
#include "core/engine/Simulator.h"
#include "core/engine/types.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/ROA.h"
#include "core/modules/interconnect/Direct.h"
#include "core/stats/Histogram.h"
#include "core/stats/VulnerabilityStat.h"

namespace sim::cpu {

// The processor-side module of one core's memory accesses. It runs a ROA
// front end inside the simulator's cycle loop: in the start phase it sends
// the ROA's requests to the first-level cache over a direct link, stamped
// with the core's current wd id; in the end phase it lets the ROA commit
// and issue, then hands it the acknowledgements that came back. A runtime
// ends and resumes phases of work through the drain protocol.
class Memory : public engine::DModule {
public:
    using mem_buffer_t = timing_models::ROA::mem_buffer_t;
    using Link = interconnect::Direct<logic::coherence::single::Message>;

    // cpu and l1 are the views of the core's and the first-level cache's
    // sections; id is the cpu id.
    Memory(engine::Simulator& sim, const engine::Config& cpu, const engine::Config& l1, unsigned id);
    ~Memory() override;

    std::string get_name() const override { return "MemCPU"; }
    bool reset() override { return true; }
    void start() override;
    void end() override;
    void print_hardware_counters(engine::cycles_t cycle, bool propagate, std::uint32_t id) override;
    bool cpu_activity_poll() override;
    void print_status() const override;
    bool drain() override;
    void drain_resume() override;

    void send_mem_request();
    // Hands every waiting acknowledgement to the ROA; true when there was one.
    bool get_mem_response();
    // Refreshes the line of addr in the first-level cache's replacement policy.
    void update_policy(unsigned long addr);
    // A line left the first-level cache.
    void notify_cache_eviction(unsigned long addr);

    // The cpu id (not the module's registration index).
    std::uint32_t get_id() const { return cpu_id_; }
    void set_current_wd_id(unsigned long wd);
    void context_switch(unsigned long wd);

    // For the code that assembles a system: the core's instruction buffer
    // (not owned) and the requester end of the link to the first-level cache.
    void set_input_buffer(mem_buffer_t* buffer) { input_buffer_ = buffer; }
    Link::Output& get_output_port() { return output_; }

    // Read access for owners and tests.
    const timing_models::ROA& get_roa() const { return roa_; }
    const stats::Histogram& get_load_size_histogram() const { return load_size_histogram_; }
    const stats::Histogram& get_store_size_histogram() const { return store_size_histogram_; }

private:
    timing_models::ROA roa_;
    std::uint32_t cpu_id_;
    mem_buffer_t* input_buffer_ = nullptr;
    stats::Histogram load_size_histogram_;
    stats::Histogram store_size_histogram_;
    std::unique_ptr<stats::VulnerabilityStat> vulnerability_stat_;
    std::uint64_t wd_id_ = 0;
    Link::Output output_;
};

}  // namespace sim::cpu
