/*
 * Unit tests for the output buffer, the load queue and the simple reorder buffer. The output
 * buffer and load-queue tests build those objects directly and check what they hand back. The
 * ROBTest fixture builds a simulator, output buffer, statistics bundle and simple_ROB through
 * open_rob, passing itself as the statistics owner, and releases them in TearDown. Its tests
 * insert instructions made from memory-trace items, then check the free-entry count and whether a
 * request reached the output buffer. They drain that buffer before teardown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/engine/types.h"
#include "core/instructions/basic_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/modules/cpu/models/LDQueue.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROAStats.h"
#include "core/modules/cpu/models/ROB_entry_t.h"
#include "core/modules/cpu/models/simple_ROB.h"
#include "core/trace/mem/types.h"
#include "cpu/ROBPlumbing.h"

using sim::cpu::basic_instruction_t;
using sim::cpu::timing_models::LDQueue;
using sim::cpu::timing_models::OutputBuffer;
using sim::cpu::timing_models::ROAStats;
using sim::cpu::timing_models::ROB;
using sim::cpu::timing_models::rob_entry_t;
using sim::cpu::timing_models::simple_ROB;
using sim::logic::coherence::single::Request;
using sim::trace::mitem_t;

TEST(OutputBufferTest, OutputBufferPushPop)
{
    OutputBuffer out;
    // The arguments read back below as tag 0x80, size 128 and data size 0x90, so the constructor
    // takes them in that order after the op.
    Request request(Request::op_t::READ, 0x80, 128, 0x90);
    request.data = 0xA0;

    out.push(request);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_FALSE(out.empty());
    // front hands back a reference to the stored request, so each field checked here must match
    // what was pushed.
    Request& ref = out.front();
    ASSERT_EQ(ref.get_tag(), 0x80u);
    ASSERT_EQ(ref.get_size(), 128u);
    ASSERT_EQ(ref.get_data_size(), 0x90u);
    ASSERT_EQ(ref.get_data(), 0xA0u);
    ASSERT_EQ(ref.get_op(), Request::op_t::READ);
    out.pop();
    ASSERT_EQ(out.size(), 0u);
    ASSERT_TRUE(out.empty());
}

TEST(LDQueueTest, LDQueueInsertRetrieve)
{
    LDQueue queue;
    rob_entry_t entry(1, nullptr, sim::engine::NEVER);

    // The lookup needs both address and size: 0x100/4 matches nothing. A successful retrieve
    // removes the entry, so the same retrieve again yields nullptr.
    ASSERT_TRUE(queue.insert(0x80, 8, &entry));
    ASSERT_EQ(queue.retrieve(0x100, 4), nullptr);
    rob_entry_t* found = queue.retrieve(0x80, 8);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->ins_id_, entry.ins_id_);
    ASSERT_EQ(queue.retrieve(0x80, 8), nullptr);
}

TEST(LDQueueTest, LDQueueMultipleInsertRetrieve)
{
    LDQueue queue;
    rob_entry_t entry_1(1, nullptr, sim::engine::NEVER);
    rob_entry_t entry_2(2, nullptr, sim::engine::NEVER);
    rob_entry_t entry_3(3, nullptr, sim::engine::NEVER);

    ASSERT_TRUE(queue.insert(0x80, 8, &entry_1));
    ASSERT_TRUE(queue.insert(0x100, 8, &entry_2));
    // Same address as entry_1 but size 16. The checks below show 0x80/16 and 0x80/8 are separate
    // keys, each returning its own entry exactly once.
    ASSERT_TRUE(queue.insert(0x80, 16, &entry_3));
    // No entry has address 0x100 with size 4; the one at 0x100 has size 8.
    ASSERT_EQ(queue.retrieve(0x100, 4), nullptr);

    rob_entry_t* found = queue.retrieve(0x80, 16);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->ins_id_, entry_3.ins_id_);
    found = queue.retrieve(0x100, 8);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->ins_id_, entry_2.ins_id_);
    found = queue.retrieve(0x80, 8);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->ins_id_, entry_1.ins_id_);
    ASSERT_EQ(queue.retrieve(0x80, 16), nullptr);
}

class ROBTest : public ::testing::Test {
public:
    // The owner of the statistics bundle.
    std::string get_name() const { return "Test"; }
    // Cpu id 0, matching the id open_rob passes to the reorder buffer.
    std::uint32_t get_id() const { return 0; }

protected:
    void SetUp() override
    {
        config_.add_value(64, "line-size", "DL1Cache");
        config_.add_value(0, "assoc", "DL1Cache");
        config_.add_value(0, "size", "DL1Cache");
        config_.add_value(1, "issue_rate", "MemCPU");
        config_.add_value(1, "commit_rate", "MemCPU");
        // Gives the capacity of 10 that ROBCapacity checks and that the free-entry counts below
        // start from.
        config_.add_value(10, "rob_size", "MemCPU");
        config_.add_value(10, "out_buff_size", "MemCPU");
        config_.add_value(64, "request-size", "MemCPU");
        config_.add_value(1, "num-ports", "MemCPU");
        config_.add_value(1, "merge_memory_operations", "MemCPU");
        config_.add_value(1, "retire_stores_on_submission", "MemCPU");
        config_.add_value(0, "send_stores_when_ready", "MemCPU");
        config_.add_value(0, "allow_non_cacheable", "MemCPU");
        config_.add_value(0, "generate_reuse_trace", "MemCPU");
        config_.add_value("", "params", "MemCPU");
        sim::test::add_common_config(config_);

        // The fixture itself is the owner, so the statistics bundle takes its name and id from
        // get_name and get_id.
        sim::test::open_rob(config_, *this, sim_, out_, stats_, rob_);
    }

    void TearDown() override { sim::test::release_rob(rob_, stats_, out_, sim_); }

    // An instruction built from a memory-trace item of the given kind.
    static basic_instruction_t instruction(mitem_t::op_t op, std::uint64_t addr = 0,
                                           std::uint16_t size = 0)
    {
        mitem_t item;
        item.op_ = op;
        item.addr_ = addr;
        item.size_ = size;
        // Each instruction gets latency 1.
        item.latency_ = 1;
        return basic_instruction_t(item);
    }

    void drain_output() { sim::test::drain_output(*out_); }

    sim::engine::Config config_;
    sim::engine::Simulator* sim_ = nullptr;
    OutputBuffer* out_ = nullptr;
    ROAStats* stats_ = nullptr;
    simple_ROB* rob_ = nullptr;
};

TEST_F(ROBTest, ROBEmpty)
{
    ASSERT_TRUE(rob_->empty());
}

TEST_F(ROBTest, ROBCapacity)
{
    ASSERT_TRUE(rob_->capacity() == 10);
}

TEST_F(ROBTest, ROBLoadInsertion)
{
    basic_instruction_t load_80 = instruction(mitem_t::LOAD, 0x80, 8);
    ASSERT_NE(rob_->insert(load_80), nullptr);
    ASSERT_FALSE(rob_->empty());
    // A load places a request in the output buffer as soon as it is inserted.
    ASSERT_FALSE(out_->empty());
    drain_output();
}

TEST_F(ROBTest, ROBStoreInsertion)
{
    basic_instruction_t store_80 = instruction(mitem_t::STORE, 0x80, 8);
    ASSERT_NE(rob_->insert(store_80), nullptr);
    ASSERT_FALSE(rob_->empty());
    // A store leaves the output buffer empty at insertion, unlike a load.
    ASSERT_TRUE(out_->empty());
    drain_output();
}

TEST_F(ROBTest, ROBFreeEntries)
{
    basic_instruction_t non_memory = instruction(mitem_t::NOMEM);
    basic_instruction_t load_80 = instruction(mitem_t::LOAD, 0x80, 8);
    basic_instruction_t load_90 = instruction(mitem_t::LOAD, 0x90, 8);
    for (int i = 0; i < 4; ++i) rob_->insert(non_memory);
    rob_->insert(load_80);
    // Four non-memory entries plus one load use 5 of the 10 slots. The next five fill it to 0.
    ASSERT_EQ(rob_->free_entries(), 5u);
    for (int i = 0; i < 4; ++i) rob_->insert(non_memory);
    rob_->insert(load_90);
    ASSERT_EQ(rob_->free_entries(), 0u);
    drain_output();
}

TEST_F(ROBTest, ROBAck)
{
    basic_instruction_t non_memory = instruction(mitem_t::NOMEM);
    basic_instruction_t load_80 = instruction(mitem_t::LOAD, 0x80, 8);
    basic_instruction_t load_90 = instruction(mitem_t::LOAD, 0x90, 8);
    rob_->insert(non_memory);
    rob_->insert(non_memory);
    ROB::elem_t* load = rob_->insert(load_80);
    for (int i = 0; i < 4; ++i) rob_->insert(non_memory);
    rob_->insert(load_90);
    // ack takes the entry pointer that insert returned for the load at 0x80.
    rob_->ack(*load);
    drain_output();
}

TEST_F(ROBTest, ROBRetire1)
{
    basic_instruction_t non_memory = instruction(mitem_t::NOMEM);
    basic_instruction_t store_80 = instruction(mitem_t::STORE, 0x80, 8);
    basic_instruction_t store_90 = instruction(mitem_t::STORE, 0x90, 8);
    rob_->insert(non_memory);
    rob_->insert(non_memory);
    rob_->insert(store_80);
    for (int i = 0; i < 6; ++i) rob_->insert(non_memory);
    rob_->insert(store_90);
    ASSERT_EQ(rob_->free_entries(), 0u);
    // Ten entries with no loads: each retire frees as many as asked, 5, then 4 to reach 9, then 1
    // to reach 10.
    rob_->retire(5);
    ASSERT_EQ(rob_->free_entries(), 5u);
    rob_->retire(4);
    ASSERT_EQ(rob_->free_entries(), 9u);
    rob_->retire(1);
    ASSERT_EQ(rob_->free_entries(), 10u);
    ASSERT_TRUE(rob_->empty());
    drain_output();
}

TEST_F(ROBTest, ROBRetire2)
{
    basic_instruction_t non_memory = instruction(mitem_t::NOMEM);
    basic_instruction_t load_80 = instruction(mitem_t::LOAD, 0x80, 8);
    basic_instruction_t store_90 = instruction(mitem_t::STORE, 0x90, 8);
    for (int i = 0; i < 3; ++i) rob_->insert(non_memory);
    ROB::elem_t* load = rob_->insert(load_80);
    ASSERT_FALSE(rob_->empty());
    // Three fillers and a load use 4 slots, leaving 6.
    ASSERT_EQ(rob_->free_entries(), 6u);
    // Only the three fillers ahead of the unacknowledged load leave, so 6 becomes 9 and not 10.
    rob_->retire(5);
    ASSERT_EQ(rob_->free_entries(), 9u);
    rob_->insert(non_memory);
    rob_->insert(non_memory);
    rob_->insert(store_90);
    ASSERT_EQ(rob_->free_entries(), 6u);
    rob_->retire(5);
    // Nothing retires while the unacknowledged load is at the head, even with three entries behind
    // it.
    ASSERT_EQ(rob_->free_entries(), 6u);
    rob_->ack(*load);
    // Once acknowledged, the load and the three entries behind it all leave, 6 to 10. A further
    // retire on the empty buffer changes nothing.
    rob_->retire(5);
    ASSERT_EQ(rob_->free_entries(), 10u);
    rob_->retire(5);
    ASSERT_EQ(rob_->free_entries(), 10u);
    ASSERT_TRUE(rob_->empty());
    drain_output();
}
