#pragma once

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROAStats.h"
#include "core/modules/cpu/models/ROB.h"

// What the reorder-buffer fixtures share: building and releasing the objects
// they check, and emptying the output buffer. The fixtures keep their own
// members and configurations and pass them in.
namespace sim::test {

// A simulator on whole, an empty output buffer, a statistics bundle of owner
// and a reorder buffer of type Rob on whole's MemCPU and DL1Cache sections,
// cpu id 0. The clock stays at NEVER.
template <typename Rob, typename Owner>
void open_rob(const engine::Config& whole, const Owner& owner, engine::Simulator*& sim,
              cpu::timing_models::OutputBuffer*& out, cpu::timing_models::ROAStats*& stats, Rob*& rob)
{
    sim = new engine::Simulator(whole);
    out = new cpu::timing_models::OutputBuffer();
    stats = new cpu::timing_models::ROAStats(owner);
    const engine::Config cpu_config(whole, "MemCPU");
    const engine::Config dl1_config(whole, "DL1Cache");
    rob = new Rob(cpu_config, dl1_config, *out, *sim, 0, *stats);
}

// Deletes what is set: the reorder buffer first, as it refers to the others,
// and the simulator, with which the statistics are registered, last.
inline void release_rob(cpu::timing_models::ROB* rob, cpu::timing_models::ROAStats* stats,
                        cpu::timing_models::OutputBuffer* out, engine::Simulator* sim)
{
    delete rob;
    delete stats;
    delete out;
    delete sim;
}

inline void drain_output(cpu::timing_models::OutputBuffer& out)
{
    while (!out.empty()) {
        out.pop();
    }
}

}  // namespace sim::test
