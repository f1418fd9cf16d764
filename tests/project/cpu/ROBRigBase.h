#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROAStats.h"

namespace sim::test {

// What the reorder-buffer rigs share: the configuration a test fills before
// building, the simulator, output buffer, statistics bundle and buffer of
// type Rob that the rig builds, and the draining of the output buffer. The
// rig owns its statistics bundle ("Test", 0).
template <typename Rob>
class ROBRigBase : public ::testing::Test {
public:
    using Request = logic::coherence::single::Request;
    using Ack = logic::coherence::single::Ack;
    using req_op_t = logic::coherence::single::req_op_t;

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

    engine::Config config_;
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<cpu::timing_models::OutputBuffer> out_;
    std::unique_ptr<cpu::timing_models::ROAStats> stats_;
    std::unique_ptr<Rob> rob_;

private:
    std::set<std::string> omitted_;
};

}  // namespace sim::test
