// The cache configuration path: the whole configuration file with the cache
// section "Cache" (default-policy, set dueling, trainer) and the policy
// sections it names (policy type, SRRIP keys), read by a cache of 8 sets of
// 4 ways, which then serves a short run of accesses and task signals.
#include <memory>

#include "FuzzSupport.h"
#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/CacheLine.h"
#include "core/logic/memory/Cache.h"
#include "core/logic/memory/CacheSet.h"

namespace {

using sim::logic::coherence::single::CacheLine;
using Storage = sim::logic::memory::Cache<sim::logic::memory::CacheSet<unsigned long, CacheLine>>;

constexpr std::uint64_t kLines = 32;
constexpr std::uint64_t kWays = 4;
constexpr std::uint64_t kLineSize = 64;

// Keys that would make the recorder write a trace file somewhere.
bool names_trace_output(const sim::engine::Config& config)
{
    for (const char* key : {"lmt_trace", "disable_lumetra_trace", "flush_final_trace"}) {
        if (config.key_exists("Global", key)) {
            return true;
        }
    }
    return false;
}

// Lines of every dependence kind and task types 0 to 3, misses evicting the
// victim of their full set; a task starts and ends around every access.
void serve(Storage& cache)
{
    const sim::runtime::task_dep_t kinds[] = {sim::runtime::IN, sim::runtime::OUT, sim::runtime::INOUT,
                                              sim::runtime::NON_IN_OUT};
    auto* trainer = cache.get_policy_trainer();
    std::uint64_t state = 12345;
    for (std::uint32_t i = 0; i < 200; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const unsigned long tag = ((state >> 33) % 96) * kLineSize;
        const std::uint32_t task_type = i % 4;
        if (trainer != nullptr) {
            trainer->signal_task_start(0, task_type);
        }
        if (cache.access(tag) == nullptr) {
            if (cache.is_full(tag)) {
                (void)cache.evict(tag);
            }
            if (!cache.is_full(tag)) {
                const auto line_state = (state & 8) != 0 ? CacheLine::DIRTY : CacheLine::VALID;
                cache.insert(tag, CacheLine(line_state, kinds[(state >> 4) % 4], task_type));
            }
        }
        if (trainer != nullptr) {
            trainer->signal_task_end(0, task_type);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::fuzz::FuzzRun run;
    const std::string path = sim::fuzz::write_file("quorlex.cfg", sim::fuzz::as_text(data, size));
    sim::engine::Config config;
    if (!run.step([&] { config = sim::engine::Config(path); }) || names_trace_output(config)) {
        return 0;
    }
    sim::test::add_common_config(config);
    std::unique_ptr<sim::engine::Simulator> simulator;
    if (!run.step([&] { simulator = std::make_unique<sim::engine::Simulator>(config); })) {
        return 0;
    }
    std::unique_ptr<Storage> cache;
    if (!run.step([&] {
            cache = std::make_unique<Storage>(*simulator, kLines, kWays, kLineSize, true,
                                              sim::engine::Config(config, "Cache"));
        })) {
        return 0;
    }
    run.step([&] { serve(*cache); });
    run.step([&] { cache.reset(); });
    return 0;
}
