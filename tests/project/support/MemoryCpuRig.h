#pragma once

#include <cstdint>
#include <memory>

#include "core/engine/Config.h"
#include "core/instructions/basic_instruction.h"
#include "core/modules/cpu/Memory.h"
#include "cpu/CoreConfig.h"
#include "support/MemoryPathRig.h"

// The memory CPU path as a whole: a memory CPU module (the ROA and its
// reorder buffer) fed from an instruction event buffer, the memory path
// rig's first-level cache module and a fixed-latency main memory, linked
// with direct links and run by Simulator::run until every instruction has
// retired. The project's tests pin its results and the benchmarks time it.
namespace sim::test::memory_cpu {

using memory_path::Stream;
using memory_path::StreamSource;

// What one run produced.
struct Outcome {
    engine::cycles_t cycles = 0;
    std::uint64_t committed = 0;
    std::uint64_t loads_sent = 0;
    std::uint64_t stores_sent = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t dram_requests = 0;

    bool operator==(const Outcome&) const = default;
};

// Makes total instructions on demand, so that the run holds only what the
// event buffer holds: three in eight are 8-byte loads, one in eight an
// 8-byte store, the rest use no memory; the addresses follow the stream.
class InstructionSource {
public:
    InstructionSource(std::uint64_t total, Stream stream, std::uint64_t cache_lines, std::uint64_t line_size)
        : total_(total), source_(stream, cache_lines, 0x2545F4914F6CDD1DULL), line_size_(line_size)
    {
    }

    // The event buffer's refill: fills it up while instructions are left.
    void refill(cpu::Memory::mem_buffer_t& buffer)
    {
        while (made_ < total_ && !buffer.full()) {
            buffer.push(std::make_unique<cpu::basic_instruction_t>(next()));
            ++made_;
        }
    }

private:
    cpu::basic_instruction_t next()
    {
        const std::uint64_t kind = source_.next_raw() % 8;
        if (kind >= 4) {
            return non_memory();
        }
        const std::uint64_t address = source_.next_line() * line_size_ + (kind * 8) % line_size_;
        return kind == 3 ? scalar_store(address, 8) : scalar_load(address, 8);
    }

    std::uint64_t total_;
    StreamSource source_;
    std::uint64_t line_size_;
    std::uint64_t made_ = 0;
};

// A core issuing and retiring two instructions a cycle from a 32-entry
// reorder buffer, in front of the memory path rig's cache and memory.
class Rig {
public:
    static constexpr std::uint64_t kCacheBytes = memory_path::PathBackend::kCacheBytes;
    static constexpr std::uint64_t kLineSize = memory_path::PathBackend::kLineSize;

    // statistics: where the statistic lines go when the rig ends; null
    // drops them.
    Rig(std::uint64_t instructions, Stream stream, std::streambuf* statistics = nullptr)
        : source_(instructions, stream, kCacheBytes / kLineSize, kLineSize), backend_(
              [](engine::Config& config) {
                  fill_core_config(config, {{"issue_rate", "2"}, {"commit_rate", "2"}, {"rob_size", "32"}});
              },
              statistics),
          core_(build_core(backend_))
    {
        core_.set_input_buffer(&buffer_);
        cpu::Memory::Link::connect(core_.get_output_port(), backend_.cache().get_input_port());
        core_.drain_resume();
    }

    Outcome run()
    {
        Outcome outcome;
        outcome.cycles = backend_.run();
        const cpu::timing_models::ROAStats& roa = core_.get_roa().get_stats();
        outcome.committed = roa.committed_instructions_.get_total();
        outcome.loads_sent = roa.loads_sent_.get_total();
        outcome.stores_sent = roa.stores_sent_.get_total();
        outcome.hits = backend_.hits();
        outcome.misses = backend_.misses();
        outcome.dram_requests = backend_.dram().taken();
        return outcome;
    }

private:
    static cpu::Memory& build_core(memory_path::PathBackend& backend)
    {
        engine::Config& config = backend.config();
        return backend.build([&config](engine::Simulator& sim) {
            return std::make_unique<cpu::Memory>(sim, engine::Config(config, "MemCPU", 0),
                                                 engine::Config(config, "L1"), 0);
        });
    }

    InstructionSource source_;
    // The buffer outlives the core, which refers to it until it ends.
    cpu::Memory::mem_buffer_t buffer_{[this](cpu::Memory::mem_buffer_t& buffer) { source_.refill(buffer); }, 32};
    memory_path::PathBackend backend_;
    cpu::Memory& core_;
};

}  // namespace sim::test::memory_cpu
