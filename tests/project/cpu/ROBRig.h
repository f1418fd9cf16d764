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
    const cpu::timing_models::LDQueue& load_queue() const { return load_queue_; }
};

// A simple reorder buffer with rob_size 10, request-size 64 and cpu id 3,
// merging on and stores sent at retirement unless a test sets the MemCPU key
// before build(). Owner of its statistics bundle ("Test", 0).
class ROBRig : public ::testing::Test {
public:
    std::string get_name() const { return "Test"; }
    std::uint32_t get_id() const { return 0; }

protected:
    static constexpr unsigned cpu_id = 3;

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

    // Sets a MemCPU key; only before build().
    template <typename T>
    void set_cpu(const std::string& key, const T& value)
    {
        config_.add_value(value, key, "MemCPU");
    }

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
        out_ = std::make_unique<OutputBuffer>();
        stats_ = std::make_unique<ROAStats>(*this);
        const engine::Config cpu_view(config_, "MemCPU");
        const engine::Config dl1_view(config_, "DL1Cache");
        rob_ = std::make_unique<InspectableROB>(cpu_view, dl1_view, *out_, *sim_, cpu_id, *stats_);
    }

    ROB::elem_t* insert(trace::op_t op, std::uint64_t addr, std::uint16_t size)
    {
        base_instruction_t instruction(op, addr, size);
        return rob_->insert(instruction);
    }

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

    // Acknowledges every READ of the output buffer, which is emptied.
    void answer_reads()
    {
        for (const Request& request : take_requests()) {
            if (request.get_op() == req_op_t::READ) rob_->process_ack(Ack(request));
        }
    }

    engine::Config config_;
    bool complete_dl1_ = true;  // false: leave assoc and size to their defaults
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<OutputBuffer> out_;
    std::unique_ptr<ROAStats> stats_;
    std::unique_ptr<InspectableROB> rob_;

private:
    template <typename T>
    void default_cpu(const std::string& key, const T& value)
    {
        if (!config_.label_exists("MemCPU") || !config_.key_exists("MemCPU", key)) {
            set_cpu(key, value);
        }
    }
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
