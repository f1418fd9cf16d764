/*
 * Unit tests for the ROA timing model, all on a simulator with 64-byte lines, one instruction
 * issued and one committed per cycle and a ten-entry ROB. Each test queues loads, stores and
 * fillers through ROAInput, steps the clock and checks which READ and WRITE requests appear, in
 * which order, at which address and size. Most scenarios are scripted in ROASteps; the fixture
 * owns the objects, builds them in SetUp and releases them in TearDown. Acknowledging a request
 * with Ack lets the load behind it finish.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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
using sim::test::check_read;
using sim::test::check_write;
using sim::test::Piece;
using sim::test::make_instruction;
using sim::trace::mitem_t;

// A NOMEM filler takes one issue slot, so the fillers set the cycle on which a later access
// enters.
basic_instruction_t filler() { return make_instruction(mitem_t::NOMEM, 0x0, 0); }
basic_instruction_t load(std::uint64_t addr, std::uint16_t size) { return make_instruction(mitem_t::LOAD, addr, size); }
basic_instruction_t store(std::uint64_t addr, std::uint16_t size) { return make_instruction(mitem_t::STORE, addr, size); }

// A load to another line: it opens the store-replacement scenarios and holds
// the forwarding scenarios back.
basic_instruction_t blocker() { return load(0x1080, 8); }
constexpr Piece blocker_read{0x1080, 8};

class ROATest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A capacity of 1000 is far above the ten instructions any test queues, so refills are
        // never stopped by a full buffer.
        sim::test::open_roa_input(input_, buffer_, 1000);

        // Pieces are cut at these 64-byte boundaries: a 64-byte load at 0xA0 covers 0xA0 to 0xDF
        // and splits at 0xC0 into 32 + 32 bytes.
        config_.add_value(64, "line-size", "DL1Cache");
        config_.add_value(0, "assoc", "DL1Cache");
        config_.add_value(0, "size", "DL1Cache");
        // With one issue per cycle, three fillers then a load means its READ appears after the
        // fourth cycle.
        config_.add_value(1, "issue_rate", "MemCPU");
        config_.add_value(1, "commit_rate", "MemCPU");
        config_.add_value(10, "rob_size", "MemCPU");
        config_.add_value(10, "out_buff_size", "MemCPU");
        config_.add_value(64, "request-size", "MemCPU");
        config_.add_value(1, "num-ports", "MemCPU");
        config_.add_value(1, "merge_memory_operations", "MemCPU");
        config_.add_value(0, "send_stores_when_ready", "MemCPU");
        config_.add_value(1, "retire_stores_on_submission", "MemCPU");
        config_.add_value(0, "allow_non_cacheable", "MemCPU");
        config_.add_value(0, "generate_reuse_trace", "MemCPU");
        config_.add_value("", "params", "MemCPU");
        // Added after the ROA values; it also sets the recorder so that no trace file is written.
        sim::test::add_common_config(config_);

        // config_ serves both as the whole configuration and as the source of the DL1Cache
        // section.
        sim::test::open_roa(config_, config_, sim_, roa_, buffer_);
    }

    void TearDown() override { sim::test::release_roa(sim_, input_, roa_, buffer_); }

    // Returns the ROA's delay, NEVER when it waits on a response or has nothing left to do.
    cycles_t advance_cycle() { return sim::test::advance_roa_cycle(*roa_, *sim_); }

    // The returned helper refers to the fixture's objects, so it is valid only between SetUp and
    // TearDown.
    sim::test::ROASteps steps() { return sim::test::ROASteps(*roa_, *sim_, *input_); }

    // Store at 0x80, two fillers, a younger load: a covered load is
    // forwarded and sends nothing; a larger one sends its READ behind the
    // store's WRITE.
    void forwarding(const basic_instruction_t& older_store, std::uint64_t store_bytes,
                    const basic_instruction_t& younger_load, bool forwarded)
    {
        // Collects the store's WRITE; nothing checks it after the opening.
        std::vector<Request> taken;
        ASSERT_NO_FATAL_FAILURE(steps().forwarding_opening(blocker(), blocker_read, filler(), older_store,
                                                           {0x80, store_bytes}, younger_load, taken));
        // A load covered by the store gets its data from it, so no request follows the WRITE.
        if (forwarded) {
            ASSERT_FALSE(roa_->has_mem_request());
            return;
        }
        ASSERT_TRUE(roa_->has_mem_request());
        const Request load_req = roa_->get_mem_request();
        // The READ checked is fixed at 0x80 and 8 bytes, the only non-forwarded load used here.
        ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x80, 8));
    }

    sim::engine::Config config_;
    // The four pointers stay null until SetUp and are reset to null by TearDown.
    sim::engine::Simulator* sim_ = nullptr;
    ROAInput* input_ = nullptr;
    sim::cpu::timing_models::ROA* roa_ = nullptr;
    sim::cpu::timing_models::ROA::mem_buffer_t* buffer_ = nullptr;
};

TEST_F(ROATest, ROALoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(steps().load_insertion(filler(), load(0x80, 8), {{0x80, 8}}));
}

TEST_F(ROATest, ROAUnalignedLoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(steps().load_insertion(filler(), load(0xA0, 64), {{0xA0, 32}, {0xC0, 32}}));
}

TEST_F(ROATest, ROAMultiLineLoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(steps().load_insertion(filler(), load(0x80, 128), {{0x80, 64}, {0xC0, 64}}));
}

TEST_F(ROATest, ROAStoreInsertion)
{
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(steps().store_insertion(filler(), store(0x90, 4), {{0x90, 4}}, taken));
}

TEST_F(ROATest, ROAUnalignedStoreInsertion)
{
    std::vector<Request> taken;
    // 0x90 to 0xCF crosses 0xC0: 0xC0 - 0x90 = 48 bytes in the first line, 16 in the next.
    ASSERT_NO_FATAL_FAILURE(steps().store_insertion(filler(), store(0x90, 64), {{0x90, 48}, {0xC0, 16}}, taken));
}

TEST_F(ROATest, ROAMultipleLineStoreInsertion)
{
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(steps().store_insertion(filler(), store(0x40, 128), {{0x40, 64}, {0x80, 64}}, taken));
}

TEST_F(ROATest, ROALoadAliasingSameAddress)
{
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(
        steps().load_aliasing_same_address(filler(), load(0x80, 8), load(0x80, 4), {0x80, 8}, taken));
}

TEST_F(ROATest, ROALoadAliasingContains)
{
    // 0x84 to 0x87 lies inside 0x80 to 0x87, so the second load is merged and sends nothing.
    ASSERT_NO_FATAL_FAILURE(
        steps().load_aliasing(filler(), load(0x80, 8), {0x80, 8}, load(0x84, 4), {0x84, 4}, true));
}

TEST_F(ROATest, ROALoadAliasingLarger)
{
    // The second load needs bytes 0x84 to 0x87 that the first never reads, so it sends its own
    // READ.
    ASSERT_NO_FATAL_FAILURE(
        steps().load_aliasing(filler(), load(0x80, 4), {0x80, 4}, load(0x80, 8), {0x80, 8}, false));
}

TEST_F(ROATest, ROAStoreAliasingSmaller)
{
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(
        steps().store_aliasing_smaller(filler(), store(0x80, 8), {0x80, 8}, store(0x80, 4), {0x80, 4}, taken));
}

TEST_F(ROATest, ROAStoreAliasingSameSize)
{
    // The same store twice: the second replaces the first, so only one 8-byte WRITE leaves.
    const basic_instruction_t the_store = store(0x80, 8);
    std::vector<Request> taken;
    ASSERT_NO_FATAL_FAILURE(steps().store_replacement(filler(), blocker(), blocker_read, the_store, the_store,
                                                      {0x80, 8}, false, taken));
}

TEST_F(ROATest, ROAStoreAliasingLarger)
{
    std::vector<Request> taken;
    // The wider store replaces the narrower one and the WRITE carries its 16 bytes.
    ASSERT_NO_FATAL_FAILURE(steps().store_replacement(filler(), blocker(), blocker_read, store(0x80, 8),
                                                      store(0x80, 16), {0x80, 16}, true, taken));
}

TEST_F(ROATest, ROAStoreLoadStoreAliasing)
{
    const basic_instruction_t the_store = store(0x80, 4);
    // Two identical stores with an 8-byte load between them, which the 4-byte store cannot cover.
    steps().push_all(std::vector<basic_instruction_t>{filler(), filler(), filler(), the_store, filler(), filler(),
                                                      filler(), load(0x80, 8), filler(), the_store});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(4, false));
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(4, true));
    const Request ma1 = roa_->get_mem_request();
    // The older store's WRITE is taken ahead of the load's READ.
    ASSERT_NO_FATAL_FAILURE(check_write(ma1, 0x80, 4));
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma2 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(ma2, 0x80, 8));
    // The acknowledgement lets the load complete so commit can reach the second store.
    roa_->ack_mem_response(Ack(ma2));
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_one(1));
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(1, false));
    const cycles_t warp = advance_cycle();
    // NEVER here marks the second store's commit, after which its own WRITE is waiting.
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma3 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma3, 0x80, 4));
}

TEST_F(ROATest, ROAStoreLoadForwardingSmaller)
{
    ASSERT_NO_FATAL_FAILURE(forwarding(store(0x80, 8), 8, load(0x80, 4), true));
}

TEST_F(ROATest, ROAStoreLoadForwardingSameSize)
{
    ASSERT_NO_FATAL_FAILURE(forwarding(store(0x80, 8), 8, load(0x80, 8), true));
}

TEST_F(ROATest, ROAStoreLoadForwardingContains)
{
    ASSERT_NO_FATAL_FAILURE(forwarding(store(0x80, 8), 8, load(0x84, 4), true));
}

TEST_F(ROATest, ROAStoreLoadForwardingLarger)
{
    ASSERT_NO_FATAL_FAILURE(forwarding(store(0x80, 4), 4, load(0x80, 8), false));
}

TEST_F(ROATest, ROAStoreLoadOOO)
{
    // The load at 0x90 does not overlap the store's bytes 0x80 to 0x87.
    ASSERT_NO_FATAL_FAILURE(steps().blocked_opening(
        blocker(), blocker_read, {filler(), filler(), filler(), store(0x80, 8), filler(), load(0x90, 8)}, 6));
    cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    // The load's READ appears while the older store is still uncommitted, so it leaves out of
    // order.
    ASSERT_TRUE(roa_->has_mem_request());
    const Request load_req = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x90, 8));
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(3, false));
    ASSERT_NO_FATAL_FAILURE(steps().advance_expecting_request(2, true));
    warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma, 0x80, 8));
}

}  // namespace
