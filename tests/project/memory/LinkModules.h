#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/engine/Module.h"
#include "core/modules/interconnect/Direct.h"
#include "core/modules/memory/BaseDRAM.h"

namespace sim::test {

using logic::coherence::single::Ack;
using logic::coherence::single::Message;
using logic::coherence::single::Request;
using Link = interconnect::Direct<Message>;

// Delay from now to cycle, for set_module_activity: NEVER stays NEVER and
// a cycle already reached becomes the next one.
inline engine::cycles_t delay_until(engine::cycles_t now, engine::cycles_t cycle)
{
    if (cycle == engine::NEVER) {
        return engine::NEVER;
    }
    return cycle > now ? cycle - now : engine::NEXT;
}

// Processor-side test module: sends scripted requests from the cycles they
// are due (in the start phase, so the receiver takes them in the same cycle)
// and records every acknowledgement with its cycle.
class TestRequester : public engine::DModule {
public:
    struct Received {
        engine::cycles_t cycle;
        Ack ack;
    };

    explicit TestRequester(engine::Simulator& simulator, std::uint32_t capacity = 1)
        : DModule(simulator, engine::CPU), output_(*this, capacity)
    {
    }

    std::string get_name() const override { return "TestRequester"; }
    bool drain() override { return true; }
    void drain_resume() override {}

    Link::Output& output() { return output_; }

    // Requests are sent in the order they were added.
    void send_at(engine::cycles_t cycle, const Request& request) { script_.emplace_back(cycle, request); }

    bool reset() override { return true; }
    void start() override
    {
        const engine::cycles_t now = simulator_.get_clock();
        while (!script_.empty() && script_.front().first <= now &&
               output_.write_request(script_.front().second)) {
            sent_.push_back(now);
            script_.pop_front();
        }
    }
    void end() override
    {
        const engine::cycles_t now = simulator_.get_clock();
        Ack ack;
        while (output_.read_ack(ack)) {
            received_.push_back({now, ack});
        }
        backlog_.emplace_back(now, output_.get_request_port().size());
        set_module_activity(
            delay_until(now, script_.empty() ? engine::NEVER : script_.front().first));
    }
    // Busy while requests are to be sent or acknowledgements are due.
    bool cpu_activity_poll() override { return !script_.empty() || received_.size() < sent_.size(); }

    const std::vector<engine::cycles_t>& sent() const { return sent_; }
    const std::vector<Received>& received() const { return received_; }
    // Requests still waiting in the link at the end of each cycle the requester ran.
    const std::vector<std::pair<engine::cycles_t, std::size_t>>& backlog() const { return backlog_; }

private:
    Link::Output output_;
    std::deque<std::pair<engine::cycles_t, Request>> script_;
    std::vector<engine::cycles_t> sent_;
    std::vector<Received> received_;
    std::vector<std::pair<engine::cycles_t, std::size_t>> backlog_;
};

// The simplest main memory: answers every request a fixed number of cycles
// after it took it, and counts what it took and what it served. With a limit
// on the requests in flight it leaves further requests in its port.
class TrivialDRAM : public memory::BaseDRAM {
public:
    TrivialDRAM(engine::Simulator& simulator, const engine::Config& config, std::uint32_t id,
                engine::cycles_t latency, std::size_t max_in_flight = ~std::size_t{0})
        : BaseDRAM(simulator, config, id), latency_(latency), max_in_flight_(max_in_flight)
    {
    }

    Input& input() { return input_; }

    void start() override
    {
        const engine::cycles_t now = simulator_.get_clock();
        while (!waiting_.empty() && waiting_.front().first <= now) {
            const Request& request = waiting_.front().second;
            if (!input_.write_ack(Ack(request))) {
                break;
            }
            stats_.served_requests_[request.wd_id]++;
            served_.push_back({now, request});
            waiting_.pop_front();
        }
    }
    void end() override
    {
        const engine::cycles_t now = simulator_.get_clock();
        Request request;
        while (waiting_.size() < max_in_flight_ && input_.read_request(request)) {
            stats_.requests_[request.wd_id]++;
            waiting_.emplace_back(now + latency_, request);
        }
        set_module_activity(
            delay_until(now, waiting_.empty() ? engine::NEVER : waiting_.front().first));
    }

    struct Served {
        engine::cycles_t cycle;
        Request request;
    };
    const std::vector<Served>& served() const { return served_; }

private:
    engine::cycles_t latency_;
    std::size_t max_in_flight_;
    std::deque<std::pair<engine::cycles_t, Request>> waiting_;
    std::vector<Served> served_;
};

}  // namespace sim::test
