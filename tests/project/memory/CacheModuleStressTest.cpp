#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Module.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/logic/memory/MMU.h"
#include "core/modules/memory/Cache.h"
#include "memory/LinkModules.h"
#include "memory/StressSupport.h"
#include "support/LogCapture.h"
#include "support/SinkCapture.h"

// Two cache modules over a DRAM module in a whole simulation, under a random
// request mix from one requester. Each seed picks its own settings per
// level: victim-lines 1 to 8, an MSHR of 1 to 3 entries, write-not-allocate
// or not, latencies, and an acknowledgement bandwidth limit on the first
// level or none; every level has one request port.
//
// Invariants: every request is answered exactly once; the run never ends
// with a request unanswered (it progresses, or the simulator's deadlock
// report ends the process); a write's data never vanish (a line dirty in the
// first level when its write was answered is still dirty in one of the
// levels, or a write of it reached the DRAM afterwards, or the requester
// invalidated it since); and no assertion fires.

namespace sim::test {
namespace {

using logic::coherence::single::CacheLine;
using logic::coherence::single::req_op_t;
using stress::AnswerBook;
using stress::RequestMix;

constexpr std::uint64_t REQUESTS_PER_SEED = 120;
constexpr engine::addr_t LINE_MASK = ~engine::addr_t{63};

// Sends a script of requests, one per cycle at most and each not before its
// cycle, and hands every acknowledgement to a callback.
class StressRequester : public engine::Module {
public:
    StressRequester(engine::Simulator& simulator, std::uint32_t capacity)
        : Module(simulator, engine::CPU), output_(*this, capacity)
    {
    }

    Link::Output& output() { return output_; }
    void send_at(engine::cycles_t cycle, const Request& request) { script_.emplace_back(cycle, request); }
    std::function<void(engine::cycles_t, const Request&)> on_sent_;
    std::function<void(engine::cycles_t, const Ack&)> on_answer_;

    std::string get_name() const override { return "StressRequester"; }
    bool reset() override { return true; }
    void start() override
    {
        const engine::cycles_t now = simulator_.get_clock();
        if (!script_.empty() && script_.front().first <= now && output_.write_request(script_.front().second)) {
            on_sent_(now, script_.front().second);
            script_.pop_front();
            progress_ = true;
        }
    }
    void end() override
    {
        const engine::cycles_t now = simulator_.get_clock();
        Ack ack;
        while (output_.read_ack(ack)) {
            on_answer_(now, ack);
            progress_ = true;
        }
        set_module_activity(delay_until(now, script_.empty() ? engine::NEVER : script_.front().first));
    }
    bool cpu_activity_poll() override
    {
        const bool progress = progress_;
        progress_ = false;
        return progress;
    }

    bool done() const { return script_.empty(); }

private:
    Link::Output output_;
    std::deque<std::pair<engine::cycles_t, Request>> script_;
    bool progress_ = false;
};

class CacheModuleStressTest : public ::testing::Test {
protected:
    using Config = engine::Config;

    std::uint64_t pick(std::uint64_t bound)
    {
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
    }

    void add_level(const std::string& section, unsigned level)
    {
        const std::map<std::string, std::string> keys = {
            {"size", "1024"},
            {"line-size", "64"},
            {"assoc", "2"},
            {"level", std::to_string(level)},
            {"policy", section + "Policy"},
            {"mshr", section + "MSHR"},
            {"victim-lines", std::to_string(1 + pick(8))},
            {"num-ports", "1"},
            {"latency", std::to_string(1 + pick(3))},
            {"tlb_latency", std::to_string(pick(4))},
            {"bandwidth_limit", level == 1 && pick(3) == 0 ? "16" : "0"},
            {"write-not-allocate", pick(2) == 0 ? "true" : "false"},
        };
        for (const auto& [key, value] : keys) {
            config_.add_value(value, key, section);
        }
        if (level == 2) {
            config_.add_value(1, "last-level", section);
        }
        config_.add_value("LRU", "type", section + "Policy");
        config_.add_value(1 + pick(3), "size", section + "MSHR");
    }

    void build()
    {
        config_ = Config();
        add_common_config(config_);
        config_.add_value(20000, "deadlock_detection_interval", "Global");
        add_level("L1", 1);
        add_level("L2", 2);
        config_.add_value(1, "size", "DRAM");
        LogCapture quiet;  // default values of optional keys
        sim_ = std::make_unique<engine::Simulator>(config_);
        requester_ = std::make_unique<StressRequester>(*sim_, static_cast<std::uint32_t>(1 + pick(2)));
        l1_ = std::make_unique<memory::Cache>(*sim_, directory_, mmu_, Config(config_, "L1"), 1);
        l2_ = std::make_unique<memory::Cache>(*sim_, directory_, mmu_, Config(config_, "L2"), 2);
        dram_ = std::make_unique<TrivialDRAM>(*sim_, Config(config_, "DRAM"), 0, 5 + pick(20), 1 + pick(3));
        Link::connect(requester_->output(), l1_->get_input_port());
        Link::connect(l1_->get_output_port(), l2_->get_input_port());
        Link::connect(l2_->get_output_port(), dram_->input());
        requester_->on_sent_ = [this](engine::cycles_t now, const Request& request) { sent(now, request); };
        requester_->on_answer_ = [this](engine::cycles_t now, const Ack& ack) { answered(now, ack); };
    }

    void destroy()
    {
        LogCapture quiet;
        requester_.reset();
        l1_.reset();
        l2_.reset();
        dram_.reset();
        sim_.reset();
    }

    void sent(engine::cycles_t, const Request& request)
    {
        // An INVALIDATE may drop the data of every write sent before it.
        if (request.get_op() == req_op_t::INVALIDATE) {
            invalidated_[request.get_tag() & LINE_MASK] = request.instruction_id;
        }
    }

    void answered(engine::cycles_t now, const Ack& ack)
    {
        book_.answered(ack);
        if (ack.get_op() != logic::coherence::single::ack_op_t::WRITE &&
            ack.get_op() != logic::coherence::single::ack_op_t::NON_CACHEABLE_WRITE) {
            return;
        }
        const engine::addr_t line = ack.get_tag() & LINE_MASK;
        auto& controller = l1_->get_controller();
        const CacheLine* main = controller.get_cache().access(line, false);
        const CacheLine* victim = controller.get_victim_cache().access(line, false);
        const auto* entry = controller.get_mshr().lookup_entry(line);
        const bool dirty = (main != nullptr && main->state_ == CacheLine::DIRTY) ||
                           (victim != nullptr && victim->state_ == CacheLine::DIRTY) ||
                           (main != nullptr && main->state_ == CacheLine::ALLOCATED && entry != nullptr &&
                            entry->write_);
        if (dirty) {
            dirty_since_[line] = {now, ack.instruction_id};
        }
    }

    static bool dirty_in(memory::Cache& cache, engine::addr_t line)
    {
        const CacheLine* main = cache.get_controller().get_cache().access(line, false);
        const CacheLine* victim = cache.get_controller().get_victim_cache().access(line, false);
        return (main != nullptr && main->state_ == CacheLine::DIRTY) ||
               (victim != nullptr && victim->state_ == CacheLine::DIRTY);
    }

    void check_dirty_data(std::vector<std::string>& faults)
    {
        for (const auto& [line, write] : dirty_since_) {
            const auto [since, write_id] = write;
            const auto invalidated = invalidated_.find(line);
            if ((invalidated != invalidated_.end() && invalidated->second > write_id) || dirty_in(*l1_, line) ||
                dirty_in(*l2_, line)) {
                continue;
            }
            bool written = false;
            for (const TrivialDRAM::Served& served : dram_->served()) {
                const req_op_t op = served.request.get_op();
                written = written || ((op == req_op_t::WRITE || op == req_op_t::NON_CACHEABLE_WRITE) &&
                                      (served.request.get_tag() & LINE_MASK) == line && served.cycle > since);
            }
            if (!written) {
                std::ostringstream what;
                what << "dirty data of line 0x" << std::hex << line << " (answered at cycle " << std::dec
                     << since << ") lost";
                faults.push_back(what.str());
            }
        }
    }

    std::vector<std::string> run_seed(std::uint64_t seed)
    {
        random_.seed(seed);
        build();
        RequestMix mix(random_);
        engine::cycles_t cycle = 1;
        for (std::uint64_t i = 0; i < REQUESTS_PER_SEED; ++i) {
            const Request request = mix.next();
            book_.sent(request, true);
            requester_->send_at(cycle, request);
            cycle += mix.pick(4);
        }
        {
            LogCapture quiet;
            testing::internal::CaptureStdout();  // "Final cycle count"
            sim_->run();
            testing::internal::GetCapturedStdout();
        }
        std::vector<std::string> faults = book_.faults();
        if (!book_.all_answered() || !requester_->done()) {
            faults.push_back("the run ended with " + std::to_string(book_.unanswered()) +
                             " requests unanswered, first " + book_.first_unanswered());
        }
        check_dirty_data(faults);
        return faults;
    }

    SinkCapture sink_;  // statistics lines of every level
    std::mt19937_64 random_;
    Config config_;
    logic::coherence::single::Directory directory_{0, 2};
    logic::memory::MMU mmu_;
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<StressRequester> requester_;
    std::unique_ptr<memory::Cache> l1_;
    std::unique_ptr<memory::Cache> l2_;
    std::unique_ptr<TrivialDRAM> dram_;
    AnswerBook book_;
    // Per line: the cycle and id of the last write answered while the line
    // held it dirty in the first level, and the id of the last INVALIDATE
    // sent (ids follow the order the requester sent them in).
    std::map<engine::addr_t, std::pair<engine::cycles_t, std::uint64_t>> dirty_since_;
    std::map<engine::addr_t, std::uint64_t> invalidated_;
};

TEST_F(CacheModuleStressTest, TwoLevelsOverADRAM)
{
    const std::uint64_t first = stress::first_seed();
    for (std::uint64_t seed = first; seed < first + stress::seed_count(); ++seed) {
        const std::vector<std::string> faults = run_seed(seed);
        for (const std::string& fault : faults) {
            ADD_FAILURE() << "seed " << seed << ": " << fault;
        }
        if (!faults.empty()) {
            // Links may still hold messages: leave them to the process end.
            (void)requester_.release();
            (void)l1_.release();
            (void)l2_.release();
            (void)dram_.release();
            (void)sim_.release();
            return;
        }
        destroy();
        book_ = AnswerBook();
        dirty_since_.clear();
        invalidated_.clear();
    }
}

}  // namespace
}  // namespace sim::test

