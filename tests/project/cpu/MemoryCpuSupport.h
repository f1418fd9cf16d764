#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/logic/memory/MMU.h"
#include "core/modules/cpu/Memory.h"
#include "core/modules/memory/Cache.h"
#include "cpu/ROASupport.h"
#include "engine/ScriptedModule.h"
#include "memory/LinkModules.h"
#include "support/LogCapture.h"
#include "support/SinkCapture.h"

namespace sim::test {

// A memory CPU module built on the core keys of ROASupport.h, with either a
// passive peer at the end of its link (a module that takes nothing unless
// the test reads it) or a first-level cache with a trivial DRAM behind it.
class MemoryCpuFixture : public ::testing::Test {
protected:
    using Memory = cpu::Memory;

    void fill_config()
    {
        fill_core_config(config_, cpu_);
        for (const auto& [key, value] : l1_) {
            config_.add_value(value, key, "L1");
        }
        config_.add_value("LRU", "type", "L1Policy");
        config_.add_value(4, "size", "L1MSHR");
        config_.add_value(1, "size", "DRAM");
    }

    void build_memory(unsigned id = 0)
    {
        fill_config();
        sim_ = std::make_unique<engine::Simulator>(config_);
        memory_ = std::make_unique<Memory>(*sim_, engine::Config(config_, "MemCPU", 0), engine::Config(config_, "L1"),
                                           id);
        memory_->set_input_buffer(&buffer_);
    }

    void build_with_peer(unsigned id = 0)
    {
        build_memory(id);
        peer_ = std::make_unique<ScriptedModule>(*sim_, "peer", peer_log_);
        peer_input_ = std::make_unique<Memory::Link::Input>(*peer_);
        Memory::Link::connect(memory_->get_output_port(), *peer_input_);
    }

    void build_system()
    {
        build_memory();
        cache_ = std::make_unique<memory::Cache>(*sim_, directory_, mmu_, engine::Config(config_, "L1"), 9);
        dram_ = std::make_unique<TrivialDRAM>(*sim_, engine::Config(config_, "DRAM"), 0, 10);
        Memory::Link::connect(memory_->get_output_port(), cache_->get_input_port());
        Link::connect(cache_->get_output_port(), dram_->input());
    }

    // The links are emptied first, so that one failed check does not end
    // the whole run in a port's assertion.
    void TearDown() override
    {
        if (memory_ && (peer_input_ || cache_)) {
            logic::coherence::single::Request request;
            if (peer_input_) {
                while (peer_input_->read_request(request)) {
                }
            }
            if (cache_) {
                while (cache_->get_input_port().read_request(request)) {
                }
            }
            logic::coherence::single::Ack ack;
            while (memory_->get_output_port().read_ack(ack)) {
            }
        }
        memory_.reset();
        cache_.reset();
        dram_.reset();
        peer_input_.reset();
        peer_.reset();
        sim_.reset();
    }

    // Runs the simulation to its end, keeping "Final cycle count" off the output.
    void run()
    {
        testing::internal::CaptureStdout();
        sim_->run();
        testing::internal::GetCapturedStdout();
    }

    // Queues a copy of each instruction straight into the event buffer.
    template <typename Instruction>
    void feed(const std::vector<Instruction>& instructions)
    {
        for (const Instruction& instruction : instructions) {
            buffer_.push(std::make_unique<Instruction>(instruction));
        }
    }

    // The requests the passive peer holds, taken out in order.
    std::vector<logic::coherence::single::Request> take_from_peer()
    {
        std::vector<logic::coherence::single::Request> taken;
        logic::coherence::single::Request request;
        while (peer_input_->read_request(request)) {
            taken.push_back(request);
        }
        return taken;
    }

    // One cycle by hand: the module sends, the peer answers whatever it got,
    // and the module takes the answers in its end phase.
    void answer_cycle(engine::cycles_t cycle)
    {
        sim_->set_clock(cycle);
        memory_->start();
        for (const logic::coherence::single::Request& request : take_from_peer()) {
            peer_input_->write_ack(logic::coherence::single::Ack(request));
        }
        memory_->end();
    }

    const cpu::timing_models::ROAStats& roa_stats() const { return memory_->get_roa().get_stats(); }

    LogCapture log_;
    SinkCapture sink_;
    std::map<std::string, std::string> cpu_;
    std::map<std::string, std::string> l1_ = {
        {"size", "1024"},       {"line-size", "64"},     {"assoc", "2"},        {"level", "1"},
        {"policy", "L1Policy"}, {"mshr", "L1MSHR"},      {"victim-lines", "4"}, {"num-ports", "1"},
        {"latency", "2"},       {"tlb_latency", "5"},    {"bandwidth_limit", "0"},
    };
    engine::Config config_;
    logic::coherence::single::Directory directory_{0, 1};
    logic::memory::MMU mmu_;
    Memory::mem_buffer_t buffer_{[](Memory::mem_buffer_t&) {}, 1000};
    std::vector<std::string> peer_log_;
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<ScriptedModule> peer_;
    std::unique_ptr<Memory::Link::Input> peer_input_;
    std::unique_ptr<Memory> memory_;
    std::unique_ptr<memory::Cache> cache_;
    std::unique_ptr<TrivialDRAM> dram_;
};

}  // namespace sim::test
