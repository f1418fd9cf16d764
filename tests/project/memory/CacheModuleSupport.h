#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/logic/memory/MMU.h"
#include "core/logic/memory/PrefetcherInterface.h"
#include "core/modules/memory/Cache.h"
#include "memory/LinkModules.h"
#include "support/SinkCapture.h"

namespace sim::test {

// A prefetcher that only records the events it is given, in one shared log,
// and answers get_next_cycle and empty with set values.
class RecordingPrefetcher : public logic::memory::PrefetcherInterface {
public:
    RecordingPrefetcher(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

    void notify_access(const Request& request, bool hit) override
    {
        std::ostringstream entry;
        entry << name_ << " access 0x" << std::hex << request.get_tag() << (hit ? " hit" : " miss");
        log_.push_back(entry.str());
    }
    void notify_eviction(unsigned long address) override
    {
        std::ostringstream entry;
        entry << name_ << " eviction 0x" << std::hex << address;
        log_.push_back(entry.str());
    }
    void notify_fill(const Ack& ack) override
    {
        std::ostringstream entry;
        entry << name_ << " fill 0x" << std::hex << ack.get_tag();
        log_.push_back(entry.str());
    }
    engine::cycles_t get_next_cycle() const override { return next_cycle_; }
    void clear() override { log_.push_back(name_ + " clear"); }
    void emit_prefetches() override { log_.push_back(name_ + " emit"); }
    bool empty() override
    {
        log_.push_back(name_ + " empty?");
        return empty_;
    }

    engine::cycles_t next_cycle_ = engine::NEVER;
    bool empty_ = true;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// A first-level cache between a test requester and a trivial DRAM, joined
// by direct links. Tests adjust the cache's keys in l1_ and the MSHR size
// before build().
class CacheModuleFixture : public ::testing::Test {
protected:
    // The whole configuration: the shared keys, section L1 from l1_, its
    // policy and MSHR sections, and a DRAM section.
    void fill_config()
    {
        add_common_config(config_);
        for (const auto& [key, value] : l1_) {
            config_.add_value(value, key, "L1");
        }
        config_.add_value("LRU", "type", "L1Policy");
        config_.add_value(mshr_size_, "size", "L1MSHR");
        config_.add_value(1, "size", "DRAM");
    }

    void build(std::uint32_t requester_capacity = 1, std::size_t dram_in_flight = ~std::size_t{0})
    {
        fill_config();
        sim_ = std::make_unique<engine::Simulator>(config_);
        requester_ = std::make_unique<TestRequester>(*sim_, requester_capacity);
        cache_ = std::make_unique<memory::Cache>(*sim_, directory_, mmu_, engine::Config(config_, "L1"), 9);
        dram_ = std::make_unique<TrivialDRAM>(*sim_, engine::Config(config_, "DRAM"), 0, dram_latency_,
                                              dram_in_flight);
        Link::connect(requester_->output(), cache_->get_input_port());
        Link::connect(cache_->get_output_port(), dram_->input());
    }

    void TearDown() override
    {
        requester_.reset();
        cache_.reset();
        dram_.reset();
        sim_.reset();
    }

    // Runs the simulation to its end, keeping "Final cycle count" off the output.
    void run()
    {
        testing::internal::CaptureStdout();
        sim_->run();
        testing::internal::GetCapturedStdout();
    }

    // Acknowledgement cycles seen by the requester, in order.
    std::vector<engine::cycles_t> ack_cycles() const
    {
        std::vector<engine::cycles_t> cycles;
        for (const TestRequester::Received& received : requester_->received()) {
            cycles.push_back(received.cycle);
        }
        return cycles;
    }

    SinkCapture sink_;
    std::map<std::string, std::string> l1_ = {
        {"size", "1024"},       {"line-size", "64"},     {"assoc", "2"},       {"level", "1"},
        {"policy", "L1Policy"}, {"mshr", "L1MSHR"},      {"victim-lines", "4"}, {"num-ports", "1"},
        {"latency", "2"},       {"tlb_latency", "5"},    {"bandwidth_limit", "0"},
    };
    unsigned mshr_size_ = 4;
    engine::cycles_t dram_latency_ = 10;
    engine::Config config_;
    logic::coherence::single::Directory directory_{0, 1};
    logic::memory::MMU mmu_;
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<TestRequester> requester_;
    std::unique_ptr<memory::Cache> cache_;
    std::unique_ptr<TrivialDRAM> dram_;
};

}  // namespace sim::test
