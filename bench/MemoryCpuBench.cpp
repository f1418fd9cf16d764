// The memory CPU path: a core's ROA and reorder buffer, the first-level
// cache module and a main memory under Simulator::run, in simulated
// instructions per host second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <memory>

#include "AllocationCounter.h"
#include "QuietLog.h"
#include "support/MemoryCpuRig.h"

namespace {

using sim::test::memory_cpu::Rig;
using sim::test::memory_path::Stream;

void BM_MemoryCpu(benchmark::State& state, Stream stream)
{
    const auto instructions = static_cast<std::uint64_t>(state.range(0));
    const bench::QuietLog quiet;
    std::uint64_t allocations = 0;
    double cycles_per_instruction = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Rig> rig;
        {
            // The core reports its reuse predictor on standard output.
            const sim::test::memory_path::Silence silence(std::cout);
            rig = std::make_unique<Rig>(instructions, stream);
        }
        const bench::AllocationCount before = bench::allocation_count();
        state.ResumeTiming();
        const sim::test::memory_cpu::Outcome outcome = rig->run();
        state.PauseTiming();
        allocations += bench::allocation_count().allocations - before.allocations;
        cycles_per_instruction = static_cast<double>(outcome.cycles) / static_cast<double>(outcome.committed);
        rig.reset();
        state.ResumeTiming();
    }
    const auto total = static_cast<double>(instructions * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(instructions * state.iterations()));
    state.counters["allocs_per_instruction"] = static_cast<double>(allocations) / total;
    state.counters["cycles_per_instruction"] = cycles_per_instruction;
}
BENCHMARK_CAPTURE(BM_MemoryCpu, reuse, Stream::ReuseHeavy)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryCpu, uniform, Stream::Uniform)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
