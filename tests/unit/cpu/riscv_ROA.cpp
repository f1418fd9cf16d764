/*
 * Tests of the ROA timing model on RISC-V vector instructions built from trace records without
 * element addresses, each element 8 bytes wide. The fixture builds the instruction source and
 * event buffer, a MemCPU configuration in RISCV detail mode, and the ROA on it. Each scenario
 * builds instructions, runs an ROASteps sequence over the shared ROA, simulator and input, and
 * finally acknowledges every request it took. Helpers cover plain load and store insertion and
 * store-to-load forwarding. The expected pieces show an access being split at 64-byte line
 * boundaries.
 */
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
#include "cpu/ROASteps.h"

namespace {

using sim::cpu::riscv_instruction_t;
using sim::engine::cycles_t;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::Request;
using sim::test::check_read;
using sim::test::check_write;
using sim::test::Piece;

// A RISC-V instruction made from a Lumetra record without element
// addresses, of latency 1 and element width 8: a memory access covers
// granted_vl x 8 bytes from address.
riscv_instruction_t vector_instruction(unsigned id, const std::string& mnemonic, unsigned long pc,
                                       unsigned long address, unsigned short source, unsigned short destination,
                                       unsigned granted_vl)
{
    // The record has an empty element-address set, latency 1, one source and one destination
    // register, the granted vector length, and width 8.
    const sim::trace::lmt::instruction_t record(id, mnemonic, pc, address, {}, 1, {source}, {destination},
                                                granted_vl, 8);
    return riscv_instruction_t(record);
}

riscv_instruction_t filler(unsigned id, unsigned granted_vl)
{
    // A multiply with no memory address, reading register 64 and writing 65. Only the id and
    // vector length vary.
    return vector_instruction(id, "vfmul", 0x128, 0x0, 64, 65, granted_vl);
}

// The load that holds the forwarding scenarios back.
riscv_instruction_t blocker() { return vector_instruction(1, "vle", 0x130, 0x80008080, 66, 67, 8); }
// The blocker's 8 elements of 8 bytes make one 64-byte READ at its address.
constexpr Piece blocker_read{0x80008080, 64};

class RISCVROATest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An instruction source with an event buffer of capacity 1000, opened before the
        // configuration is filled.
        sim::test::open_roa_input(input_, buffer_, 1000);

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

        // config_ serves both as the whole configuration and as the one whose MemCPU section the
        // ROA reads.
        sim::test::open_roa(config_, config_, sim_, roa_, buffer_);
    }

    void TearDown() override { sim::test::release_roa(sim_, input_, roa_, buffer_); }

    cycles_t advance_cycle() { return sim::test::advance_roa_cycle(*roa_, *sim_); }

    // Each call makes a new ROASteps over the same ROA, simulator and input, so all scenario state
    // lives in those objects.
    sim::test::ROASteps steps() { return sim::test::ROASteps(*roa_, *sim_, *input_); }

    // Three fillers, then a vector load: its pieces leave as READs in the
    // cycle it enters. With committed, the next cycle retires it and nothing
    // is left.
    void load_insertion(unsigned long address, unsigned granted_vl, const std::vector<Piece>& pieces, bool committed)
    {
        // The access spans granted_vl × 8 bytes. For example, 8 elements from 0x8000 give 64
        // bytes, one line-sized piece.
        const riscv_instruction_t access = vector_instruction(1, "vle", 0x130, address, 66, 67, granted_vl);
        ASSERT_NO_FATAL_FAILURE(steps().load_insertion(filler(0, granted_vl), access, pieces));
        if (committed) {
            // A committed scenario expects one more cycle to return NEVER, with nothing left to
            // schedule.
            const cycles_t warp = advance_cycle();
            ASSERT_EQ(warp, sim::engine::NEVER);
        }
    }

    // Three fillers, then a vector store: its pieces leave as WRITEs when it
    // commits and are acknowledged after the checks.
    void store_insertion(unsigned long address, unsigned granted_vl, const std::vector<Piece>& pieces)
    {
        const riscv_instruction_t access = vector_instruction(1, "vse", 0x130, address, 66, 67, granted_vl);
        std::vector<Request> taken;
        // The WRITEs pulled from the ROA are collected in taken so they can be answered only after
        // all checks pass.
        ASSERT_NO_FATAL_FAILURE(steps().store_insertion(filler(0, granted_vl), access, pieces, taken));
        acknowledge(taken);
    }

    // Store at 0x8080, two fillers, a younger load: a covered load is
    // forwarded and sends nothing; a larger one sends its READ behind the
    // store's WRITE. Every request taken is acknowledged.
    void forwarding(unsigned store_vl, unsigned load_vl, bool forwarded)
    {
        const riscv_instruction_t store = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, store_vl);
        const riscv_instruction_t load = vector_instruction(1, "vle", 0x130, 0x8080, 66, 67, load_vl);
        std::vector<Request> taken;
        // The blocker goes first. The store's single WRITE piece spans store_vl × 8 bytes at
        // 0x8080, for example 64 bytes when store_vl is 8.
        ASSERT_NO_FATAL_FAILURE(steps().forwarding_opening(blocker(), blocker_read, filler(0, 8), store,
                                                           {0x8080, store_vl * 8u}, load, taken));
        const cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        // In the cases below, forwarding holds when the load is no larger than the store: 8/4 and
        // 8/8 forward, 4/8 does not.
        if (forwarded) {
            ASSERT_FALSE(roa_->has_mem_request());
            acknowledge(taken);
            return;
        }
        ASSERT_TRUE(roa_->has_mem_request());
        const Request load_req = roa_->get_mem_request();
        // The unforwarded load asks for its full 8 × 8 = 64 bytes at 0x8080.
        ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x8080, 64));
        taken.push_back(load_req);
        acknowledge(taken);
    }

    // Answers the requests, in order.
    void acknowledge(const std::vector<Request>& taken)
    {
        // Each request is answered with an Ack built from it, in the order it was taken.
        for (const Request& ma : taken) {
            roa_->ack_mem_response(Ack(ma));
        }
    }

    sim::engine::Config config_;
    sim::engine::Simulator* sim_ = nullptr;
    ROAInput* input_ = nullptr;
    sim::cpu::timing_models::ROA* roa_ = nullptr;
    sim::cpu::timing_models::ROA::mem_buffer_t* buffer_ = nullptr;
};

TEST_F(RISCVROATest, ROALoadInsertion)
{
    // 64 bytes at 0x8000 sit on one 64-byte line, so there is one READ.
    ASSERT_NO_FATAL_FAILURE(load_insertion(0x8000, 8, {{0x8000, 64}}, true));
}

TEST_F(RISCVROATest, ROAUnalignedLoadInsertion)
{
    // 0x80A0 plus 64 bytes crosses the line at 0x80C0, so the read splits into 32 and 32 bytes.
    ASSERT_NO_FATAL_FAILURE(load_insertion(0x80A0, 8, {{0x80A0, 32}, {0x80C0, 32}}, true));
}

TEST_F(RISCVROATest, ROAiMultiLineLoadInsertion)
{
    // 16 × 8 = 128 bytes from 0x8080 fill the lines at 0x8080 and 0x80C0. The final retiring cycle
    // is not run.
    ASSERT_NO_FATAL_FAILURE(load_insertion(0x8080, 16, {{0x8080, 64}, {0x80C0, 64}}, false));
}

TEST_F(RISCVROATest, ROAStoreInsertion)
{
    // One element: a single 8-byte WRITE at 0x8090.
    ASSERT_NO_FATAL_FAILURE(store_insertion(0x8090, 1, {{0x8090, 8}}));
}

TEST_F(RISCVROATest, ROAUnalignedStoreInsertion)
{
    // From 0x8090 the line ends at 0x80C0 after 48 bytes, and the other 16 of the 64 follow in the
    // next line.
    ASSERT_NO_FATAL_FAILURE(store_insertion(0x8090, 8, {{0x8090, 48}, {0x80C0, 16}}));
}

TEST_F(RISCVROATest, ROAMultipleLineStoreInsertion)
{
    // 128 bytes from the line-aligned 0x8040 fill two whole lines.
    ASSERT_NO_FATAL_FAILURE(store_insertion(0x8040, 16, {{0x8040, 64}, {0x8080, 64}}));
}

TEST_F(RISCVROATest, ROALoadAliasingSameAddress)
{
    // Fillers of length 16; record ids 1, 2 and 3.
    const riscv_instruction_t vfmul = vector_instruction(1, "vfmul", 0x128, 0x0, 64, 65, 16);
    // The second load covers 32 bytes at the same address. Only the first load's 64-byte READ is
    // expected.
    const riscv_instruction_t first = vector_instruction(2, "vle", 0x130, 0x8080, 66, 67, 8);
    const riscv_instruction_t second = vector_instruction(3, "vle", 0x130, 0x8080, 68, 69, 4);
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(steps().load_aliasing_same_address(vfmul, first, second, {0x8080, 64}, taken));
    acknowledge(taken);
}

TEST_F(RISCVROATest, ROALoadAliasingContains)
{
    // Fillers of length 16; the second load lies inside the first.
    const riscv_instruction_t first = vector_instruction(1, "vle", 0x130, 0x8080, 66, 67, 8);
    // 0x80a0 to 0x80c0 lies within the first load's 0x8080 to 0x80c0.
    const riscv_instruction_t second = vector_instruction(1, "vle", 0x130, 0x80a0, 68, 69, 4);
    ASSERT_NO_FATAL_FAILURE(steps().load_aliasing(filler(0, 16), first, {0x8080, 64}, second, {0x80a0, 32}, true));
}

TEST_F(RISCVROATest, ROALoadAliasingLarger)
{
    // The first load is 32 bytes and the second 64 at the same address, so the second is not
    // covered.
    const riscv_instruction_t first = vector_instruction(1, "vle", 0x130, 0x8080, 66, 67, 4);
    const riscv_instruction_t second = vector_instruction(1, "vle", 0x130, 0x8080, 68, 69, 8);
    ASSERT_NO_FATAL_FAILURE(steps().load_aliasing(filler(0, 8), first, {0x8080, 32}, second, {0x8080, 64}, false));
}

TEST_F(RISCVROATest, ROAStoreAliasingSmaller)
{
    const riscv_instruction_t first = vector_instruction(1, "vse", 0x130, 0x8080, 66, 67, 8);
    const riscv_instruction_t second = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 4);
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(
        steps().store_aliasing_smaller(filler(0, 8), first, {0x8080, 64}, second, {0x8080, 32}, taken));
    acknowledge(taken);
}

TEST_F(RISCVROATest, ROAStoreAliasingSameSize)
{
    const riscv_instruction_t load = vector_instruction(1, "vle", 0x130, 0x80000080, 66, 67, 8);
    const riscv_instruction_t store = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 4);
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(
        steps().store_replacement(filler(0, 8), load, {0x80000080, 64}, store, store, {0x8080, 32}, false, taken));
    acknowledge(taken);
}

TEST_F(RISCVROATest, ROAStoreAliasingLarger)
{
    const riscv_instruction_t load = vector_instruction(1, "vle", 0x130, 0x80000080, 66, 67, 8);
    const riscv_instruction_t first = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 4);
    const riscv_instruction_t second = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 8);
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(
        steps().store_replacement(filler(0, 8), load, {0x80000080, 64}, first, second, {0x8080, 64}, true, taken));
    acknowledge(taken);
}

TEST_F(RISCVROATest, ROAStoreLoadStoreAliasing)
{
    const riscv_instruction_t vfmul = filler(0, 8);
    const riscv_instruction_t load = vector_instruction(1, "vle", 0x130, 0x8080, 66, 67, 8);
    const riscv_instruction_t store = vector_instruction(1, "vse", 0x130, 0x8080, 68, 69, 4);
    // Ten instructions: a 32-byte store fourth, a 64-byte load to the same address eighth, and a
    // second such store last.
    steps().push_all(
        std::vector<riscv_instruction_t>{vfmul, vfmul, vfmul, store, vfmul, vfmul, vfmul, load, vfmul, store});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(4, false));
    // Four quiet cycles, then four more ending with the first store's WRITE waiting.
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(4, true));
    const Request ma1 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma1, 0x8080, 32));
    // The load was held back while the WRITE filled the only port.
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(1, true));
    const Request ma2 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(ma2, 0x8080, 64));
    roa_->ack_mem_response(Ack(ma2));
    // After the load's READ is answered, two quiet cycles pass. The following cycle returns NEVER
    // with the second store's WRITE waiting.
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(2, false));
    const cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma3 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma3, 0x8080, 32));
    // Both WRITEs are answered only at the end, after the load was served in between.
    roa_->ack_mem_response(Ack(ma1));
    roa_->ack_mem_response(Ack(ma3));
}

TEST_F(RISCVROATest, ROAStoreLoadForwardingSmaller)
{
    // 4 × 8 = 32 bytes fit inside the store's 64, so nothing is sent for the load.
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
    // The load's 64 bytes exceed the store's 32, so it sends its own READ.
    ASSERT_NO_FATAL_FAILURE(forwarding(4, 8, false));
}

TEST_F(RISCVROATest, ROAStoreLoadOOO)
{
    // The younger load overlaps the store's last 16 bytes: it waits for the
    // store's WRITE.
    const riscv_instruction_t vfmul = filler(0, 8);
    const riscv_instruction_t store = vector_instruction(1, "vse", 0x140, 0x8080, 68, 69, 4);
    const riscv_instruction_t load = vector_instruction(1, "vle", 0x138, 0x8090, 66, 67, 4);
    ASSERT_NO_FATAL_FAILURE(
        steps().blocked_opening(blocker(), blocker_read, {vfmul, vfmul, vfmul, store, vfmul, load}, 6));
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(3, false));
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_one(2));
    ASSERT_TRUE(roa_->has_mem_request());
    const Request store_req = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(store_req, 0x8080, 32));
    // Only after the store's WRITE is acknowledged does the overlapping load send its READ, one
    // cycle later.
    roa_->ack_mem_response(Ack(store_req));
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(1, true));
    const Request load_req = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x8090, 32));
    roa_->ack_mem_response(Ack(load_req));
    const cycles_t warp = advance_cycle();
    // After both requests are answered, the next cycle returns NEVER with no request left.
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_FALSE(roa_->has_mem_request());
}

}  // namespace
