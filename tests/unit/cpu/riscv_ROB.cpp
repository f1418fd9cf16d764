/*
 * Unit tests for the RISC-V reorder buffer, using vector instructions built from trace records
 * with explicit register lists and element widths. The fixture builds a simulator, output buffer,
 * statistics bundle and riscv_ROB through open_rob, with itself as the statistics owner, and
 * releases them in TearDown. Loads put one request per 64-byte line into the output buffer at
 * insertion, while stores put none. The retire test serves each entry before retiring it and
 * checks that one slot frees per retire.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/instructions/riscv_instruction.h"
#include "core/modules/cpu/models/OutputBuffer.h"
#include "core/modules/cpu/models/ROAStats.h"
#include "core/modules/cpu/models/ROB_entry_t.h"
#include "core/modules/cpu/models/riscv_ROB.h"
#include "core/trace/lmt_trace.h"
#include "cpu/ROBPlumbing.h"

using sim::cpu::riscv_instruction_t;
using sim::cpu::timing_models::OutputBuffer;
using sim::cpu::timing_models::riscv_ROB;
using sim::cpu::timing_models::ROAStats;
using sim::cpu::timing_models::rob_entry_t;

class RISCVROBTest : public ::testing::Test {
public:
    // The owner of the statistics bundle.
    std::string get_name() const { return "Test"; }
    std::uint32_t get_id() const { return 0; }

protected:
    void SetUp() override
    {
        config_.add_value(64, "line-size", "DL1Cache");
        config_.add_value(0, "assoc", "DL1Cache");
        config_.add_value(0, "size", "DL1Cache");
        config_.add_value(1, "issue_rate", "MemCPU");
        config_.add_value(1, "commit_rate", "MemCPU");
        config_.add_value(10, "rob_size", "MemCPU");
        config_.add_value(10, "out_buff_size", "MemCPU");
        config_.add_value(64, "request-size", "MemCPU");
        config_.add_value(64, "available_regs", "MemCPU");
        config_.add_value(1, "num-ports", "MemCPU");
        config_.add_value("RISCV", "fetail_mode", "MemCPU");
        // The trace path points to /dev/null.
        config_.add_value("/dev/null", "lmt_trace", "MemCPU");
        config_.add_value(1, "merge_memory_operations", "MemCPU");
        config_.add_value(0, "send_stores_when_ready", "MemCPU");
        config_.add_value(1, "retire_stores_on_submission", "MemCPU");
        config_.add_value(0, "allow_non_cacheable", "MemCPU");
        config_.add_value(0, "generate_reuse_trace", "MemCPU");
        config_.add_value("", "params", "MemCPU");
        config_.add_value(0, "strided_merge_limit", "MemCPU");
        config_.add_value(0, "flush_final_trace", "MemCPU");
        sim::test::add_common_config(config_);

        sim::test::open_rob(config_, *this, sim_, out_, stats_, rob_);
    }

    void TearDown() override { sim::test::release_rob(rob_, stats_, out_, sim_); }

    // A vector instruction made from a Lumetra record without element
    // addresses, latency 1.
    static riscv_instruction_t instruction(const std::string& mnemonic, unsigned long pc,
                                           unsigned long address, std::vector<unsigned short> src,
                                           std::vector<unsigned short> dst, unsigned int granted_vl,
                                           unsigned int element_width)
    {
        // The record id is 0 and latency is 1. The registers move into the record, and the
        // element-address set is empty.
        const sim::trace::lmt::instruction_t record(0, mnemonic, pc, address, std::set<unsigned long>{}, 1,
                                                    std::move(src), std::move(dst), granted_vl,
                                                    element_width);
        return riscv_instruction_t(record);
    }

    void drain_output() { sim::test::drain_output(*out_); }

    sim::engine::Config config_;
    sim::engine::Simulator* sim_ = nullptr;
    OutputBuffer* out_ = nullptr;
    ROAStats* stats_ = nullptr;
    riscv_ROB* rob_ = nullptr;
};

TEST_F(RISCVROBTest, ROBEmpty)
{
    ASSERT_TRUE(rob_->empty());
}

TEST_F(RISCVROBTest, ROBCapacity)
{
    // The capacity comes from rob_size, 10 here, rather than a literal.
    ASSERT_EQ(rob_->capacity(), config_.get_value<unsigned>("MemCPU", "rob_size"));
}

TEST_F(RISCVROBTest, ROBLoadInsertion)
{
    riscv_instruction_t load = instruction("vle", 296, 0x8000, {64}, {65}, 8, 8);
    ASSERT_NE(rob_->insert(load), nullptr);
    ASSERT_FALSE(rob_->empty());
    ASSERT_FALSE(out_->empty());
    // 8 × 8 = 64 bytes at the line-aligned 0x8000 make exactly one request.
    ASSERT_EQ(out_->size(), 1u);
    drain_output();
}

TEST_F(RISCVROBTest, ROBStoreInsertion)
{
    // The store tests move the clock once before inserting, which the load tests do not.
    sim_->advance_clock();
    riscv_instruction_t store = instruction("vse", 296, 0x8000, {64}, {}, 8, 8);
    ASSERT_NE(rob_->insert(store), nullptr);
    ASSERT_FALSE(rob_->empty());
    ASSERT_TRUE(out_->empty());
    drain_output();
}

TEST_F(RISCVROBTest, ROBMultiLineLoadInsertion)
{
    riscv_instruction_t load = instruction("vle", 296, 0x8000, {64}, {65}, 32, 8);
    ASSERT_NE(rob_->insert(load), nullptr);
    ASSERT_FALSE(rob_->empty());
    ASSERT_FALSE(out_->empty());
    // 32 × 8 = 256 bytes from 0x8000 cover four 64-byte lines, so four requests.
    ASSERT_EQ(out_->size(), 4u);
    drain_output();
}

TEST_F(RISCVROBTest, ROBMultiLineStoreInsertion)
{
    sim_->advance_clock();
    riscv_instruction_t store = instruction("vse", 296, 0x8000, {64}, {}, 32, 8);
    ASSERT_NE(rob_->insert(store), nullptr);
    ASSERT_FALSE(rob_->empty());
    ASSERT_TRUE(out_->empty());
    drain_output();
}

TEST_F(RISCVROBTest, ROBFreeEntries)
{
    riscv_instruction_t mul = instruction("vfmul", 296, 0, {64, 65}, {65}, 32, 8);
    riscv_instruction_t load_a = instruction("vle", 304, 0x8000, {66}, {64}, 32, 8);
    riscv_instruction_t load_b = instruction("vle", 312, 0x8100, {67}, {65}, 32, 8);
    for (int i = 0; i < 4; ++i) rob_->insert(mul);
    rob_->insert(load_a);
    // Four multiplies and one load take 5 of the 10 slots, whatever the load's size. The next five
    // fill it to 0.
    ASSERT_EQ(rob_->free_entries(), 5u);
    for (int i = 0; i < 4; ++i) rob_->insert(mul);
    rob_->insert(load_b);
    ASSERT_EQ(rob_->free_entries(), 0u);
    drain_output();
}

TEST_F(RISCVROBTest, ROBAck)
{
    riscv_instruction_t mul = instruction("vfmul", 296, 0, {64, 65}, {65}, 32, 8);
    riscv_instruction_t load_a = instruction("vle", 304, 0x8000, {66}, {64}, 32, 8);
    riscv_instruction_t load_b = instruction("vle", 312, 0x8100, {67}, {65}, 32, 8);
    rob_->insert(mul);
    rob_->insert(mul);
    rob_entry_t* acked = rob_->insert(load_a);
    for (int i = 0; i < 4; ++i) rob_->insert(mul);
    rob_->insert(load_b);
    // ack takes the entry returned when load_a was inserted, third in the buffer.
    rob_->ack(*acked);
    drain_output();
}

TEST_F(RISCVROBTest, ROBRetire1)
{
    riscv_instruction_t mul = instruction("vfmul", 296, 0, {64}, {65}, 32, 8);
    riscv_instruction_t load = instruction("vle", 304, 0x8000, {66}, {67}, 32, 8);
    riscv_instruction_t store = instruction("vse", 312, 0x8100, {68}, {69}, 32, 8);
    std::vector<rob_entry_t*> entries;
    entries.push_back(rob_->insert(mul));
    entries.push_back(rob_->insert(mul));
    entries.push_back(rob_->insert(store));
    for (int i = 0; i < 6; ++i) entries.push_back(rob_->insert(mul));
    entries.push_back(rob_->insert(load));
    ASSERT_EQ(rob_->free_entries(), 0u);
    unsigned freed = 0;
    // Entries are served and retired in insertion order, store and load included, so each
    // retire(1) frees exactly one slot, ending at 10.
    for (rob_entry_t* entry : entries) {
        rob_->serve_instruction(entry);
        rob_->retire(1);
        ASSERT_EQ(rob_->free_entries(), ++freed);
    }
    drain_output();
}
