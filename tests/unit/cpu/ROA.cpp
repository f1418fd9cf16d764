#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

namespace {

using sim::cpu::basic_instruction_t;
using sim::engine::cycles_t;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::Request;
using sim::trace::mitem_t;

// One request piece: its address and byte count.
struct Piece {
    std::uint64_t tag;
    std::uint64_t bytes;
};

basic_instruction_t make_instruction(mitem_t::op_t kind, std::uint64_t addr, std::uint16_t size)
{
    mitem_t item;
    item.addr_ = addr;
    item.op_ = kind;
    item.size_ = size;
    item.latency_ = 1;
    return basic_instruction_t(item);
}

basic_instruction_t filler() { return make_instruction(mitem_t::NOMEM, 0x0, 0); }
basic_instruction_t load(std::uint64_t addr, std::uint16_t size) { return make_instruction(mitem_t::LOAD, addr, size); }
basic_instruction_t store(std::uint64_t addr, std::uint16_t size) { return make_instruction(mitem_t::STORE, addr, size); }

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

class ROATest : public ::testing::Test {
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
        config_.add_value(0, "send_stores_when_ready", "MemCPU");
        config_.add_value(1, "retire_stores_on_submission", "MemCPU");
        config_.add_value(0, "allow_non_cacheable", "MemCPU");
        config_.add_value(0, "generate_reuse_trace", "MemCPU");
        config_.add_value("", "params", "MemCPU");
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

    void push_all(const std::vector<basic_instruction_t>& instructions)
    {
        for (const basic_instruction_t& instruction : instructions) {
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

    // Three fillers, then a load: its pieces leave as READs in the cycle it
    // enters.
    void load_insertion(const basic_instruction_t& access, const std::vector<Piece>& pieces)
    {
        push_all({filler(), filler(), filler(), access});
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
        for (const Piece& piece : pieces) {
            ASSERT_TRUE(roa_->has_mem_request());
            const Request ma = roa_->get_mem_request();
            ASSERT_NO_FATAL_FAILURE(check_read(ma, piece.tag, piece.bytes));
            roa_->ack_mem_response(Ack(ma));
        }
    }

    // Three fillers, then a store: its pieces leave as WRITEs when it commits.
    void store_insertion(const basic_instruction_t& access, const std::vector<Piece>& pieces)
    {
        push_all({filler(), filler(), filler(), access});
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(4));
        ASSERT_FALSE(roa_->has_mem_request());
        const cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        for (const Piece& piece : pieces) {
            ASSERT_TRUE(roa_->has_mem_request());
            const Request ma = roa_->get_mem_request();
            ASSERT_NO_FATAL_FAILURE(check_write(ma, piece.tag, piece.bytes));
        }
    }

    // Filler x3, first load, filler, second load; the second is merged into
    // the first when it lies inside it, else it sends its own READ.
    void load_aliasing(const basic_instruction_t& first, Piece first_piece, const basic_instruction_t& second,
                       Piece second_piece, bool merged)
    {
        push_all({filler(), filler(), filler(), first, filler(), second});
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
    void store_replacement(const basic_instruction_t& first, const basic_instruction_t& second, Piece the_write,
                           bool ask_twice)
    {
        push_all({load(0x1080, 8), filler(), filler(), first, filler(), second});
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(5, true));
        cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        ASSERT_TRUE(roa_->has_mem_request());
        if (ask_twice) {
            ASSERT_TRUE(roa_->has_mem_request());
        }
        const Request load_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x1080, 8));
        roa_->ack_mem_response(Ack(load_req));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_one(5));
        warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        ASSERT_TRUE(roa_->has_mem_request());
        const Request store_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_write(store_req, the_write.tag, the_write.bytes));
        ASSERT_FALSE(roa_->has_mem_request());
    }

    // The opening of the forwarding scenarios: a blocking load, then the
    // rest; after the last instruction entered, the blocking load's READ is
    // taken and acknowledged.
    void blocked_opening(const std::vector<basic_instruction_t>& rest, unsigned cycles_before_never)
    {
        std::vector<basic_instruction_t> all = {load(0x1080, 8)};
        all.insert(all.end(), rest.begin(), rest.end());
        push_all(all);
        ASSERT_FALSE(roa_->has_mem_request());
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(cycles_before_never, true));
        const cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        ASSERT_TRUE(roa_->has_mem_request());
        const Request hold_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(hold_req, 0x1080, 8));
        roa_->ack_mem_response(Ack(hold_req));
    }

    // Store at 0x80, two fillers, a younger load: a covered load is
    // forwarded and sends nothing; a larger one sends its READ behind the
    // store's WRITE.
    void forwarding(const basic_instruction_t& older_store, std::uint64_t store_bytes,
                    const basic_instruction_t& younger_load, bool forwarded)
    {
        ASSERT_NO_FATAL_FAILURE(blocked_opening(
            {filler(), filler(), filler(), older_store, filler(), filler(), younger_load}, 7));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, false));
        ASSERT_NO_FATAL_FAILURE(advance_expecting_request(3, true));
        const cycles_t warp = advance_cycle();
        ASSERT_EQ(warp, sim::engine::NEVER);
        ASSERT_TRUE(roa_->has_mem_request());
        const Request ma = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_write(ma, 0x80, store_bytes));
        if (forwarded) {
            ASSERT_FALSE(roa_->has_mem_request());
            return;
        }
        ASSERT_TRUE(roa_->has_mem_request());
        const Request load_req = roa_->get_mem_request();
        ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x80, 8));
    }

    sim::engine::Config config_;
    sim::engine::Simulator* sim_ = nullptr;
    ROAInput* input_ = nullptr;
    sim::cpu::timing_models::ROA* roa_ = nullptr;
    sim::cpu::timing_models::ROA::mem_buffer_t* buffer_ = nullptr;
};

TEST_F(ROATest, ROALoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(load_insertion(load(0x80, 8), {{0x80, 8}}));
}

TEST_F(ROATest, ROAUnalignedLoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(load_insertion(load(0xA0, 64), {{0xA0, 32}, {0xC0, 32}}));
}

TEST_F(ROATest, ROAMultiLineLoadInsertion)
{
    ASSERT_NO_FATAL_FAILURE(load_insertion(load(0x80, 128), {{0x80, 64}, {0xC0, 64}}));
}

TEST_F(ROATest, ROAStoreInsertion)
{
    ASSERT_NO_FATAL_FAILURE(store_insertion(store(0x90, 4), {{0x90, 4}}));
}

TEST_F(ROATest, ROAUnalignedStoreInsertion)
{
    ASSERT_NO_FATAL_FAILURE(store_insertion(store(0x90, 64), {{0x90, 48}, {0xC0, 16}}));
}

TEST_F(ROATest, ROAMultipleLineStoreInsertion)
{
    ASSERT_NO_FATAL_FAILURE(store_insertion(store(0x40, 128), {{0x40, 64}, {0x80, 64}}));
}

TEST_F(ROATest, ROALoadAliasingSameAddress)
{
    // No request appears while the fillers enter.
    push_all({filler(), filler(), filler(), load(0x80, 8), filler(), load(0x80, 4)});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(3, false));
    cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(ma, 0x80, 8));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, false));
    warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_FALSE(roa_->has_mem_request());
}

TEST_F(ROATest, ROALoadAliasingContains)
{
    ASSERT_NO_FATAL_FAILURE(load_aliasing(load(0x80, 8), {0x80, 8}, load(0x84, 4), {0x84, 4}, true));
}

TEST_F(ROATest, ROALoadAliasingLarger)
{
    ASSERT_NO_FATAL_FAILURE(load_aliasing(load(0x80, 4), {0x80, 4}, load(0x80, 8), {0x80, 8}, false));
}

TEST_F(ROATest, ROAStoreAliasingSmaller)
{
    push_all({filler(), filler(), filler(), store(0x80, 8), filler(), store(0x80, 4)});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, false));
    cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma1 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma1, 0x80, 8));
    warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma2 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma2, 0x80, 4));
}

TEST_F(ROATest, ROAStoreAliasingSameSize)
{
    const basic_instruction_t the_store = store(0x80, 8);
    ASSERT_NO_FATAL_FAILURE(store_replacement(the_store, the_store, {0x80, 8}, false));
}

TEST_F(ROATest, ROAStoreAliasingLarger)
{
    ASSERT_NO_FATAL_FAILURE(store_replacement(store(0x80, 8), store(0x80, 16), {0x80, 16}, true));
}

TEST_F(ROATest, ROAStoreLoadStoreAliasing)
{
    const basic_instruction_t the_store = store(0x80, 4);
    push_all({filler(), filler(), filler(), the_store, filler(), filler(), filler(), load(0x80, 8), filler(),
              the_store});
    ASSERT_FALSE(roa_->has_mem_request());
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, false));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(4, true));
    const Request ma1 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma1, 0x80, 4));
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma2 = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(ma2, 0x80, 8));
    roa_->ack_mem_response(Ack(ma2));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_one(1));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(1, false));
    const cycles_t warp = advance_cycle();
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
    ASSERT_NO_FATAL_FAILURE(blocked_opening({filler(), filler(), filler(), store(0x80, 8), filler(), load(0x90, 8)}, 6));
    cycles_t warp = advance_cycle();
    ASSERT_EQ(warp, 1u);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request load_req = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_read(load_req, 0x90, 8));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(3, false));
    ASSERT_NO_FATAL_FAILURE(advance_expecting_request(2, true));
    warp = advance_cycle();
    ASSERT_EQ(warp, sim::engine::NEVER);
    ASSERT_TRUE(roa_->has_mem_request());
    const Request ma = roa_->get_mem_request();
    ASSERT_NO_FATAL_FAILURE(check_write(ma, 0x80, 8));
}

}  // namespace
