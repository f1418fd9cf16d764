#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/instructions/complex_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/complex_ROB.h"
#include "core/trace/op.h"
#include "cpu/ROBRig.h"
#include "cpu/ROBRigBase.h"

namespace sim::test {

// A complex instruction built field by field:
//   Ins(trace::VADD).reads({70}).writes({71}).latency(3)
class Ins {
public:
    explicit Ins(trace::op_t op, std::uint64_t addr = 0, std::uint16_t size = 0)
    {
        ins_.op_ = op;
        ins_.addr_ = addr;
        ins_.size_ = size;
    }
    Ins& reads(std::vector<std::uint16_t> regs)
    {
        ins_.input_regs_ = std::move(regs);
        return *this;
    }
    Ins& writes(std::vector<std::uint16_t> regs)
    {
        ins_.output_regs_ = std::move(regs);
        return *this;
    }
    Ins& latency(std::uint32_t latency, std::uint32_t blocking = 0)
    {
        ins_.latency_ = latency;
        ins_.blocking_latency_ = blocking;
        return *this;
    }
    Ins& elements(std::list<std::uint64_t> addresses)
    {
        ins_.addresses_ = std::move(addresses);
        return *this;
    }
    Ins& vfma_load()
    {
        ins_.vfma_load_ = true;
        return *this;
    }
    cpu::complex_instruction_t& get() { return ins_; }
    const cpu::complex_instruction_t& get() const { return ins_; }

private:
    cpu::complex_instruction_t ins_;
};

// A configuration with the shared keys, and a simulator on it at cycle 0.
class SimulatorRig {
public:
    SimulatorRig()
    {
        add_common_config(config_);
        sim_ = std::make_unique<engine::Simulator>(config_);
        sim_->set_clock(0);
    }
    engine::Simulator& sim() { return *sim_; }

private:
    engine::Config config_;
    std::unique_ptr<engine::Simulator> sim_;
};

// A complex reorder buffer that shows its inside to the tests.
class InspectableComplexROB : public cpu::timing_models::complex_ROB {
public:
    using complex_ROB::complex_ROB;
    using complex_ROB::data_;
    using complex_ROB::dest_wait_queue_;
    using complex_ROB::outbuf_wait_;
    using complex_ROB::raac_table_;
    using complex_ROB::reg_map_;
    using complex_ROB::resources_;
};

// A complex reorder buffer with rob_size 16, request-size 64, num-ports 4,
// 32 vector registers, merging on, stores sent at retirement and the
// register-as-cache checks off; the keys of the complex model itself keep
// their defaults. A test sets or omits MemCPU keys before build().
class ComplexRig : public ROBRigBase<InspectableComplexROB> {
protected:
    // Rob: the buffer to build, InspectableComplexROB or a class derived
    // from it.
    template <typename Rob = InspectableComplexROB>
    void build()
    {
        default_cpu("rob_size", 16);
        default_cpu("request-size", 64);
        default_cpu("num-ports", 4);
        default_cpu("available_regs", 32);
        for (const char* key : {"send_stores_when_ready", "slow_gather_scatter", "raac",
                                "emit_vfma_loads", "allow_non_cacheable", "generate_reuse_trace"}) {
            default_cpu(key, 0);
        }
        default_cpu("merge_memory_operations", 1);
        default_cpu("retire_stores_on_submission", 1);
        default_cpu("params", "");
        config_.add_value(64, "line-size", "DL1Cache");
        config_.add_value(0, "assoc", "DL1Cache");
        config_.add_value(0, "size", "DL1Cache");
        add_common_config(config_);

        sim_ = std::make_unique<engine::Simulator>(config_);
        sim_->set_clock(0);
        build_rob<Rob>(0);
    }

    // The pieces in the output buffer, oldest first; the buffer is emptied.
    std::vector<Piece> take_pieces() { return pieces_of(take_requests()); }

    // Ids of the requests' instructions, oldest first; the buffer is emptied.
    std::vector<std::uint64_t> take_request_ids()
    {
        std::vector<std::uint64_t> ids;
        for (const Request& request : take_requests()) ids.push_back(request.instruction_id);
        return ids;
    }
};

}  // namespace sim::test
