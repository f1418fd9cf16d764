// The controller's miss path, and the whole memory path under Simulator::run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "AllocationCounter.h"
#include "QuietLog.h"
#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Controller.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/modules/interconnect/Direct.h"
#include "core/modules/memory/CacheStats.h"
#include "support/ControllerSection.h"
#include "support/MemoryPathRig.h"

namespace {

using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::Controller;
using sim::logic::coherence::single::Message;
using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using Link = sim::interconnect::Direct<Message>;
using sim::test::memory_path::Rig;
using sim::test::memory_path::Stream;

using bench::QuietLog;
using sim::test::PortModule;

// This gives CacheStats a name and an id to report under. The id 7 matches the id the controller
// is built with below.
struct StatOwner {
    std::string get_name() const { return "CacheL1"; }
    std::uint32_t get_id() const { return 7; }
};

// A 32 KiB 8-way controller between two port modules, driven by hand: each
// access is a read of a line never seen before, so it misses, goes down,
// fills, evicts and is acknowledged.
void BM_ControllerMiss(benchmark::State& state)
{
    sim::engine::Config config;
    sim::test::add_common_config(config);
    config.add_value("false", "flush_final_trace", "Global");
    sim::test::ControllerSetup setup;
    setup.size = 32 * 1024;
    setup.assoc = 8;
    setup.mshr = 8;
    setup.num_ports = 1;
    sim::test::add_controller_section(config, setup);
    // The stats output stays silenced for the whole function, across the simulator, stats and
    // controller it builds.
    const sim::test::memory_path::Silence quiet_stats(sim::stats::Stat::out_);
    const QuietLog quiet;
    auto simulator = std::make_unique<sim::engine::Simulator>(config);
    simulator->set_clock(0);
    const StatOwner owner;
    sim::logic::coherence::single::Directory directory(0, 1);
    auto stats = std::make_unique<sim::memory::CacheStats>(owner);
    auto controller =
        std::make_unique<Controller>(7, *stats, *simulator, directory, sim::engine::Config(config, "DL1Cache"));
    PortModule cpu(*simulator, "cpu");
    PortModule self(*simulator, "cache");
    PortModule memory(*simulator, "memory");
    Link::Output cpu_out(cpu, 1);
    Link::Input input(self);
    Link::Output output(self, 1);
    Link::Input memory_in(memory);
    Link::connect(cpu_out, input);
    Link::connect(output, memory_in);

    // Each iteration reads address line×64 and then increments line, so iteration 3 reads 192. No
    // line is ever revisited.
    std::uint64_t line = 0;
    Request sent;
    Ack ack;
    // The loop is never paused, so this delta covers every allocation made by the requests, drains
    // and acks of all iterations.
    const bench::AllocationCount before = bench::allocation_count();
    for (auto _ : state) {
        controller->process_request(0, Request(req_op_t::READ, (line++) * 64, 8, 0));
        // Each request the controller sends down is taken off the memory link and acknowledged at
        // once, as if memory answered instantly. The loop runs until the controller has nothing
        // more to send.
        while (controller->send_request(output)) {
            memory_in.read_request(sent);
            controller->process_ack(Ack(sent));
        }
        // This drains every acknowledgement for the CPU port, so no response is left queued when
        // the next iteration starts.
        while (controller->send_ack(0, input)) {
            cpu_out.read_ack(ack);
        }
    }
    const bench::AllocationCount after = bench::allocation_count();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["allocs_per_miss"] =
        static_cast<double>(after.allocations - before.allocations) / static_cast<double>(state.iterations());
    // The controller is emptied and released before the stats object it was built from.
    controller->clear_buffers();
    controller.reset();
    stats.reset();
}
BENCHMARK(BM_ControllerMiss);

// One million requests through requester, cache module and memory.
void BM_MemoryPath(benchmark::State& state, Stream stream)
{
    // This is the request count, set by Arg(1000000) in the registrations below.
    const auto requests = static_cast<std::uint64_t>(state.range(0));
    const QuietLog quiet;
    std::uint64_t allocations = 0;
    double hits = 0;
    for (auto _ : state) {
        // Timing is paused here and after run(), so building and tearing down the rig are not
        // timed. The allocation delta below likewise covers only run().
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(requests, stream);
        const bench::AllocationCount before = bench::allocation_count();
        state.ResumeTiming();
        const sim::test::memory_path::Outcome outcome = rig->run();
        state.PauseTiming();
        allocations += bench::allocation_count().allocations - before.allocations;
        // This value is overwritten on each iteration, so the reported hit rate comes from the
        // last iteration.
        hits = static_cast<double>(outcome.hits) / static_cast<double>(requests);
        rig.reset();
        state.ResumeTiming();
    }
    // For example, 1,000,000 requests over 3 iterations gives 3,000,000 as the divisor of the
    // allocation count.
    const auto total = static_cast<double>(requests * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(requests * state.iterations()));
    state.counters["allocs_per_request"] = static_cast<double>(allocations) / total;
    state.counters["hit_rate"] = hits;
}
BENCHMARK_CAPTURE(BM_MemoryPath, reuse, Stream::ReuseHeavy)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryPath, uniform, Stream::Uniform)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs every benchmark registered in the process.
BENCHMARK_MAIN();
