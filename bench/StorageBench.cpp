// Cache storage per replacement policy, against the flat-array LRU yardstick
// on the same stream in the same run.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "FlatLRU.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/CacheLine.h"
#include "core/logic/memory/Cache.h"
#include "core/utils/Log.h"
#include "support/MemoryPathRig.h"

namespace {

using sim::logic::coherence::single::CacheLine;
using Storage = sim::logic::memory::Cache<sim::logic::memory::CacheSet<unsigned long, CacheLine>>;
using sim::test::memory_path::Stream;

// These two must agree: 2^6 is 64. FlatLRU picks a set from the offset bits, while Storage is
// given the line size.
constexpr std::uint64_t kLineSize = 64;
constexpr std::uint32_t kOffsetBits = 6;
// The length is a power of two (1,048,576), so the timed loops wrap their index by masking with
// kStreamLength − 1.
constexpr std::size_t kStreamLength = std::size_t{1} << 20;

struct Geometry {
    std::uint64_t bytes;
    std::uint32_t ways;
    // For example, 32 KiB / 64 gives 512 lines, and 2 MiB / 64 gives 32,768 lines.
    std::uint64_t lines() const { return bytes / kLineSize; }
};

// The first geometry is 512 lines in 64 sets of 8 ways. The second is 32,768 lines in 2,048 sets
// of 16 ways.
constexpr Geometry kGeometries[] = {{32 * 1024, 8}, {2 * 1024 * 1024, 16}};
// Each name goes verbatim into the type key of the policy section.
const char* const kPolicies[] = {"LRU", "NRU", "TreePLRU", "Random", "SRRIP", "TDAKE"};

// The line addresses of a stream: reuse-heavy streams hit about nine times
// in ten, uniform ones spread over four times the cache.
std::vector<std::uint64_t> make_stream(const Geometry& geometry, Stream stream)
{
    // The fixed seed gives every benchmark of one geometry and stream the same addresses, so
    // storage and yardstick see identical input. Each line number is scaled to a byte address.
    sim::test::memory_path::StreamSource source(stream, geometry.lines(), 12345);
    std::vector<std::uint64_t> addresses(kStreamLength);
    for (std::uint64_t& address : addresses) {
        address = source.next_line() * kLineSize;
    }
    return addresses;
}

// A configuration file naming the policy of every set.
std::string configuration_text(const std::string& policy)
{
    // The Bench section's default policy points at section P, whose type is the policy. Storage is
    // built from the Bench view of this configuration.
    std::string text = "[Bench]\ndefault-policy = P\n[P]\ntype = " + policy + "\n";
    if (policy == "SRRIP") {
        text += "insert_policy = LONG\nhit_promotion_policy = HIT_PRIORITY\nrrpv_width = 2\n";
    }
    if (policy == "TDAKE") {
        text += "insert_on_LRU = NONE\nevict_type = NONE\nkeep_type = NONE\n";
    }
    // The trace outputs point at /dev/null and the final trace flush is off, so a run leaves no
    // trace files.
    text += "[Global]\ndeadlock_detection_interval = 100000\nidle_cycles = 10000\n"
            "lmt_trace = /dev/null\ndisable_lumetra_trace = true\nflush_final_trace = false\n"
            "[Lumetra]\ntrace_base_name = /tmp/trace\nlmc_filename = /dev/null\nbuffer_size = 1000\n"
            "hardware_sampling_interval = -1\nsampling_policy = DISABLED\n"
            "[MemCPU]\ninorder_commit = false\n";
    return text;
}

sim::engine::Config load_configuration(const std::string& policy)
{
    // The process id keeps concurrent runs from sharing a file. The file is removed as soon as
    // Config has been built from it.
    const std::string path = "/tmp/quorlex_bench_" + std::to_string(getpid()) + ".cfg";
    {
        // The inner block closes the stream, flushing the text before Config opens the path.
        std::ofstream file(path);
        file << configuration_text(policy);
    }
    sim::engine::Config config(path);
    std::remove(path.c_str());
    return config;
}

// One access as the controller does it: a lookup, and on a miss an eviction
// when the set is full and an insertion.
inline bool storage_access(Storage& storage, std::uint64_t address)
{
    // access returns null on a miss.
    if (storage.access(address) != nullptr) {
        return true;
    }
    if (storage.is_full(address)) {
        // DoNotOptimize keeps the evicted value live, so the compiler cannot drop the eviction.
        benchmark::DoNotOptimize(storage.evict(address));
    }
    storage.insert(address, CacheLine(CacheLine::VALID, sim::runtime::NON_IN_OUT, 0));
    return false;
}

// Seconds the yardstick takes for count accesses of the stream, after one
// warming pass.
double yardstick_seconds(const Geometry& geometry, const std::vector<std::uint64_t>& addresses,
                         std::uint64_t count, std::uint64_t& hits)
{
    // This builds a fresh yardstick and warms it with the whole stream, matching the warming pass
    // BM_Storage gives its storage.
    bench::FlatLRU flat(geometry.lines(), geometry.ways, kOffsetBits);
    for (const std::uint64_t address : addresses) {
        flat.access(address);
    }
    hits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < count; ++i) {
        // The index i modulo the stream length follows the same sequence the masked index of
        // BM_Storage took, starting at 0.
        hits += flat.access(addresses[i % kStreamLength]) ? 1 : 0;
    }
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

void BM_FlatLRU(benchmark::State& state, Geometry geometry, Stream stream)
{
    const std::vector<std::uint64_t> addresses = make_stream(geometry, stream);
    bench::FlatLRU flat(geometry.lines(), geometry.ways, kOffsetBits);
    for (const std::uint64_t address : addresses) {
        flat.access(address);
    }
    std::size_t next = 0;
    std::uint64_t hits = 0;
    for (auto _ : state) {
        hits += flat.access(addresses[next]) ? 1 : 0;
        // For example, after index 1,048,575 the mask brings next back to 0.
        next = (next + 1) & (kStreamLength - 1);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_Storage(benchmark::State& state, const std::string& policy, Geometry geometry, Stream stream)
{
    const std::vector<std::uint64_t> addresses = make_stream(geometry, stream);
    // The configuration's default-value lines are not what is measured.
    std::unique_ptr<std::ostream> log = std::move(sim::utils::Log::out_);
    sim::utils::Log::out_ = std::make_unique<std::ofstream>("/dev/null");
    const sim::engine::Config config = load_configuration(policy);
    auto simulator = std::make_unique<sim::engine::Simulator>(config);
    // These two counts bracket only the constructor. Their live-byte difference, divided by the
    // line count, becomes bytes_per_line; at 512 lines, 512 KiB would read 1,024.
    const bench::AllocationCount before_build = bench::allocation_count();
    std::unique_ptr<Storage> storage;
    {
        // SRRIP reports its probabilities on standard output.
        const sim::test::memory_path::Silence quiet(std::cout);
        storage = std::make_unique<Storage>(*simulator, geometry.lines(), geometry.ways, kLineSize, false,
                                            sim::engine::Config(config, "Bench"));
    }
    const bench::AllocationCount after_build = bench::allocation_count();
    sim::utils::Log::out_ = std::move(log);
    for (const std::uint64_t address : addresses) {
        storage_access(*storage, address);
    }

    std::size_t next = 0;
    std::uint64_t hits = 0;
    const bench::AllocationCount before = bench::allocation_count();
    // The storage loop is timed with the same clock as yardstick_seconds, so the two durations
    // compare directly.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        hits += storage_access(*storage, addresses[next]) ? 1 : 0;
        next = (next + 1) & (kStreamLength - 1);
    }
    const auto stop = std::chrono::steady_clock::now();
    const bench::AllocationCount after = bench::allocation_count();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    const auto accesses = static_cast<double>(state.iterations());

    // The yardstick runs the same accesses right after, outside the timed loop.
    std::uint64_t flat_hits = 0;
    // The yardstick gets the iteration count, so it performs exactly as many accesses as the
    // storage did.
    const double flat_seconds = yardstick_seconds(geometry, addresses, state.iterations(), flat_hits);

    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["hit_rate"] = static_cast<double>(hits) / accesses;
    state.counters["flat_hit_rate"] = static_cast<double>(flat_hits) / accesses;
    // This is the yardstick's time over the storage's time, so 0.25 means the storage took four
    // times as long. A zero duration reports 0 instead of dividing.
    state.counters["vs_flat_lru"] = seconds > 0 ? flat_seconds / seconds : 0.0;
    state.counters["allocs_per_access"] = static_cast<double>(after.allocations - before.allocations) / accesses;
    state.counters["bytes_per_line"] =
        static_cast<double>(after_build.live_bytes - before_build.live_bytes) / static_cast<double>(geometry.lines());
    // The storage is released before the simulator it was built with.
    storage.reset();
    simulator.reset();
}

const char* stream_name(Stream stream) { return stream == Stream::ReuseHeavy ? "reuse" : "uniform"; }

std::string geometry_name(const Geometry& geometry)
{
    // For example, {32 KiB, 8} gives "32KiB_8way" and {2 MiB, 16} gives "2048KiB_16way".
    return std::to_string(geometry.bytes / 1024) + "KiB_" + std::to_string(geometry.ways) + "way";
}

// This runs during static initialization, before main. It registers 2 geometries × 2 streams × (1
// yardstick + 6 policies) = 28 benchmarks, named like "Storage/SRRIP/32KiB_8way/reuse".
const bool registered = [] {
    for (const Geometry& geometry : kGeometries) {
        for (const Stream stream : {Stream::ReuseHeavy, Stream::Uniform}) {
            const std::string suffix = geometry_name(geometry) + "/" + stream_name(stream);
            benchmark::RegisterBenchmark(("FlatLRU/" + suffix).c_str(), BM_FlatLRU, geometry, stream);
            for (const char* policy : kPolicies) {
                benchmark::RegisterBenchmark(("Storage/" + std::string(policy) + "/" + suffix).c_str(), BM_Storage,
                                             std::string(policy), geometry, stream);
            }
        }
    }
    return true;
}();

}  // namespace
