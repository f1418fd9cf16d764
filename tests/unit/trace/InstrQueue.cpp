/*
 * Checks how the memory item queue turns trace instructions into items. The fixture builds load
 * and store instructions, and push_block wraps each instruction of a basic block in an mitem_t at
 * address 0 and pushes it. The scenarios read the items back with front and pop. The items are
 * expected to keep block order, carry LOAD or STORE by opcode, and take their size from the
 * instruction.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/trace/mem/types.h"

namespace {

using sim::trace::bbl_t;
using sim::trace::minst_t;
using sim::trace::mitem_t;

class InstrQueueTest : public ::testing::Test {
protected:
    sim::trace::mem::mitem_queue_t* instr_queue_ = nullptr;
    std::uint8_t first_reg_ = 0;
    std::uint8_t second_reg_ = 0;

    void SetUp() override
    {
        first_reg_ = 75;
        second_reg_ = 76;
        instr_queue_ = new sim::trace::mem::mitem_queue_t();
    }

    void TearDown() override { delete instr_queue_; }

    // Builds a load that reads second_reg_ and first_reg_ and writes first_reg_. Load and store
    // sizes are both set to size, so the scenarios cannot tell which field an item's size comes
    // from.
    minst_t load(std::uint8_t size) const
    {
        minst_t inst;
        inst.op_ = sim::trace::LD;
        inst.encoding_ = 0;
        inst.reserved_byte_ = 0;
        inst.reserved_word_ = 0;
        inst.flags_ = 1;
        inst.load_size_ = size;
        inst.store_size_ = size;
        inst.src_regs_[0] = second_reg_;
        inst.src_regs_[1] = first_reg_;
        inst.src_regs_[2] = first_reg_;
        inst.dst_reg_ = first_reg_;
        return inst;
    }

    // Same layout as load, but with the ST opcode, a different flags_ value and the two registers
    // in swapped roles.
    minst_t store(std::uint8_t size) const
    {
        minst_t inst;
        inst.op_ = sim::trace::ST;
        inst.encoding_ = 0;
        inst.reserved_byte_ = 0;
        inst.reserved_word_ = 0;
        inst.flags_ = 4;
        inst.load_size_ = size;
        inst.store_size_ = size;
        inst.src_regs_[0] = first_reg_;
        inst.src_regs_[1] = first_reg_;
        inst.src_regs_[2] = first_reg_;
        inst.dst_reg_ = second_reg_;
        return inst;
    }

    // Pushes the item of every static instruction of the block, at address 0.
    void push_block(const bbl_t& block)
    {
        for (const minst_t& inst : block.insts_) {
            instr_queue_->push(mitem_t(inst, 0));
        }
    }
};

TEST_F(InstrQueueTest, QueueSingleLoad)
{
    const std::uint16_t size = 128;
    bbl_t block;
    block.reserved_ = 0;
    // The helpers take the size as one byte, so 128 is the largest power of two they can carry.
    block.insts_.push_back(load(128));
    push_block(block);

    const mitem_t mem = instr_queue_->front();
    ASSERT_TRUE(mem.op_ == sim::trace::mitem_t::op_t::LOAD);
    ASSERT_TRUE(mem.size_ == size);
    instr_queue_->pop();
    ASSERT_TRUE(instr_queue_->empty());
}

TEST_F(InstrQueueTest, QueueSingleStore)
{
    const std::uint16_t size = 128;
    bbl_t block;
    block.reserved_ = 0;
    block.insts_.push_back(store(128));
    push_block(block);

    const mitem_t mem = instr_queue_->front();
    ASSERT_TRUE(mem.op_ == sim::trace::mitem_t::op_t::STORE);
    ASSERT_TRUE(mem.size_ == size);
    instr_queue_->pop();
    ASSERT_TRUE(instr_queue_->empty());
}

TEST_F(InstrQueueTest, QueueNoMem)
{
    bbl_t block;
    block.reserved_ = 0;
    minst_t inst;
    inst.op_ = sim::trace::IALU;
    inst.encoding_ = 0;
    inst.reserved_byte_ = 0;
    inst.reserved_word_ = 0;
    inst.flags_ = 0;
    inst.load_size_ = 0;
    inst.store_size_ = 0;
    inst.src_regs_[0] = first_reg_;
    inst.src_regs_[1] = first_reg_;
    inst.src_regs_[2] = first_reg_;
    inst.dst_reg_ = first_reg_;
    block.insts_.push_back(inst);
    // An integer ALU instruction with no memory sizes still becomes a queued item.
    push_block(block);

    // The item stays queued until TearDown.
    ASSERT_FALSE(instr_queue_->empty());
}

TEST_F(InstrQueueTest, QueueMultipleMems)
{
    struct expected_t {
        bool is_load;
        std::uint16_t size;
    };
    // Six items in block order; the queue must return them in that order, e.g. a load of 4 first
    // and then a store of 2.
    const expected_t expected[] = {
        {true, 4}, {false, 2}, {true, 8}, {false, 16}, {false, 16}, {true, 4},
    };
    bbl_t block;
    block.reserved_ = 0;
    for (const expected_t& e : expected) {
        block.insts_.push_back(e.is_load ? load(e.size) : store(e.size));
    }
    push_block(block);

    for (const expected_t& e : expected) {
        const mitem_t mem = instr_queue_->front();
        if (e.is_load) {
            ASSERT_TRUE(mem.op_ == sim::trace::mitem_t::op_t::LOAD);
        } else {
            ASSERT_TRUE(mem.op_ == sim::trace::mitem_t::op_t::STORE);
        }
        ASSERT_EQ(mem.size_, e.size);
        // This is checked before each pop: the queue holds one item per expected entry and is
        // empty only after the last pop.
        ASSERT_FALSE(instr_queue_->empty());
        instr_queue_->pop();
    }
    ASSERT_TRUE(instr_queue_->empty());
}

}  // namespace
