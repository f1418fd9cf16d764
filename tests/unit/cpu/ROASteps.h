#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/engine/types.h"
#include "core/instructions/basic_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/ROA.h"
#include "core/trace/mem/types.h"
#include "cpu/ROAInput.h"

// What the ROA fixtures share: building and releasing the objects they
// drive, moving the clock, and the request sequences that the scalar and the
// vector scenarios both follow. The fixtures keep their own members and pass
// them in; every step checks with fatal assertions, so callers wrap a step in
// ASSERT_NO_FATAL_FAILURE to stop the scenario at the first failed check.
namespace sim::test {

// One request piece: its address and byte count.
struct Piece {
    std::uint64_t tag;
    std::uint64_t bytes;
};

// A scalar instruction of latency 1: a load, a store or (NOMEM) a filler.
inline cpu::basic_instruction_t make_instruction(trace::mitem_t::op_t kind, std::uint64_t addr, std::uint16_t size)
{
    trace::mitem_t item;
    item.addr_ = addr;
    item.op_ = kind;
    item.size_ = size;
    item.latency_ = 1;
    return cpu::basic_instruction_t(item);
}

inline void check_read(const logic::coherence::single::Request& ma, std::uint64_t tag, std::uint64_t size)
{
    ASSERT_EQ(ma.get_op(), logic::coherence::single::Request::op_t::READ);
    ASSERT_EQ(ma.get_tag(), tag);
    ASSERT_EQ(ma.get_size(), size);
}

inline void check_write(const logic::coherence::single::Request& ma, std::uint64_t tag, std::uint64_t data_size)
{
    ASSERT_EQ(ma.get_op(), logic::coherence::single::Request::op_t::WRITE);
    ASSERT_EQ(ma.get_tag(), tag);
    ASSERT_EQ(ma.get_data_size(), data_size);
}

// A new, empty instruction source and an event buffer of the given capacity
// that refills from it.
inline void open_roa_input(ROAInput*& input, cpu::timing_models::ROA::mem_buffer_t*& buffer,
                           std::uint64_t capacity)
{
    input = new ROAInput();
    buffer = new cpu::timing_models::ROA::mem_buffer_t(
        [source = input](ROAInput::mem_buffer_t& refilled) { source->get_instruction(refilled); }, capacity);
}

// A simulator on whole, then a ROA on whole's MemCPU section (index 0) and
// dl1_source's DL1Cache section, reading from buffer; the clock then moves
// from NEVER to cycle 0.
inline void open_roa(const engine::Config& whole, const engine::Config& dl1_source, engine::Simulator*& sim,
                     cpu::timing_models::ROA*& roa, cpu::timing_models::ROA::mem_buffer_t*& buffer)
{
    sim = new engine::Simulator(whole);
    {
        const engine::Config cpu(whole, "MemCPU", 0);
        const engine::Config dl1(dl1_source, "DL1Cache");
        roa = new cpu::timing_models::ROA(0, *sim, cpu, dl1, &buffer);
    }
    sim->advance_clock();
}

// Deletes what is set, ROA first and instruction source last. Each pointer
// is cleared once deleted, so a second call deletes nothing twice.
inline void release_roa(engine::Simulator*& sim, ROAInput*& input, cpu::timing_models::ROA*& roa,
                        cpu::timing_models::ROA::mem_buffer_t*& buffer)
{
    delete roa;
    roa = nullptr;
    delete buffer;
    buffer = nullptr;
    delete sim;
    sim = nullptr;
    delete input;
    input = nullptr;
}

// One cycle of the ROA; the clock moves on by its delay (by 1 for NEVER).
inline engine::cycles_t advance_roa_cycle(cpu::timing_models::ROA& roa, engine::Simulator& sim)
{
    const engine::cycles_t delay = roa.cycle();
    sim.advance_clock(delay == engine::NEVER ? 1 : delay);
    return delay;
}

// The request sequences of the scenarios, over the objects a fixture built.
// Instruction is the scenarios' own instruction class; ROAInput queues a copy
// of each instruction pushed, so one filler may stand for several.
class ROASteps {
public:
    using Request = logic::coherence::single::Request;
    using Ack = logic::coherence::single::Ack;

    ROASteps(cpu::timing_models::ROA& roa, engine::Simulator& sim, ROAInput& input)
        : roa_(roa), sim_(sim), input_(input)
    {
    }

    engine::cycles_t advance_cycle() { return advance_roa_cycle(roa_, sim_); }

    template <class Instruction>
    void push_all(const std::vector<Instruction>& instructions)
    {
        for (const Instruction& instruction : instructions) {
            input_.push(instruction);
        }
    }

    // count cycles that each return 1, with a request waiting (or not) after each.
    void advance_expecting_request(unsigned count, bool request)
    {
        for (unsigned i = 0; i < count; ++i) {
            const engine::cycles_t warp = advance_cycle();
            ASSERT_EQ(warp, 1u);
            ASSERT_EQ(roa_.has_mem_request(), request);
        }
    }

    void advance_expecting_one(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            const engine::cycles_t warp = advance_cycle();
            ASSERT_EQ(warp, 1u);
        }
    }

    // Three fillers, then a load: its pieces leave as READs in the cycle it
    // enters, each acknowledged once checked.
    template <class Instruction>
    void load_insertion(const Instruction& filler, const Instruction& access, const std::vector<Piece>& pieces)
    {
        push_all(std::vector<Instruction>{filler, filler, filler, access});
        ASSERT_FALSE(roa_.has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
        for (const Piece& piece : pieces) {
            ASSERT_TRUE(roa_.has_mem_request());
            const Request ma = roa_.get_mem_request();
            ASSERT_NO_FATAL_FAILURE(check_read(ma, piece.tag, piece.bytes));
            roa_.ack_mem_response(Ack(ma));
        }
    }

    // Three fillers, then a store: its pieces leave as WRITEs when it
    // commits. The WRITEs taken are appended to taken.
    template <class Instruction>
    void store_insertion(const Instruction& filler, const Instruction& access, const std::vector<Piece>& pieces,
                         std::vector<Request>& taken)
    {
        push_all(std::vector<Instruction>{filler, filler, filler, access});
        ASSERT_FALSE(roa_.has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
        ASSERT_FALSE(roa_.has_mem_request());
        const engine::cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, engine::NEVER);
        for (const Piece& piece : pieces) {
            ASSERT_TRUE(roa_.has_mem_request());
            const Request ma = roa_.get_mem_request();
            ASSERT_NO_FATAL_FAILURE(check_write(ma, piece.tag, piece.bytes));
            taken.push_back(ma);
        }
    }

    // Filler x3, a load, filler, a second load to the same address, which is
    // merged into the first: one READ leaves, appended to taken.
    template <class Instruction>
    void load_aliasing_same_address(const Instruction& filler, const Instruction& first, const Instruction& second,
                                    Piece the_read, std::vector<Request>& taken)
    {
        // No request appears while the fillers enter.
        push_all(std::vector<Instruction>{filler, filler, filler, first, filler, second});
        ASSERT_FALSE(roa_.has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(3, false));
        engine::cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, 1u);
        ASSERT_TRUE(roa_.has_mem_request());
        const Request ma = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(ma, the_read.tag, the_read.bytes));
        taken.push_back(ma);
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, false));
        warp = advance_cycle();
        ASSERT_EQ(warp, engine::NEVER);
        ASSERT_FALSE(roa_.has_mem_request());
    }

    // Filler x3, first load, filler, second load; the second is merged into
    // the first when it lies inside it, else it sends its own READ.
    template <class Instruction>
    void load_aliasing(const Instruction& filler, const Instruction& first, Piece first_piece,
                       const Instruction& second, Piece second_piece, bool merged)
    {
        push_all(std::vector<Instruction>{filler, filler, filler, first, filler, second});
        ASSERT_FALSE(roa_.has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
        ASSERT_TRUE(roa_.has_mem_request());
        const Request ma1 = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(ma1, first_piece.tag, first_piece.bytes));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, false));
        engine::cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, engine::NEVER);
        if (merged) {
            ASSERT_FALSE(roa_.has_mem_request());
            return;
        }
        ASSERT_TRUE(roa_.has_mem_request());
        const Request ma2 = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(ma2, second_piece.tag, second_piece.bytes));
        roa_.ack_mem_response(Ack(ma1));
        roa_.ack_mem_response(Ack(ma2));
        warp = advance_cycle();
        ASSERT_EQ(warp, 1u);
        ASSERT_FALSE(roa_.has_mem_request());
    }

    // Filler x3, a store, filler, a smaller store to the same address: the
    // first store's WRITE leaves when it commits, the second's two cycles
    // later. Both WRITEs are appended to taken.
    template <class Instruction>
    void store_aliasing_smaller(const Instruction& filler, const Instruction& first, Piece first_write,
                                const Instruction& second, Piece second_write, std::vector<Request>& taken)
    {
        push_all(std::vector<Instruction>{filler, filler, filler, first, filler, second});
        ASSERT_FALSE(roa_.has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, false));
        engine::cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, 1u);
        ASSERT_TRUE(roa_.has_mem_request());
        const Request ma1 = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_write(ma1, first_write.tag, first_write.bytes));
        taken.push_back(ma1);
        warp = advance_cycle();
        ASSERT_EQ(warp, 1u);
        warp = advance_cycle();
        ASSERT_EQ(warp, engine::NEVER);
        ASSERT_TRUE(roa_.has_mem_request());
        const Request ma2 = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_write(ma2, second_write.tag, second_write.bytes));
        taken.push_back(ma2);
    }

    // Load to another line, filler x2, first store, filler, second store:
    // the second store replaces the unsent first one, so one WRITE leaves,
    // appended to taken. With ask_twice the presence of the load's READ is
    // asked twice.
    template <class Instruction>
    void store_replacement(const Instruction& filler, const Instruction& load, Piece the_read,
                           const Instruction& first, const Instruction& second, Piece the_write, bool ask_twice,
                           std::vector<Request>& taken)
    {
        push_all(std::vector<Instruction>{load, filler, filler, first, filler, second});
        ASSERT_FALSE(roa_.has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(5, true));
        engine::cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, engine::NEVER);
        ASSERT_TRUE(roa_.has_mem_request());
        if (ask_twice) {
            ASSERT_TRUE(roa_.has_mem_request());
        }
        const Request load_req = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(load_req, the_read.tag, the_read.bytes));
        roa_.ack_mem_response(Ack(load_req));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(5));
        warp = advance_cycle();
        ASSERT_EQ(warp, engine::NEVER);
        ASSERT_TRUE(roa_.has_mem_request());
        const Request store_req = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_write(store_req, the_write.tag, the_write.bytes));
        ASSERT_FALSE(roa_.has_mem_request());
        taken.push_back(store_req);
    }

    // The opening of the forwarding scenarios: a blocking load, then the
    // rest; after the last instruction entered, the blocking load's READ is
    // the oldest request; it is taken and acknowledged.
    template <class Instruction>
    void blocked_opening(const Instruction& blocker, Piece blocker_read, const std::vector<Instruction>& rest,
                         unsigned cycles_before_never)
    {
        std::vector<Instruction> all = {blocker};
        all.insert(all.end(), rest.begin(), rest.end());
        push_all(all);
        ASSERT_FALSE(roa_.has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(cycles_before_never, true));
        const engine::cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, engine::NEVER);
        ASSERT_TRUE(roa_.has_mem_request());
        const Request hold_req = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(hold_req, blocker_read.tag, blocker_read.bytes));
        roa_.ack_mem_response(Ack(hold_req));
    }

    // The common part of the forwarding scenarios: behind the blocking load,
    // filler x3, a store, filler x2, a younger load; the store's WRITE leaves
    // first and is appended to taken.
    template <class Instruction>
    void forwarding_opening(const Instruction& blocker, Piece blocker_read, const Instruction& filler,
                            const Instruction& older_store, Piece the_write, const Instruction& younger_load,
                            std::vector<Request>& taken)
    {
        ASSERT_NO_FATAL_FAILURE(blocked_opening(
            blocker, blocker_read, {filler, filler, filler, older_store, filler, filler, younger_load}, 7));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, false));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(3, true));
        const engine::cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, engine::NEVER);
        ASSERT_TRUE(roa_.has_mem_request());
        const Request store_req = roa_.get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_write(store_req, the_write.tag, the_write.bytes));
        taken.push_back(store_req);
    }

private:
    cpu::timing_models::ROA& roa_;
    engine::Simulator& sim_;
    ROAInput& input_;
};

}  // namespace sim::test
