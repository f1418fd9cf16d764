#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/engine/types.h"
#include "core/instructions/riscv_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/ROA.h"
#include "core/trace/lmt_trace.h"
#include "cpu/ROAInput.h"

namespace {

using sim::cpu::riscv_instruction_t;
using sim::engine::cycles_t;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::Request;

// One request piece: its address and byte count.
struct Piece {
    std::uint64_t tag;
    std::uint64_t bytes;
};

// A RISC-V instruction made from a Lumetra record without element
// addresses, of latency 1 and element width 8: a memory access covers
// granted_vl x 8 bytes from address.
riscv_instruction_t vector_instruction(unsigned id, const std::string& mnemonic, unsigned long pc,
                                       unsigned long address, unsigned short source, unsigned short destination,
                                       unsigned granted_vl)
{
    const sim::trace::lmt::instruction_t record(id, mnemonic, pc, address, {}, 1, {source}, {destination},
                                                granted_vl, 8);
    return riscv_instruction_t(record);
}

riscv_instruction_t filler(unsigned id, unsigned granted_vl)
{
    return vector_instruction(id, "vfmul", 0x128, 0x0, 64, 65, granted_vl);
}

void check_read(const Request& ma, std::uint64_t tag, std::uint64_t size)
{
    ASSERT_EQ(ma.get_op(), Request::op_t::READ);
    ASSERT_EQ(ma.get_tag(), tag);
    ASSERT_EQ(ma.get_size(), size);
}

void check_write(const Request& ma, std::uint64_t tag, std::uint64_t data_size)
{
    ASSERT_EQ(ma.get_op(), Request::op_t::WRITE);
    ASSERT_EQ(ma.get_tag(), tag);
    ASSERT_EQ(ma.get_data_size(), data_size);
}

class RISCVROATest : public ::testing::Test {
protected:
    void SetUp() override
    {
        input_ = new ROAInput();
        buffer_ = new sim::cpu::timing_models::ROA::mem_buffer_t(
            [input = input_](ROAInput::mem_buffer_t& buffer) { input->get_instruction(buffer); }, 1000);

        config_.add_value(64, "line-size", "DL1Cache");
        config_.add_value(0, "assoc", "DL1Cache");
        config_.add_value(0, "size", "DL1Cache");
        config_.add_value(1, "issue_rate", "MemCPU");
        config_.add_value(1, "commit_rate", "MemCPU");
        config_.add_value(10, "rob_size", "MemCPU");
        config_.add_value(10, "out_buff_size", "MemCPU");
        config_.add_value(64, "request-size", "MemCPU");
        config_.add_value(1, "num-ports", "MemCPU");
        config_.add_value(1, "merge_memory_operations", "MemCPU");
        config_.add_value(1, "retire_stores_on_submission", "MemCPU");
        config_.add_value(0, "send_stores_when_ready", "MemCPU");
        config_.add_value(0, "allow_non_cacheable", "MemCPU");
        config_.add_value(0, "strided_merge_limit", "MemCPU");
        config_.add_value(0, "flush_final_trace", "MemCPU");
        config_.add_value(0, "generate_reuse_trace", "MemCPU");
        config_.add_value(60, "available_regs", "MemCPU");
        config_.add_value("", "params", "MemCPU");
        config_.add_value("RISCV", "detail_mode", "MemCPU");
        sim::test::add_common_config(config_);

        sim_ = new sim::engine::Simulator(config_);
        {
            const sim::engine::Config cpu(config_, "MemCPU", 0);
            const sim::engine::Config dl1(config_, "DL1Cache");
            roa_ = new sim::cpu::timing_models::ROA(0, *sim_, cpu, dl1, &buffer_);
        }
        sim_->advance_clock();
    }

    void TearDown() override
    {
        delete roa_;
        roa_ = nullptr;
        delete buffer_;
        buffer_ = nullptr;
        delete sim_;
        sim_ = nullptr;
        delete input_;
        input_ = nullptr;
    }

    // One cycle of the ROA; the clock moves on by its delay (by 1 for NEVER).
    cycles_t advance_cycle()
    {
        const cycles_t delay = roa_->cycle();
        sim_->advance_clock(delay == sim::engine::NEVER ? 1 : delay);
        return delay;
    }

    void push_all(const std::vector<riscv_instruction_t>& instructions)
    {
        for (const riscv_instruction_t& instruction : instructions) {
            input_->push(instruction);
        }
    }

    // count cycles that each return 1, with a request waiting (or not) after each.
    void advance_expecting_request(unsigned count, bool request)
    {
        for (unsigned i = 0; i < count; ++i) {
            const cycles_t warp = advance_cycle();
            ASSERT_EQ(warp, 1u);
            ASSERT_EQ(roa_->has_mem_request(), request);
        }
    }

    void advance_expecting_one(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            const cycles_t warp = advance_cycle();
            ASSERT_EQ(warp, 1u);
        }
    }

    // Three fillers, then a vector load: its pieces leave as READs in the
    // cycle it enters. With committed, the next cycle retires it and nothing
    // is left.
    void load_insertion(unsigned long address, unsigned granted_vl, const std::vector<Piece>& pieces, bool committed)
    {
        const riscv_instruction_t access = vector_instruction(1, "vle", 0x130, address, 66, 67, granted_vl);
        const riscv_instruction_t vfmul = filler(0, granted_vl);
        push_all({vfmul, vfmul, vfmul, access});
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
        for (const Piece& piece : pieces) {
            ASSERT_TRUE(roa_->has_mem_request());
            const Request ma = roa_->get_mem_request();
            ASSERT_NO_FATAL_FAILURE(check_read(ma, piece.tag, piece.bytes));
            roa_->ack_mem_response(Ack(ma));
        }
        if (committed) {
            const cycles_t warp = advance_cycle();
            ASSERT_EQ(warp, sim::engine::NEVER);
        }
    }

    // Three fillers, then a vector store: its pieces leave as WRITEs when it
    // commits and are acknowledged after the checks.
    void store_insertion(unsigned long address, unsigned granted_vl, const std::vector<Piece>& pieces)
    {
        const riscv_instruction_t access = vector_instruction(1, "vse", 0x130, address, 66, 67, granted_vl);
        const riscv_instruction_t vfmul = filler(0, granted_vl);
        push_all({vfmul, vfmul, vfmul, access});
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
        ASSERT_FALSE(roa_->has_mem_request());
        const cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        std::vector<Request> taken;
        for (const Piece& piece : pieces) {
            ASSERT_TRUE(roa_->has_mem_request());
            const Request ma = roa_->get_mem_request();
            ASSERT_NO_FATAL_FAILURE(check_write(ma, piece.tag, piece.bytes));
            taken.push_back(ma);
        }
        for (const Request& ma : taken) {
            roa_->ack_mem_response(Ack(ma));
        }
    }

    // Filler x3, first load, filler, second load (fillers of length 8).
    void load_aliasing(const riscv_instruction_t& first, Piece first_piece, const riscv_instruction_t& second,
                       Piece second_piece, bool merged)
    {
        const riscv_instruction_t vfmul = filler(0, 8);
        push_all({vfmul, vfmul, vfmul, first, vfmul, second});
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
        ASSERT_TRUE(roa_->has_mem_request());
        const Request ma1 = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(ma1, first_piece.tag, first_piece.bytes));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, false));
        cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        if (merged) {
            ASSERT_FALSE(roa_->has_mem_request());
            return;
        }
        ASSERT_TRUE(roa_->has_mem_request());
        const Request ma2 = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(ma2, second_piece.tag, second_piece.bytes));
        roa_->ack_mem_response(Ack(ma1));
        roa_->ack_mem_response(Ack(ma2));
        warp = advance_cycle();
        ASSERT_EQ(warp, 1u);
        ASSERT_FALSE(roa_->has_mem_request());
    }

    // Load to another line, filler x2, first store, filler, second store:
    // the second store replaces the unsent first one, so one WRITE leaves.
    // With ask_twice the presence of the load's READ is asked twice.
    void store_replacement(const riscv_instruction_t& load, const riscv_instruction_t& first,
                           const riscv_instruction_t& second, Piece the_write, bool ask_twice)
    {
        const riscv_instruction_t vfmul = filler(0, 8);
        push_all({load, vfmul, vfmul, first, vfmul, second});
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(5, true));
        cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        ASSERT_TRUE(roa_->has_mem_request());
        if (ask_twice) {
            ASSERT_TRUE(roa_->has_mem_request());
        }
        const Request load_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x80000080, 64));
        roa_->ack_mem_response(Ack(load_req));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(5));
        warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        ASSERT_TRUE(roa_->has_mem_request());
        const Request store_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_write(store_req, the_write.tag, the_write.bytes));
        ASSERT_FALSE(roa_->has_mem_request());
        roa_->ack_mem_response(Ack(store_req));
    }

    // The opening of the forwarding scenarios: the blocking load, then the
    // rest; after the last instruction entered, the blocking load's READ is
    // the oldest request; it is taken and acknowledged.
    void blocked_opening(const std::vector<riscv_instruction_t>& rest, unsigned cycles_before_never)
    {
        std::vector<riscv_instruction_t> all = {vector_instruction(1, "vle", 0x130, 0x80008080, 66, 67, 8)};
        all.insert(all.end(), rest.begin(), rest.end());
        push_all(all);
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(cycles_before_never, true));
        const cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        ASSERT_TRUE(roa_->has_mem_request());
        const Request hold_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(hold_req, 0x80008080, 64));
        roa_->ack_mem_response(Ack(hold_req));
    }

    // Store at 0x8080, two fillers, a younger load: a covered load is
    // forwarded and sends nothing; a larger one sends its READ behind the
    // store's WRITE. Every request taken is acknowledged.
    void forwarding(unsigned store_vl, unsigned load_vl, bool forwarded)
    {
        const riscv_instruction_t vfmul = filler(0, 8);
        const riscv_instruction_t store = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, store_vl);
        const riscv_instruction_t load = vector_instruction(1, "vle", 0x130, 0x8080, 66, 67, load_vl);
        ASSERT_NO_FATAL_FAILURE(blocked_opening({vfmul, vfmul, vfmul, store, vfmul, vfmul, load}, 7));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, false));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(3, true));
        cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        ASSERT_TRUE(roa_->has_mem_request());
        const Request store_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_write(store_req, 0x8080, store_vl * 8u));
        warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        if (forwarded) {
            ASSERT_FALSE(roa_->has_mem_request());
            roa_->ack_mem_response(Ack(store_req));
            return;
        }
        ASSERT_TRUE(roa_->has_mem_request());
        const Request load_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x8080, 64));
        roa_->ack_mem_response(Ack(store_req));
        roa_->ack_mem_response(Ack(load_req));
    }

    sim::engine::Config config_;
    sim::engine::Simulator* sim_ = nullptr;
    ROAInput* input_ = nullptr;
    sim::cpu::timing_models::ROA* roa_ = nullptr;
    sim::cpu::timing_models::ROA::mem_buffer_t* buffer_ = nullptr;
};

TEST_F(RISCVROATest, ROALoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(load_insertion(0x8000, 8, {{0x8000, 64}}, true));
}

TEST_F(RISCVROATest, ROAUnalignedLoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(load_insertion(0x80A0, 8, {{0x80A0, 32}, {0x80C0, 32}}, true));
}

TEST_F(RISCVROATest, ROAiMultiLineLoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(load_insertion(0x8080, 16, {{0x8080, 64}, {0x80C0, 64}}, false));
}

TEST_F(RISCVROATest, ROAStoreInsertion)
{
    ASSERT_NO_FATAL_FAILURE(store_insertion(0x8090, 1, {{0x8090, 8}}));
}

TEST_F(RISCVROATest, ROAUnalignedStoreInsertion)
{
    ASSERT_NO_FATAL_FAILURE(store_insertion(0x8090, 8, {{0x8090, 48}, {0x80C0, 16}}));
}

TEST_F(RISCVROATest, ROAMultipleLineStoreInsertion)
{
    ASSERT_NO_FATAL_FAILURE(store_insertion(0x8040, 16, {{0x8040, 64}, {0x8080, 64}}));
}

TEST_F(RISCVROATest, ROALoadAliasingSameAddress)
{
    // Fillers of length 16; record ids 1, 2 and 3; no request while the
    // fillers enter.
    const riscv_instruction_t vfmul = vector_instruction(1, "vfmul", 0x128, 0x0, 64, 65, 16);
    const riscv_instruction_t first = vector_instruction(2, "vle", 0x130, 0x8080, 66, 67, 8);
    const riscv_instruction_t second = vector_instruction(3, "vle", 0x130, 0x8080, 68, 69, 4);
    push_all({vfmul, vfmul, vfmul, first, vfmul, second});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(3, false));
    cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(ma, 0x8080, 64));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, false));
    warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_FALSE(roa_->has_mem_request());
    roa_->ack_mem_response(Ack(ma));
}

TEST_F(RISCVROATest, ROALoadAliasingContains)
{
    // Fillers of length 16; the second load lies inside the first.
    const riscv_instruction_t vfmul = filler(0, 16);
    const riscv_instruction_t first = vector_instruction(1, "vle", 0x130, 0x8080, 66, 67, 8);
    const riscv_instruction_t second = vector_instruction(1, "vle", 0x130, 0x80a0, 68, 69, 4);
    push_all({vfmul, vfmul, vfmul, first, vfmul, second});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(ma, 0x8080, 64));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, false));
    const cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_FALSE(roa_->has_mem_request());
}

TEST_F(RISCVROATest, ROALoadAliasingLarger)
{
    ASSERT_NO_FATAL_FAILURE(load_aliasing(vector_instruction(1, "vle", 0x130, 0x8080, 66, 67, 4), {0x8080, 32},
                                          vector_instruction(1, "vle", 0x130, 0x8080, 68, 69, 8), {0x8080, 64},
                                          false));
}

TEST_F(RISCVROATest, ROAStoreAliasingSmaller)
{
    const riscv_instruction_t vfmul = filler(0, 8);
    const riscv_instruction_t first = vector_instruction(1, "vse", 0x130, 0x8080, 66, 67, 8);
    const riscv_instruction_t second = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 4);
    push_all({vfmul, vfmul, vfmul, first, vfmul, second});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, false));
    cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma1 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma1, 0x8080, 64));
    warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma2 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma2, 0x8080, 32));
    roa_->ack_mem_response(Ack(ma1));
    roa_->ack_mem_response(Ack(ma2));
}

TEST_F(RISCVROATest, ROAStoreAliasingSameSize)
{
    const riscv_instruction_t load = vector_instruction(1, "vle", 0x130, 0x80000080, 66, 67, 8);
    const riscv_instruction_t store = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 4);
    ASSERT_NO_FATAL_FAILURE(store_replacement(load, store, store, {0x8080, 32}, false));
}

TEST_F(RISCVROATest, ROAStoreAliasingLarger)
{
    const riscv_instruction_t load = vector_instruction(1, "vle", 0x130, 0x80000080, 66, 67, 8);
    const riscv_instruction_t first = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 4);
    const riscv_instruction_t second = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 8);
    ASSERT_NO_FATAL_FAILURE(store_replacement(load, first, second, {0x8080, 64}, true));
}

TEST_F(RISCVROATest, ROAStoreLoadStoreAliasing)
{
    const riscv_instruction_t vfmul = filler(0, 8);
    const riscv_instruction_t load = vector_instruction(1, "vle", 0x130, 0x8080, 66, 67, 8);
    const riscv_instruction_t store = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 4);
    push_all({vfmul, vfmul, vfmul, store, vfmul, vfmul, vfmul, load, vfmul, store});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, false));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, true));
    const Request ma1 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma1, 0x8080, 32));
    // The load was held back while the WRITE filled the only port.
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, true));
    const Request ma2 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(ma2, 0x8080, 64));
    roa_->ack_mem_response(Ack(ma2));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(2, false));
    const cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma3 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma3, 0x8080, 32));
    roa_->ack_mem_response(Ack(ma1));
    roa_->ack_mem_response(Ack(ma3));
}

TEST_F(RISCVROATest, ROAStoreLoadForwardingSmaller)
{
    ASSERT_NO_FATAL_FAILURE(forwarding(8, 4, true));
}

TEST_F(RISCVROATest, ROAStoreLoadForwardingSameSize)
{
    ASSERT_NO_FATAL_FAILURE(forwarding(8, 8, true));
}

TEST_F(RISCVROATest, ROAStoreLoadForwardingContains)
{
    // The very instructions of the Smaller scenario.
    ASSERT_NO_FATAL_FAILURE(forwarding(8, 4, true));
}

TEST_F(RISCVROATest, ROAStoreLoadForwardingLarger)
{
    ASSERT_NO_FATAL_FAILURE(forwarding(4, 8, false));
}

TEST_F(RISCVROATest, ROAStoreLoadOOO)
{
    // The younger load overlaps the store's last 16 bytes: it waits for the
    // store's WRITE.
    const riscv_instruction_t vfmul = filler(0, 8);
    const riscv_instruction_t store = vector_instruction(1, "vse", 0x140, 0x8080, 68, 69, 4);
    const riscv_instruction_t load = vector_instruction(1, "vle", 0x138, 0x8090, 66, 67, 4);
    ASSERT_NO_FATAL_FAILURE(blocked_opening({vfmul, vfmul, vfmul, store, vfmul, load}, 6));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(3, false));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_one(2));
    ASSERT_TRUE(roa_->has_mem_request());
    const Request store_req = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(store_req, 0x8080, 32));
    roa_->ack_mem_response(Ack(store_req));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, true));
    const Request load_req = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x8090, 32));
    roa_->ack_mem_response(Ack(load_req));
    const cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_FALSE(roa_->has_mem_request());
}

}  // namespace
