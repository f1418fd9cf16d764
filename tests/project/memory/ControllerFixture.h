/*
 * Builds a level-1 controller and the links around it, and gives tests short helpers to drive it.
 * build wires a processor-side output (cpu_out_) to the controller's input (input_), and the
 * controller's output (output_) to a memory-side input (memory_in_). Tests present requests with
 * present or process_request. drain_requests and drain_acks move whatever the controller has
 * queued across the links and hand it back in order. answer_all stands in for the next level, and
 * complete chains these to settle one access. TearDown empties links and buffers before anything
 * is destroyed, and counters with changes_since compare statistics before and after an action.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Controller.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/modules/interconnect/Direct.h"
#include "core/modules/memory/CacheStats.h"
#include "support/ControllerSection.h"
#include "support/SinkCapture.h"
#include "support/LogCapture.h"

namespace sim::test {

using logic::coherence::single::Ack;
using logic::coherence::single::ack_op_t;
using logic::coherence::single::CacheLine;
using logic::coherence::single::Controller;
using logic::coherence::single::Message;
using logic::coherence::single::req_op_t;
using logic::coherence::single::Request;
using Link = interconnect::Direct<Message>;

// A controller of level 1 between a processor-side module (port 0) and a
// memory-side module, with its statistics bundle owned by "CacheL1" id 7.
// Statistics lines are captured, so nothing reaches standard output.
class ControllerFixture : public ::testing::Test {
protected:
    // Port number used for requests with no requester, such as prefetches and portless demand
    // misses.
    static constexpr std::uint32_t NO_PORT = Controller::NO_PORT;

    // Each call replaces every object it creates, so a test may call build once with the setup it
    // needs.
    void build(const ControllerSetup& setup = ControllerSetup())
    {
        // add_common_config runs before the controller section is added, so the controller
        // section's values come last.
        engine::Config config;
        add_common_config(config);
        add_controller_section(config, setup);
        {
            LogCapture quiet;  // the recorder's default-value lines
            // The simulator must exist before the statistics, the controller and the port modules,
            // which all take it by reference.
            sim_ = std::make_unique<engine::Simulator>(config);
        }
        sim_->set_clock(0);
        stats_ = std::make_unique<memory::CacheStats>(owner_);
        // The controller reads its settings from the DL1Cache section, which is also the section
        // named in configuration errors.
        ctrl_ = std::make_unique<Controller>(7, *stats_, *sim_, directory_, engine::Config(config, "DL1Cache"));
        cpu_ = std::make_unique<PortModule>(*sim_, "cpu");
        self_ = std::make_unique<PortModule>(*sim_, "cache");
        memory_ = std::make_unique<PortModule>(*sim_, "memory");
        cpu_out_ = std::make_unique<Link::Output>(*cpu_, 1);  // its acknowledgement side holds one
        input_ = std::make_unique<Link::Input>(*self_);
        // The output link holds setup.num_ports requests; with num_ports 1, tests can fill it with
        // a single queued request.
        output_ = std::make_unique<Link::Output>(*self_, static_cast<std::uint32_t>(setup.num_ports));
        memory_in_ = std::make_unique<Link::Input>(*memory_);
        Link::connect(*cpu_out_, *input_);
        Link::connect(*output_, *memory_in_);
    }

    void TearDown() override
    {
        // ctrl_ is null if build never ran or TearDown already ran, so a second TearDown call only
        // resets null pointers.
        if (ctrl_) {
            // Empty the links first: a port must be empty when it is destroyed.
            Ack ack;
            while (cpu_out_->read_ack(ack)) {
            }
            Request request;
            while (memory_in_->read_request(request)) {
            }
            // Anything still queued in the controller is pushed through the now-empty links and
            // read out, and clear_buffers drops whatever remains.
            drain_requests();
            drain_acks();
            ctrl_->clear_buffers();
        }
        // The controller goes first because it refers to the statistics and the simulator; stats_
        // and sim_ are reset last.
        ctrl_.reset();
        memory_in_.reset();
        output_.reset();
        input_.reset();
        cpu_out_.reset();
        stats_.reset();
        sim_.reset();
    }

    // Writes carry 8 bytes in the fourth argument and ask for none; every other operation asks for
    // 8 bytes in the third.
    static Request make(req_op_t op, engine::addr_t address, std::uint64_t wd_id = 0)
    {
        const bool write = op == req_op_t::WRITE || op == req_op_t::NON_CACHEABLE_WRITE;
        Request request(op, address, write ? 0 : 8, write ? 8 : 0);
        request.wd_id = wd_id;
        return request;
    }

    // Returns process_request's result; the tests read true as a request answered at once, such as
    // a hit.
    bool present(req_op_t op, engine::addr_t address, unsigned port = 0)
    {
        return ctrl_->process_request(port, make(op, address));
    }

    // Everything the controller sends down, in order.
    std::vector<Request> drain_requests()
    {
        std::vector<Request> sent;
        // Each request is read out of memory_in_ right after it is sent, so the link never fills
        // and the loop ends only when the controller has nothing left.
        while (ctrl_->send_request(*output_)) {
            Request request;
            EXPECT_TRUE(memory_in_->read_request(request));
            sent.push_back(request);
        }
        return sent;
    }

    // Every acknowledgement the controller sends up, in order.
    std::vector<Ack> drain_acks()
    {
        std::vector<Ack> acks;
        // Only port 0 is drained; the single acknowledgement slot of cpu_out_ is enough because
        // each ack is read as soon as it is sent.
        while (ctrl_->send_ack(0, *input_)) {
            Ack ack;
            EXPECT_TRUE(cpu_out_->read_ack(ack));
            acks.push_back(ack);
        }
        return acks;
    }

    // Sends everything down and answers each request as the next level would.
    std::vector<Request> answer_all()
    {
        const std::vector<Request> sent = drain_requests();
        for (const Request& request : sent) {
            // Ack(request) builds the answer from the request itself; for a CLEAR, the length
            // travels in the acknowledgement's data size.
            ctrl_->process_ack(Ack(request));
        }
        return sent;
    }

    // Runs one access to completion: miss, fill, acknowledgement.
    void complete(req_op_t op, engine::addr_t address, unsigned port = 0)
    {
        present(op, address, port);
        answer_all();
        // The requester's acknowledgement is drained too, so the next access starts with empty
        // buffers.
        drain_acks();
    }

    // The main-cache state of a line, or -1 when absent.
    int main_state(engine::addr_t line)
    {
        // The lookup passes false as its second argument and only reads the state; a null result
        // means the line is absent.
        const CacheLine* found = ctrl_->get_cache().access(line, false);
        return found == nullptr ? -1 : static_cast<int>(found->state_);
    }
    int victim_state(engine::addr_t line)
    {
        const CacheLine* found = ctrl_->get_victim_cache().access(line, false);
        return found == nullptr ? -1 : static_cast<int>(found->state_);
    }

    // Every counter the controller updates, by its printed name.
    std::map<std::string, std::uint64_t> counters() const
    {
        // The snapshot reads totals, plus the sample count of miss_time_, so two snapshots can be
        // compared name by name.
        const memory::CacheStats& s = *stats_;
        std::map<std::string, std::uint64_t> values = {
            {"read_hit", s.read_.hit_.get_total()},
            {"read_miss", s.read_.miss_.get_total()},
            {"read_half_miss", s.read_.half_miss_.get_total()},
            {"write_hit", s.write_.hit_.get_total()},
            {"write_miss", s.write_.miss_.get_total()},
            {"write_half_miss", s.write_.half_miss_.get_total()},
            {"non-cacheable-read_hit", s.non_cacheable_read_.hit_.get_total()},
            {"non-cacheable-read_miss", s.non_cacheable_read_.miss_.get_total()},
            {"non-cacheable-read_half_miss", s.non_cacheable_read_.half_miss_.get_total()},
            {"non-cacheable-write_hit", s.non_cacheable_write_.hit_.get_total()},
            {"non-cacheable-write_miss", s.non_cacheable_write_.miss_.get_total()},
            {"non-cacheable-write_half_miss", s.non_cacheable_write_.half_miss_.get_total()},
            {"victim-read_hit", s.victim_read_.hit_.get_total()},
            {"victim-read_miss", s.victim_read_.miss_.get_total()},
            {"victim-write_hit", s.victim_write_.hit_.get_total()},
            {"victim-write_miss", s.victim_write_.miss_.get_total()},
            {"victim-non-cacheable-read_hit", s.victim_non_cacheable_read_.hit_.get_total()},
            {"victim-non-cacheable-read_miss", s.victim_non_cacheable_read_.miss_.get_total()},
            {"victim-non-cacheable-write_hit", s.victim_non_cacheable_write_.hit_.get_total()},
            {"victim-non-cacheable-write_miss", s.victim_non_cacheable_write_.miss_.get_total()},
            {"read-request-on-mshr-prefetch", s.read_request_on_mshr_prefetch_.get_total()},
            {"write-request-on-mshr-prefetch", s.write_request_on_mshr_prefetch_.get_total()},
            {"read-request-on-prefetched-line", s.read_request_on_prefetched_line_.get_total()},
            {"write-request-on-prefetched-line", s.write_request_on_prefetched_line_.get_total()},
            {"victim-swap", s.victim_swap_.get_total()},
            {"victim-evict", s.victim_evict_.get_total()},
            {"victim-insert_on_read", s.victim_insert_on_read_.get_total()},
            {"victim-insert_on_write", s.victim_insert_on_write_.get_total()},
            {"mshr-overcapacity-events", s.mshr_overcapacity_events_.get_total()},
            {"mem_written_bytes", s.mem_written_bytes_.get_total()},
            {"miss-time samples", s.miss_time_.get_count()},
        };
        return values;
    }

    // The counters that changed since before, with their increase.
    std::map<std::string, std::uint64_t> changes_since(const std::map<std::string, std::uint64_t>& before) const
    {
        std::map<std::string, std::uint64_t> changed;
        for (const auto& [name, value] : counters()) {
            // before.at throws std::out_of_range for a name it lacks, so before must come from
            // counters().
            if (value != before.at(name)) {
                // Example: read_miss 3 before and 5 now gives read_miss 2; counters that did not
                // change are left out.
                changed[name] = value - before.at(name);
            }
        }
        return changed;
    }

    SinkCapture sink_;  // first built, last destroyed: holds every statistics line
    // This name and id form the [CacheL1:7] prefix of the status log.
    StatOwner owner_{"CacheL1", 7};
    logic::coherence::single::Directory directory_{0, 2};
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<memory::CacheStats> stats_;
    std::unique_ptr<Controller> ctrl_;
    std::unique_ptr<PortModule> cpu_;
    std::unique_ptr<PortModule> self_;
    std::unique_ptr<PortModule> memory_;
    // The processor-side output: its acknowledgement side is where drain_acks reads what the
    // controller sends up.
    std::unique_ptr<Link::Output> cpu_out_;
    std::unique_ptr<Link::Input> input_;
    std::unique_ptr<Link::Output> output_;
    std::unique_ptr<Link::Input> memory_in_;
};

}  // namespace sim::test
