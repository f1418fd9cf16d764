/*
 * Exercises how the RISC-V reorder buffer fills per-instruction lifecycle records and applies its
 * admission limits. record_lifecycle is called before build to turn recording on, and record(id)
 * returns an instruction's record for checking the cycles of each stage. Cases that vary the
 * configuration call TearDown, reset config_, set a CPU key and build again, so each case starts
 * from a fresh buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/instructions/complex_instruction.h"
#include "cpu/RiscvRig.h"
#include "support/LogCapture.h"

namespace sim::test {
namespace {

class RiscvROBLifecycleTest : public RiscvRig {
protected:
    LogCapture log_;  // the recorder reports stages out of order as log lines
};

TEST_F(RiscvROBLifecycleTest, LoadReportsEveryStageWithCompletionInTheCycleAfterItsLastAck)
{
    record_lifecycle(false);
    build();
    at_cycle(5);
    // The 64 bytes at 0x80A0 cross the line at 0x80C0 and go out as two reads. Decode, ready and
    // submit all fall in cycle 5 because the load issues when inserted.
    elem_t* load = insert(RV(trace::LD, 0x80A0, 64).source("vle line").writes({70}));
    const std::vector<Request> reads = take_requests();
    ASSERT_EQ(reads.size(), 2u);
    const utils::instruction_stats_t* rec = record(load->ins_id_);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->source, "vle line");
    EXPECT_TRUE(rec->is_mem);
    EXPECT_EQ(rec->decode_cycle, 5u);
    EXPECT_EQ(rec->ready_cycle, 5u);
    EXPECT_EQ(rec->submit_cycle, 5u);

    at_cycle(8);
    rob_->process_ack(Ack(reads[0]));
    // After the first of two acknowledgements, complete_cycle is still 0. Only the last one at 9
    // sets it, to 10, the cycle after.
    EXPECT_EQ(rec->complete_cycle, 0u);
    at_cycle(9);
    rob_->process_ack(Ack(reads[1]));
    EXPECT_EQ(rec->complete_cycle, 10u);

    at_cycle(11);
    ASSERT_EQ(rob_->retire(1), 1u);
    EXPECT_EQ(rec->retire_cycle, 11u);
    // dram_requests is copied from the simulator's processed count when the load retires.
    EXPECT_EQ(rec->dram_requests, sim_->get_processed_dram_requests());
}

TEST_F(RiscvROBLifecycleTest, StoreCompletesAtSubmissionOrInTheCycleAfterItsLastWriteAck)
{
    struct store_case_t {
        int retire_on_submission;
        engine::cycles_t complete_before_last_ack;
        engine::cycles_t complete_after_last_ack;
    };
    // A store copy takes the writes when stores retire on submission: the
    // store is complete when sent, and its acknowledgements report nothing.
    for (const store_case_t& c : {store_case_t{1, 5, 5}, store_case_t{0, 0, 10}}) {
        SCOPED_TRACE(c.retire_on_submission);
        // TearDown runs before the rebuild so that the previous case's buffer is gone before the
        // configuration changes.
        TearDown();
        config_ = engine::Config();
        set_cpu("retire_stores_on_submission", c.retire_on_submission);
        record_lifecycle(false);
        build();
        at_cycle(5);
        const elem_t* store = insert(RV(trace::ST, 0x80A0, 64));
        const std::vector<Request> writes = take_requests();
        ASSERT_EQ(writes.size(), 2u);
        const utils::instruction_stats_t* rec = record(store->ins_id_);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->submit_cycle, 5u);

        at_cycle(8);
        rob_->process_ack(Ack(writes[0]));
        // With retire on submission, complete_cycle is 5 from the send onward. Without it, the
        // store stays incomplete (0) until its last write is acknowledged at 9 and completes at
        // 10.
        EXPECT_EQ(rec->complete_cycle, c.complete_before_last_ack);
        at_cycle(9);
        rob_->process_ack(Ack(writes[1]));
        EXPECT_EQ(rec->complete_cycle, c.complete_after_last_ack);
    }
}

TEST_F(RiscvROBLifecycleTest, CreationMarksMemoryInstructionsAndFusedLoads)
{
    record_lifecycle(false);
    build();
    RV fused(trace::VADD);
    // The VADD flagged with vfma_load_ is recorded as a memory instruction, unlike the plain VADD.
    fused.get().vfma_load_ = true;
    const elem_t* add = insert(RV(trace::VADD).writes({70}));
    const elem_t* fused_load = insert(fused);
    const elem_t* store = insert(RV(trace::ST, 0x100, 8));
    EXPECT_FALSE(record(add->ins_id_)->is_mem);
    EXPECT_TRUE(record(fused_load->ins_id_)->is_mem);
    EXPECT_TRUE(record(store->ins_id_)->is_mem);
}

TEST_F(RiscvROBLifecycleTest, MergedLoadReportsItsAlignedRequestCount)
{
    record_lifecycle(false);
    build();
    insert(RV(trace::LD, 0x80, 64).writes({70}));
    const elem_t* merged = insert(RV(trace::LD, 0x80, 64).writes({71}));
    // The second load asks for the same 64 bytes while the first is unserved, so it is merged
    // instead of issuing requests.
    ASSERT_TRUE(merged->merged_);
    EXPECT_EQ(record(merged->ins_id_)->merge, 0u);
    acknowledge(take_requests());
    // 64 bytes at 0x80 count two aligned requests although they fill one line.
    EXPECT_EQ(record(merged->ins_id_)->merge, 2u);
    EXPECT_TRUE(merged->served_);
}

TEST_F(RiscvROBLifecycleTest, RecordsAreWrittenOutOnlyWhileNoStoreWaitsForItsWrites)
{
    // With true, pending_records counts records not yet written out.
    record_lifecycle(true);
    build();
    insert(RV(trace::ST, 0x100, 8));
    const std::vector<Request> writes = take_requests();
    for (std::uint64_t addr : {0x200, 0x300}) {
        insert(RV(trace::LD, addr, 8).writes({70}));
        acknowledge(take_requests());
    }
    at_cycle(1);
    ASSERT_EQ(rob_->retire(3), 3u);
    // The store's writes are still unacknowledged, so the three retired records (store and two
    // loads) are all kept.
    EXPECT_EQ(sim_->get_instrumentation().pending_records(), 3u);

    acknowledge(writes);
    insert(RV(trace::LD, 0x400, 8).writes({70}));
    acknowledge(take_requests());
    at_cycle(2);
    ASSERT_EQ(rob_->retire(1), 1u);
    // The older three are written and dropped; the retiring one stays.
    EXPECT_EQ(sim_->get_instrumentation().pending_records(), 1u);
}

TEST_F(RiscvROBLifecycleTest, VectorInstructionLimitHoldsBackEveryInstruction)
{
    // The load is copied out first so it can be reused across the rebuild.
    cpu::riscv_instruction_t load = RV(trace::LD, 0x100, 8).get();
    {
        build();
        // Twelve unretired vector instructions still leave room when no limit is set.
        for (int i = 0; i < 12; ++i) insert(RV(trace::VADD).writes({70}));
        EXPECT_TRUE(rob_->fits(load));  // no limit configured
    }
    TearDown();
    config_ = engine::Config();
    set_cpu("vector_instruction_limit", 2);
    build();
    insert(RV(trace::VADD).writes({70}));
    EXPECT_TRUE(rob_->fits(load));
    insert(RV(trace::VADD).writes({71}));
    // With a limit of 2 and two unretired vector instructions, even a scalar load is refused;
    // retiring one admits it again.
    EXPECT_FALSE(rob_->fits(load));
    at_cycle(1);
    ASSERT_EQ(rob_->retire(1), 1u);
    EXPECT_TRUE(rob_->fits(load));
}

TEST_F(RiscvROBLifecycleTest, VectorRegistersAre64To95)
{
    build();
    for (const auto& [reg, vector] : std::vector<std::pair<unsigned short, bool>>{
             {63, false}, {64, true}, {95, true}, {96, false}}) {
        // The range is 64 to 95: both ends are inside, and 63 and 96 are out.
        EXPECT_EQ(rob_->is_vector_register(reg), vector) << reg;
    }
    // Register 64 carries a dependence here, unlike in the complex model.
    insert(RV(trace::VADD).writes({64}).latency(5));
    const elem_t* reader = insert(RV(trace::VMUL).reads({64}).writes({65}));
    EXPECT_EQ(reader->reg_dependencies_.size(), 1u);
}

TEST_F(RiscvROBLifecycleTest, EntryCopyKeepsEveryRiscvFieldAndRefusesOtherInstructions)
{
    build();
    // make_instruction must copy every RISC-V field. Here temporal_ = false reads back through
    // is_non_temporal, and get_source returns the trace line, not source_.
    RV original = RV(trace::GATHER, 0x40, 8).elements({0x300, 0x100}).reads({66}).writes({67}).pc(0x1234);
    cpu::riscv_instruction_t& ins = original.get();
    ins.source_ = "text";
    ins.trace_line_ = "raw line";
    ins.instruction_code_ = 12;
    ins.requested_vl_ = 3;
    ins.granted_vl_ = 2;
    ins.element_width_ = 8;
    ins.temporal_ = false;
    ins.id_ = 77;
    const std::unique_ptr<cpu::base_instruction_t> copy = rob_->make_instruction(ins);
    const auto& riscv = dynamic_cast<const cpu::riscv_instruction_t&>(*copy);
    EXPECT_EQ(riscv.to_string(), ins.to_string());
    EXPECT_EQ(riscv.addresses_, ins.addresses_);
    EXPECT_EQ(riscv.pc_, 0x1234u);
    EXPECT_EQ(riscv.id_, 77u);
    EXPECT_EQ(riscv.source_, "text");
    EXPECT_EQ(riscv.get_source(), "raw line");
    EXPECT_EQ(riscv.instruction_code_, 12u);
    EXPECT_EQ(riscv.requested_vl_, 3u);
    EXPECT_EQ(riscv.granted_vl_, 2u);
    EXPECT_EQ(riscv.element_width_, 8u);
    EXPECT_TRUE(riscv.is_non_temporal());

    const cpu::complex_instruction_t complex;
    // make_instruction casts to a RISC-V instruction by reference, so a complex instruction throws
    // std::bad_cast.
    EXPECT_THROW(rob_->make_instruction(complex), std::bad_cast);
}

}  // namespace
}  // namespace sim::test
