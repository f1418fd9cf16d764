#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/instructions/basic_instruction.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/logic/memory/MMU.h"
#include "core/modules/cpu/Memory.h"
#include "core/modules/memory/Cache.h"
#include "core/stats/Stat.h"
#include "cpu/CoreConfig.h"
#include "support/MemoryPathRig.h"

// The memory CPU path as a whole: a memory CPU module (the ROA and its
// reorder buffer) fed from an instruction event buffer, the memory path
// rig's first-level cache module and a fixed-latency main memory, linked
// with direct links and run by Simulator::run until every instruction has
// retired. The project's tests pin its results and the benchmarks time it.
namespace sim::test::memory_cpu {

using memory_path::FixedLatencyDRAM;
using memory_path::Silence;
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
// reorder buffer, over the memory path rig's first-level cache and a memory
// of 50 cycles.
class Rig {
public:
    static constexpr std::uint64_t kCacheBytes = 32 * 1024;
    static constexpr std::uint64_t kLineSize = 64;

    // statistics: where the statistic lines go when the rig ends; null
    // drops them.
    Rig(std::uint64_t instructions, Stream stream, std::streambuf* statistics = nullptr)
        : statistics_(statistics), source_(instructions, stream, kCacheBytes / kLineSize, kLineSize)
    {
        fill_core_config(config_, {{"issue_rate", "2"}, {"commit_rate", "2"}, {"rob_size", "32"}});
        config_.add_value("false", "flush_final_trace", "Global");
        memory_path::add_first_level_config(config_, "L1");
        config_.add_value(1, "size", "DRAM");
        sim_ = std::make_unique<engine::Simulator>(config_);
        core_ = std::make_unique<cpu::Memory>(*sim_, engine::Config(config_, "MemCPU", 0),
                                              engine::Config(config_, "L1"), 0);
        cache_ = std::make_unique<memory::Cache>(*sim_, directory_, mmu_, engine::Config(config_, "L1"), 9);
        dram_ = std::make_unique<FixedLatencyDRAM>(*sim_, engine::Config(config_, "DRAM"), 50);
        core_->set_input_buffer(&buffer_);
        cpu::Memory::Link::connect(core_->get_output_port(), cache_->get_input_port());
        memory_path::PathLink::connect(cache_->get_output_port(), dram_->get_input_port());
        core_->drain_resume();
    }

    ~Rig()
    {
        const Silence quiet(stats::Stat::out_);
        if (statistics_ != nullptr) {
            stats::Stat::out_.rdbuf(statistics_);
        }
        core_.reset();
        cache_.reset();
        dram_.reset();
        sim_.reset();
    }

    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Outcome run()
    {
        {
            const Silence quiet(std::cout);
            sim_->run();
        }
        const cpu::timing_models::ROAStats& roa = core_->get_roa().get_stats();
        const memory::CacheStats& cache = cache_->get_stats();
        Outcome outcome;
        outcome.cycles = sim_->get_clock();
        outcome.committed = roa.committed_instructions_.get_total();
        outcome.loads_sent = roa.loads_sent_.get_total();
        outcome.stores_sent = roa.stores_sent_.get_total();
        outcome.hits = cache.read_.hit_.get_total() + cache.write_.hit_.get_total();
        outcome.misses = cache.read_.miss_.get_total() + cache.write_.miss_.get_total();
        outcome.dram_requests = dram_->taken();
        return outcome;
    }

private:
    std::streambuf* statistics_;
    InstructionSource source_;
    engine::Config config_;
    logic::coherence::single::Directory directory_{0, 1};
    logic::memory::MMU mmu_;
    cpu::Memory::mem_buffer_t buffer_{[this](cpu::Memory::mem_buffer_t& buffer) { source_.refill(buffer); }, 32};
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<cpu::Memory> core_;
    std::unique_ptr<memory::Cache> cache_;
    std::unique_ptr<FixedLatencyDRAM> dram_;
};

}  // namespace sim::test::memory_cpu
