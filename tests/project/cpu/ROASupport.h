#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/modules/cpu/models/ROA.h"
#include "cpu/CoreConfig.h"
#include "cpu/ROAInput.h"
#include "support/LogCapture.h"
#include "support/SinkCapture.h"

namespace sim::test {

// A ROA driven by hand, fed from an ROAInput through its event buffer.
// Tests set cpu_ overrides before build(); a value "<absent>" drops the key.
class ROAFixture : public ::testing::Test {
protected:
    using ROA = cpu::timing_models::ROA;

    void build()
    {
        fill_core_config(config_, cpu_);
        sim_ = std::make_unique<engine::Simulator>(config_);
        roa_ = std::make_unique<ROA>(0, *sim_, engine::Config(config_, "MemCPU", 0),
                                     engine::Config(config_, "DL1Cache"), &buffer_ptr_);
        sim_->advance_clock();
    }

    void TearDown() override
    {
        roa_.reset();
        sim_.reset();
    }

    // One ROA cycle at the current clock; the clock then moves by one.
    engine::cycles_t step()
    {
        const engine::cycles_t delay = roa_->cycle();
        sim_->advance_clock();
        return delay;
    }

    // Takes the oldest request out and answers it at once.
    logic::coherence::single::Request answer_oldest()
    {
        const logic::coherence::single::Request request = roa_->get_mem_request();
        roa_->ack_mem_response(logic::coherence::single::Ack(request));
        return request;
    }

    // Instructions held by the reorder buffer.
    unsigned long occupied_entries() const
    {
        return roa_->get_rob().capacity() - roa_->get_rob().free_entries();
    }

    // Defaults, banners and statistics lines stay out of the test output.
    LogCapture log_;
    SinkCapture sink_;
    std::map<std::string, std::string> cpu_;
    engine::Config config_;
    ROAInput input_;
    ROA::mem_buffer_t buffer_{[this](ROA::mem_buffer_t& buffer) { input_.get_instruction(buffer); }, 1000};
    ROA::mem_buffer_t* buffer_ptr_ = &buffer_;
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<ROA> roa_;
};

}  // namespace sim::test
