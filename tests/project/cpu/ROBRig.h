#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/instructions/base_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROAStats.h"
#include "core/modules/cpu/models/simple_ROB.h"
#include "core/trace/op.h"
#include "cpu/ROBRigBase.h"

namespace sim::test {

using cpu::base_instruction_t;
using cpu::timing_models::OutputBuffer;
using cpu::timing_models::ROAStats;
using cpu::timing_models::ROB;
using cpu::timing_models::simple_ROB;
using logic::coherence::single::Ack;
using logic::coherence::single::req_op_t;
using logic::coherence::single::Request;

// A simple reorder buffer that shows what the tests need of its inside.
class InspectableROB : public simple_ROB {
public:
    using simple_ROB::simple_ROB;
    using ROB::predict_cacheable;
    bool has_predictor() const { return reuse_predictor_ != nullptr; }
    const ReusePredictor* predictor() const { return reuse_predictor_.get(); }
    const cpu::timing_models::LDQueue& load_queue() const { return load_queue_; }
};

// A simple reorder buffer with rob_size 10, request-size 64 and cpu id 3,
// merging on and stores sent at retirement unless a test sets the MemCPU key
// before build().
class ROBRig : public ROBRigBase<InspectableROB> {
protected:
    static constexpr unsigned cpu_id = 3;

    void build()
    {
        config_.add_value(64, "line-size", "DL1Cache");
        default_cpu("rob_size", 10);
        default_cpu("request-size", 64);
        default_cpu("num-ports", 1);
        for (const char* key : {"send_stores_when_ready", "slow_gather_scatter", "raac",
                                "emit_vfma_loads", "allow_non_cacheable",
                                "generate_reuse_trace"}) {
            default_cpu(key, 0);
        }
        default_cpu("merge_memory_operations", 1);
        default_cpu("retire_stores_on_submission", 1);
        add_common_config(config_);
        default_cpu("params", "");
        if (complete_dl1_) {
            config_.add_value(0, "assoc", "DL1Cache");
            config_.add_value(0, "size", "DL1Cache");
        }

        sim_ = std::make_unique<engine::Simulator>(config_);
        build_rob(cpu_id);
    }

    ROB::elem_t* insert(trace::op_t op, std::uint64_t addr, std::uint16_t size)
    {
        base_instruction_t instruction(op, addr, size);
        return rob_->insert(instruction);
    }

    bool complete_dl1_ = true;  // false: leave assoc and size to their defaults
};

// A request as the tests compare it: operation, tag and byte count.
struct Piece {
    req_op_t op;
    std::uint64_t tag;
    std::uint64_t bytes;  // size of a read, data size of a write

    bool operator==(const Piece&) const = default;
};

inline Piece piece_of(const Request& request)
{
    const bool read = request.get_op() == req_op_t::READ;
    return {request.get_op(), request.get_tag(),
            read ? request.get_size() : request.get_data_size()};
}

inline std::vector<Piece> pieces_of(const std::vector<Request>& requests)
{
    std::vector<Piece> pieces;
    for (const Request& request : requests) pieces.push_back(piece_of(request));
    return pieces;
}

inline void PrintTo(const Piece& p, std::ostream* os)
{
    *os << (p.op == req_op_t::READ ? "READ" : p.op == req_op_t::WRITE ? "WRITE" : "other") << "(0x"
        << std::hex << p.tag << std::dec << ", " << p.bytes << ")";
}

}  // namespace sim::test
