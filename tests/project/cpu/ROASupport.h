#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/instructions/basic_instruction.h"
#include "core/instructions/riscv_instruction.h"
#include "core/trace/lmt_trace.h"
#include "core/modules/cpu/models/ROA.h"
#include "core/trace/mem/types.h"
#include "cpu/ROAInput.h"
#include "support/LogCapture.h"
#include "support/SinkCapture.h"

namespace sim::test {

// A scalar instruction of the memory-trace kind given (LOAD, STORE, NOMEM).
inline cpu::basic_instruction_t make_scalar(trace::mitem_t::op_t kind, std::uint64_t addr = 0,
                                            std::uint16_t size = 0)
{
    trace::mitem_t item;
    item.addr_ = addr;
    item.op_ = kind;
    item.size_ = size;
    item.latency_ = 1;
    return cpu::basic_instruction_t(item);
}
inline cpu::basic_instruction_t scalar_load(std::uint64_t addr, std::uint16_t size)
{
    return make_scalar(trace::mitem_t::LOAD, addr, size);
}
inline cpu::basic_instruction_t scalar_store(std::uint64_t addr, std::uint16_t size)
{
    return make_scalar(trace::mitem_t::STORE, addr, size);
}
inline cpu::basic_instruction_t non_memory() { return make_scalar(trace::mitem_t::NOMEM); }

// A unit-stride RISC-V access ("vle" or "vse") of granted_vl elements of 8
// bytes at address.
inline cpu::riscv_instruction_t vector_access(const std::string& mnemonic, std::uint64_t address,
                                              unsigned granted_vl)
{
    const trace::lmt::instruction_t record(1, mnemonic, 0x130, address, {}, 1, {66}, {67}, granted_vl, 8);
    return cpu::riscv_instruction_t(record);
}

// The MemCPU and DL1Cache keys of a core with a 64-byte line, merged with
// overrides, plus the keys every simulator needs.
inline void fill_core_config(engine::Config& config, const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> cpu = {
        {"issue_rate", "1"},      {"commit_rate", "1"},          {"rob_size", "10"},
        {"request-size", "64"},   {"num-ports", "1"},            {"allow_non_cacheable", "0"},
        {"params", ""},           {"available_regs", "60"},      {"strided_merge_limit", "0"},
    };
    for (const auto& [key, value] : overrides) {
        cpu[key] = value;
    }
    for (const auto& [key, value] : cpu) {
        if (value != "<absent>") {
            config.add_value(value, key, "MemCPU");
        }
    }
    config.add_value(64, "line-size", "DL1Cache");
    config.add_value(0, "assoc", "DL1Cache");
    config.add_value(0, "size", "DL1Cache");
    add_common_config(config);
}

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
