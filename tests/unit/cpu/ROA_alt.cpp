#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/engine/types.h"
#include "core/instructions/basic_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/ROA.h"
#include "core/trace/mem/types.h"
#include "cpu/ROAInput.h"
#include "cpu/ROASteps.h"

namespace {

using sim::cpu::basic_instruction_t;
using sim::engine::cycles_t;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::Request;
using sim::test::make_instruction;
using sim::trace::mitem_t;
using mem_buffer_t = sim::cpu::timing_models::ROA::mem_buffer_t;

// The keys of both configurations of this suite, with the values that
// differ: the rates and the output-buffer size.
void fill_config(sim::engine::Config& config, int rate, int out_buff_size)
{
    config.add_value(64, "line-size", "DL1Cache");
    config.add_value(0, "assoc", "DL1Cache");
    config.add_value(0, "size", "DL1Cache");
    config.add_value(rate, "issue_rate", "MemCPU");
    config.add_value(rate, "commit_rate", "MemCPU");
    config.add_value(10, "rob_size", "MemCPU");
    config.add_value(out_buff_size, "out_buff_size", "MemCPU");
    config.add_value(64, "request-size", "MemCPU");
    config.add_value(1, "num-ports", "MemCPU");
    config.add_value(1, "merge_memory_operations", "MemCPU");
    config.add_value(1, "retire_stores_on_submission", "MemCPU");
    config.add_value(0, "allow_non_cacheable", "MemCPU");
    config.add_value(0, "generate_reuse_trace", "MemCPU");
    config.add_value("", "params", "MemCPU");
    sim::test::add_common_config(config);
}

class ROATestAlt : public ::testing::Test {
protected:
    void SetUp() override
    {
        fill_config(config_, 2, 10);
        build(config_, 1000);
    }

    // Builds the instruction source, an event buffer of the given capacity,
    // a simulator on whole and a ROA on its MemCPU section (and on the
    // fixture's DL1Cache section), then moves the clock to cycle 0.
    void build(const sim::engine::Config& whole, std::uint64_t capacity)
    {
        sim::test::open_roa_input(input_, buffer_, capacity);
        sim::test::open_roa(whole, config_, sim_, roa_, buffer_);
    }

    // Called by the scenario itself too: release clears every pointer it
    // deletes, so googletest's later call deletes nothing twice.
    void TearDown() override { sim::test::release_roa(sim_, input_, roa_, buffer_); }

    cycles_t advance_cycle() { return sim::test::advance_roa_cycle(*roa_, *sim_); }

    sim::engine::Config config_;
    // The scenario's own configuration, kept as long as the simulator built on it.
    sim::engine::Config scenario_config_;
    sim::engine::Simulator* sim_ = nullptr;
    ROAInput* input_ = nullptr;
    sim::cpu::timing_models::ROA* roa_ = nullptr;
    mem_buffer_t* buffer_ = nullptr;
};

TEST_F(ROATestAlt, ROAOutBuffFull)
{
    TearDown();
    fill_config(scenario_config_, 1, 1);
    build(scenario_config_, 1);

    const basic_instruction_t filler = make_instruction(mitem_t::NOMEM, 0x0, 0);
    const basic_instruction_t store = make_instruction(mitem_t::STORE, 0x80, 8);
    const basic_instruction_t load = make_instruction(mitem_t::LOAD, 0x20, 8);
    input_->push(store);
    input_->push(filler);
    input_->push(filler);
    input_->push(filler);
    input_->push(load);

    ASSERT_FALSE(roa_->has_mem_request());
    cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    ASSERT_FALSE(roa_->has_mem_request());
    warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    ASSERT_TRUE(roa_->has_mem_request());
    for (int i = 0; i < 2; ++i) {
        warp = advance_cycle();
        ASSERT_EQ(warp, 1u);
        ASSERT_TRUE(roa_->has_mem_request());
    }
    warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEXT);

    sim_->advance_clock(25);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma1 = roa_->get_mem_request();
    ASSERT_EQ(ma1.get_tag(), 0x80u);
    ASSERT_EQ(ma1.get_data_size(), 8u);
    ASSERT_EQ(ma1.get_op(), Request::op_t::WRITE);

    warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma2 = roa_->get_mem_request();
    ASSERT_EQ(ma2.get_tag(), 0x20u);
    ASSERT_EQ(ma2.get_size(), 8u);
    ASSERT_EQ(ma2.get_op(), Request::op_t::READ);
    roa_->ack_mem_response(Ack(ma2));
}

}  // namespace
