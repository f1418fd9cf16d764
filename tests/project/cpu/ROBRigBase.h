#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/engine/types.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROAStats.h"
#include "core/modules/cpu/models/ROB_entry_t.h"

namespace sim::test {

// What the reorder-buffer rigs share: the configuration a test fills before
// building, the simulator, output buffer, statistics bundle and buffer of
// type Rob that the rig builds, insertion from an instruction builder, the
// clock, and the draining of the output buffer. The rig owns its statistics
// bundle ("Test", 0).
template <typename Rob>
class ROBRigBase : public ::testing::Test {
public:
    using Request = logic::coherence::single::Request;
    using Ack = logic::coherence::single::Ack;
    using req_op_t = logic::coherence::single::req_op_t;
    using elem_t = cpu::timing_models::rob_entry_t;

    std::string get_name() const { return "Test"; }
    std::uint32_t get_id() const { return 0; }

protected:
    void TearDown() override
    {
        if (out_) {
            while (!out_->empty()) out_->pop();
        }
        rob_.reset();
        stats_.reset();
        out_.reset();
        sim_.reset();
    }

    // Sets a MemCPU key; only before the rig builds.
    template <typename T>
    void set_cpu(const std::string& key, const T& value)
    {
        config_.add_value(value, key, "MemCPU");
    }
    // Leaves a key of the rig's defaults out.
    void omit_cpu(const std::string& key) { omitted_.insert(key); }

    // Inserts a copy of the instruction a builder holds (the builder is
    // left as it was, so one builder may be inserted again).
    template <typename Builder>
    elem_t* insert(const Builder& builder)
    {
        auto copy = builder.get();
        return rob_->insert(copy);
    }

    void at_cycle(engine::cycles_t cycle) { sim_->set_clock(cycle); }

    // The requests in the output buffer, oldest first; the buffer is emptied.
    std::vector<Request> take_requests()
    {
        std::vector<Request> taken;
        while (!out_->empty()) {
            taken.push_back(out_->front());
            out_->pop();
        }
        return taken;
    }

    // Acknowledges every READ among the given requests.
    void answer(const std::vector<Request>& requests)
    {
        for (const Request& request : requests) {
            if (request.get_op() == req_op_t::READ) rob_->process_ack(Ack(request));
        }
    }

    // Takes the requests and acknowledges every READ among them.
    std::vector<Request> answer_reads()
    {
        std::vector<Request> taken = take_requests();
        answer(taken);
        return taken;
    }

    // Sets a MemCPU key of the rig's defaults unless the test set or
    // omitted it.
    template <typename T>
    void default_cpu(const std::string& key, const T& value)
    {
        const bool given = config_.label_exists("MemCPU") && config_.key_exists("MemCPU", key);
        if (!given && !omitted_.count(key)) set_cpu(key, value);
    }

    // Builds the output buffer, the statistics bundle and a buffer of type
    // Built (Rob or a class derived from it) on the MemCPU and DL1Cache
    // sections; the rig builds the simulator before calling it.
    template <typename Built = Rob>
    void build_rob(unsigned cpu_id)
    {
        out_ = std::make_unique<cpu::timing_models::OutputBuffer>();
        stats_ = std::make_unique<cpu::timing_models::ROAStats>(*this);
        const engine::Config cpu_view(config_, "MemCPU");
        const engine::Config dl1_view(config_, "DL1Cache");
        rob_ = std::make_unique<Built>(cpu_view, dl1_view, *out_, *sim_, cpu_id, *stats_);
    }

    engine::Config config_;
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<cpu::timing_models::OutputBuffer> out_;
    std::unique_ptr<cpu::timing_models::ROAStats> stats_;
    std::unique_ptr<Rob> rob_;

private:
    std::set<std::string> omitted_;
};

}  // namespace sim::test
