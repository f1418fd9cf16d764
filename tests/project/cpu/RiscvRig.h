#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/instructions/riscv_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/riscv_ROB.h"
#include "core/trace/op.h"
#include "cpu/ROBRigBase.h"
#include "support/TempDir.h"

namespace sim::test {

// A RISC-V instruction built field by field:
//   RV(trace::STRIDED_LD, 0, 8).elements({0x100, 0x110}).writes({70})
class RV {
public:
    explicit RV(trace::op_t op, std::uint64_t addr = 0, std::uint16_t size = 0)
    {
        ins_.op_ = op;
        ins_.addr_ = addr;
        ins_.size_ = size;
    }
    // A set-vector-length instruction (vsetvl).
    static RV set_vl(std::uint32_t requested, std::uint32_t granted)
    {
        RV rv(trace::OTHER);
        rv.ins_.instruction_code_ = 47;
        rv.ins_.requested_vl_ = requested;
        rv.ins_.granted_vl_ = granted;
        return rv;
    }
    RV& reads(std::vector<std::uint16_t> regs)
    {
        ins_.input_regs_ = std::move(regs);
        return *this;
    }
    RV& writes(std::vector<std::uint16_t> regs)
    {
        ins_.output_regs_ = std::move(regs);
        return *this;
    }
    RV& elements(std::list<std::uint64_t> addresses)
    {
        ins_.addresses_ = std::move(addresses);
        return *this;
    }
    RV& vl(std::uint32_t requested, std::uint32_t element_width)
    {
        ins_.requested_vl_ = requested;
        ins_.element_width_ = element_width;
        return *this;
    }
    RV& pc(std::uint64_t pc)
    {
        ins_.pc_ = pc;
        return *this;
    }
    RV& source(std::string line)
    {
        ins_.trace_line_ = std::move(line);
        return *this;
    }
    RV& latency(std::uint32_t latency)
    {
        ins_.latency_ = latency;
        return *this;
    }
    // A fused multiply-add whose memory operand is a vector load.
    RV& vfma_load()
    {
        ins_.vfma_load_ = true;
        return *this;
    }
    cpu::riscv_instruction_t& get() { return ins_; }
    const cpu::riscv_instruction_t& get() const { return ins_; }

private:
    cpu::riscv_instruction_t ins_;
};

// One request as the tests compare it: the byte count is the size of a read
// and the data size of a write.
struct RvPiece {
    logic::coherence::single::req_op_t op;
    std::uint64_t tag;
    std::uint64_t bytes;

    bool operator==(const RvPiece&) const = default;
};

inline bool is_read(logic::coherence::single::req_op_t op)
{
    using logic::coherence::single::req_op_t;
    return op == req_op_t::READ || op == req_op_t::NON_CACHEABLE_READ;
}

inline RvPiece rv_piece_of(const logic::coherence::single::Request& r)
{
    return {r.get_op(), r.get_tag(), is_read(r.get_op()) ? r.get_size() : r.get_data_size()};
}

inline std::vector<RvPiece> rv_pieces_of(const std::vector<logic::coherence::single::Request>& requests)
{
    std::vector<RvPiece> pieces;
    for (const auto& r : requests) pieces.push_back(rv_piece_of(r));
    return pieces;
}

inline void PrintTo(const RvPiece& p, std::ostream* os)
{
    *os << "op " << static_cast<unsigned>(p.op) << " (0x" << std::hex << p.tag << std::dec << ", " << p.bytes
        << ")";
}

// A RISC-V reorder buffer that shows its inside to the tests.
class InspectableRiscvROB : public cpu::timing_models::riscv_ROB {
public:
    using riscv_ROB::riscv_ROB;
    using riscv_ROB::data_;
    using riscv_ROB::load_queue_;
    using riscv_ROB::pending_stores_ins_id_;
    using riscv_ROB::store_copies_;
    using riscv_ROB::store_queue_;
    using riscv_ROB::vector_instructions_in_flight_;
    void set_predictor(std::unique_ptr<ReusePredictor> predictor) { reuse_predictor_ = std::move(predictor); }
};

// A RISC-V reorder buffer with rob_size 16, request-size 64, num-ports 64,
// 32 vector registers, merging on, stores sent as soon as they are ready and
// retiring on submission, every piece cacheable. A test sets or omits MemCPU
// keys before build(), and may ask for the lifecycle recorder to be on.
class RiscvRig : public ROBRigBase<InspectableRiscvROB> {
protected:
    // A test may end with store writes still unacknowledged: forget them, so
    // the buffer is destroyed without its warning.
    void TearDown() override
    {
        if (rob_) rob_->pending_stores_ins_id_.clear();
        ROBRigBase::TearDown();
    }

    // Records every instruction's lifecycle into a trace of a temporary
    // directory; with flush_final_trace, retirements write records out.
    void record_lifecycle(bool flush_final_trace)
    {
        recording_ = true;
        flush_final_trace_ = flush_final_trace;
    }

    void build()
    {
        default_cpu("rob_size", 16);
        default_cpu("request-size", 64);
        default_cpu("num-ports", 64);
        default_cpu("available_regs", 32);
        default_cpu("send_stores_when_ready", 1);
        default_cpu("retire_stores_on_submission", 1);
        default_cpu("merge_memory_operations", 1);
        for (const char* key : {"slow_gather_scatter", "raac", "emit_vfma_loads", "allow_non_cacheable",
                                "generate_reuse_trace", "strided_merge_limit"}) {
            default_cpu(key, 0);
        }
        default_cpu("params", "");
        config_.add_value(64, "line-size", "DL1Cache");
        config_.add_value(0, "assoc", "DL1Cache");
        config_.add_value(0, "size", "DL1Cache");
        if (recording_) {
            config_.add_value((trace_dir_.path() / "trace").string(), "lmt_trace", "Global");
            config_.add_value("false", "disable_lumetra_trace", "Global");
            config_.add_value("false", "inorder_commit", "MemCPU");
            config_.add_value(flush_final_trace_ ? "true" : "false", "flush_final_trace", "Global");
            config_.add_value(100000, "deadlock_detection_interval", "Global");
            config_.add_value(10000, "idle_cycles", "Global");
        } else {
            add_common_config(config_);
        }

        sim_ = std::make_unique<engine::Simulator>(config_);
        sim_->set_clock(0);
        build_rob(0);
    }

    std::vector<RvPiece> take_pieces() { return rv_pieces_of(take_requests()); }

    // Acknowledges every request, reads and writes alike.
    void acknowledge(const std::vector<Request>& requests)
    {
        for (const Request& request : requests) rob_->process_ack(Ack(request));
    }

    const utils::instruction_stats_t* record(std::uint64_t id)
    {
        return sim_->get_instrumentation().find_record(id);
    }

private:
    bool recording_ = false;
    bool flush_final_trace_ = false;
    TempDir trace_dir_;
};

}  // namespace sim::test
