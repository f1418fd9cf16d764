/*
 * Tests of the complex reorder buffer, built through ComplexRig, covering its configuration keys,
 * register dependences, the destination-register pool, ordering dependences, vector memory
 * accesses, the hold-back map with retirement, commit-stall statistics and the register-as-cache
 * table. Each test sets keys with set_cpu or omit_cpu, calls build(), inserts Ins instructions,
 * sets the clock with at_cycle and calls retire, reading the requests the buffer sends from out_
 * and answering reads with answer_reads. Case-table tests call TearDown and reset config_ before
 * every build, so each case starts from a fresh buffer and default configuration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/instructions/basic_instruction.h"
#include "cpu/ComplexRig.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace sim::test {
namespace {

using cpu::timing_models::ROAStats;
using ComplexROBTest = ComplexRig;
using req_op_t = ComplexRig::req_op_t;

// --- Construction ---

TEST_F(ComplexROBTest, OptionalKeysAreReadAfterTheBaseWithTheirDefaults)
{
    LogCapture log;
    build();
    std::vector<std::string> lines = log.lines();
    // The comparison starts at the first line naming max_raac_entries, so messages about keys read
    // earlier by the base are left out. If that key were never logged, first would be end and the
    // comparison would fail against an empty vector.
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("max_raac_entries") != std::string::npos;
    });
    // reg_usage_logfile, restrictive_memory_dependencies and the resource
    // keys are silent when absent.
    const std::vector<std::string> expected = {
        "[LOG LEVEL=1] [Config] Cannot find key max_raac_entries at label Global using default value 32",
        "[LOG LEVEL=1] [WARNING] At configuration from section MemCPU",
        "[LOG LEVEL=1] [Config] Cannot find key strided_merge_limit at label Global using default value 0",
        "[LOG LEVEL=1] [WARNING] At configuration from section MemCPU",
        "[LOG LEVEL=1] [Config] Cannot find key update_policy_raac_hit at label Global using default value 1",
        "[LOG LEVEL=1] [WARNING] At configuration from section MemCPU",
        "[LOG LEVEL=1] [Config] Cannot find key issue_memory_operations_in_order at label Global using default value 0",
        "[LOG LEVEL=1] [WARNING] At configuration from section MemCPU",
    };
    // Each missing key gives two lines, the default value and the section warning, and the pairs
    // appear in the order the constructor reads the keys.
    EXPECT_EQ(std::vector<std::string>(first, lines.end()), expected);
}

TEST_F(ComplexROBTest, AvailableRegsIsRequired)
{
    // Without available_regs the build must end with exit code 255 naming the key. EXPECT_EXIT
    // runs it in a child process, so this test carries on.
    omit_cpu("available_regs");
    EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
                "Found label Global, but cannot find key available_regs");
}

TEST_F(ComplexROBTest, TheRegisterUsageLogIsWrittenWhenTheBufferGoes)
{
    TempDir dir;
    const std::string file = (dir.path() / "regs.log").string();
    set_cpu("reg_usage_logfile", file);
    // The current death test style is saved so it can be restored once this test is done.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the log stream is process-wide
    // In the child, destroying the buffer writes the log, and the file is echoed to stderr between
    // angle brackets so the matcher checks its whole content. One register is acquired from cycle
    // 0 with the clock at 4, so the histogram shows four cycles at one register and none at zero.
    EXPECT_EXIT(
        {
            build();
            insert(Ins(trace::VADD).writes({70}).latency(0));
            at_cycle(4);
            rob_.reset();
            std::cerr << "<" << read_file(file) << ">";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "<--- Acquired regs at the end: 1\n-- Regs usage histogram:\n0:0\n1:4\n>");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(ComplexROBTest, AnInstructionThatIsNotComplexEndsTheRun)
{
    build();
    // A basic_instruction_t passed straight to insert must end the run, because only complex
    // instructions are accepted.
    cpu::basic_instruction_t basic;
    basic.op_ = trace::LD;
    EXPECT_EXIT(rob_->insert(basic), ::testing::ExitedWithCode(255),
                "\\[ERROR\\] The complex reorder buffer takes only complex instructions");
}

// Latencies come from trace records: one the front end could not schedule
// ends the run naming the instruction, instead of an assertion later.
TEST_F(ComplexROBTest, ALatencyOfAThousandMillionCyclesEndsTheRun)
{
    build();
    // 999999999 for both latencies is just below the limit, so this insertion must succeed.
    Ins longest(trace::VADD);
    longest.writes({70}).latency(999999999, 999999999);
    insert(longest);
    Ins slow(trace::VADD);
    slow.writes({71}).latency(2000000000);
    // This id is the one the error message has to name.
    slow.get().id_ = 42;
    EXPECT_EXIT(insert(slow), ::testing::ExitedWithCode(255),
                "\\[ERROR\\] Instruction 42 has latency 2000000000 and blocking latency 0; "
                "latencies must be below 1000000000 cycles");
    Ins blocking(trace::VADD);
    // The blocking latency is checked on its own: exactly 1000000000 is rejected even though the
    // plain latency is 1.
    blocking.writes({72}).latency(1, 1000000000);
    blocking.get().id_ = 43;
    EXPECT_EXIT(insert(blocking), ::testing::ExitedWithCode(255),
                "Instruction 43 has latency 1 and blocking latency 1000000000");
}

TEST_F(ComplexROBTest, EntriesCopyEveryFieldOfTheInstruction)
{
    build();
    // Every field set here must reach the entry's own copy of the item: element addresses, pc, id,
    // source string, fused-load flag and blocking latency.
    Ins ins(trace::GATHER, 0x100, 8);
    ins.reads({70, 3}).writes({71}).latency(7, 2).elements({0x100, 0x140}).vfma_load();
    ins.get().pc_ = 0x400;
    ins.get().id_ = 9;
    ins.get().source_ = "gather";
    const elem_t* entry = insert(ins);
    const auto& copy = dynamic_cast<const cpu::complex_instruction_t&>(*entry->item_);
    EXPECT_EQ(copy.to_string(), ins.get().to_string());
    EXPECT_EQ(copy.addresses_, ins.get().addresses_);
    EXPECT_EQ(copy.pc_, 0x400u);
    EXPECT_EQ(copy.id_, 9u);
    EXPECT_EQ(copy.source_, "gather");
    EXPECT_TRUE(copy.vfma_load_);
    EXPECT_EQ(copy.get_blocking_latency(), 2u);
}

// --- Register dependences ---

TEST_F(ComplexROBTest, AReaderWaitsForTheNearestUnservedWriterOfEachVectorSource)
{
    build();
    elem_t* add = insert(Ins(trace::VADD).writes({70}).latency(3));
    // The multiply reads 70, 71 and scalar 3. Only 70 has an unserved writer in the buffer, so the
    // add is its single dependence and each side links to the other.
    elem_t* mul = insert(Ins(trace::VMUL).reads({70, 71, 3}).writes({72}).latency(1));
    ASSERT_EQ(mul->reg_dependencies_, (std::vector<elem_t*>{add}));
    EXPECT_EQ(add->reg_dependants_, (std::vector<elem_t*>{mul}));
    EXPECT_FALSE(mul->reg_ready_);

    // At cycle 2 the add, with latency 3, is unfinished, so nothing retires and the multiply stays
    // not register-ready.
    at_cycle(2);
    EXPECT_EQ(rob_->retire(4), 0u);
    EXPECT_FALSE(mul->reg_ready_);
    at_cycle(3);
    // The add finishes; the multiply, whose own latency has passed, at once.
    EXPECT_EQ(rob_->retire(4), 2u);
    EXPECT_TRUE(rob_->empty());
}

TEST_F(ComplexROBTest, AServedNearestWriterHidesOlderUnservedOnes)
{
    build();
    insert(Ins(trace::VADD).writes({70}).latency(10));
    // The latency-0 writer is served at insertion. As the nearest writer of 70 it is the only one
    // considered, so the slow older writer creates no dependence.
    const elem_t* recent = insert(Ins(trace::VADD).writes({70}).latency(0));
    ASSERT_TRUE(recent->served_);
    const elem_t* reader = insert(Ins(trace::VMUL).reads({70}));
    EXPECT_TRUE(reader->reg_dependencies_.empty());
}

TEST_F(ComplexROBTest, AProducerOfTwoSourcesIsEnteredTwiceAndReleasesBoth)
{
    build();
    elem_t* producer = insert(Ins(trace::VADD).writes({70, 71}).latency(2));
    // Sources 70, 71, 70 yield two links to the producer, one for each distinct register; the
    // repeated 70 adds nothing.
    elem_t* reader = insert(Ins(trace::VMUL).reads({70, 71, 70}).latency(0));
    EXPECT_EQ(reader->reg_dependencies_, (std::vector<elem_t*>{producer, producer}));
    EXPECT_EQ(producer->reg_dependants_, (std::vector<elem_t*>{reader, reader}));
    at_cycle(2);
    // retire(0) retires nothing but still handles the producer's completion at cycle 2, which
    // drops both links and serves the reader.
    rob_->retire(0);
    EXPECT_TRUE(reader->reg_dependencies_.empty());
    EXPECT_TRUE(reader->served_);
}

TEST_F(ComplexROBTest, VectorRegistersAre68To99)
{
    build();
    for (const auto& [reg, vector] : std::vector<std::pair<unsigned short, bool>>{
             {63, false}, {64, false}, {67, false}, {68, true}, {99, true}, {100, false}}) {
        EXPECT_EQ(rob_->is_vector_register(reg), vector) << reg;
    }
    // Register 64 is not a vector register in this model, so writing it leaves a later reader
    // without any dependence.
    insert(Ins(trace::VADD).writes({64}).latency(5));
    EXPECT_TRUE(insert(Ins(trace::VMUL).reads({64}))->reg_dependencies_.empty());
}

TEST_F(ComplexROBTest, AFusedLoadFeedsTheInstructionRightBehindIt)
{
    // With fused loads emitted, the load sends its read and the FMA right behind it depends on
    // that load.
    set_cpu("emit_vfma_loads", 1);
    build();
    elem_t* load = insert(Ins(trace::FMA, 0x100, 8).vfma_load());
    elem_t* fma = insert(Ins(trace::FMA).latency(0));
    EXPECT_EQ(take_pieces(), (std::vector<Piece>{{req_op_t::READ, 0x100, 8}}));
    EXPECT_EQ(fma->reg_dependencies_, (std::vector<elem_t*>{load}));
}

TEST_F(ComplexROBTest, WithoutFusedLoadsAFusedLoadIsServedWithoutARequest)
{
    build();
    // With the option off, the fused load is served at once, sends nothing and feeds no
    // dependence.
    const elem_t* load = insert(Ins(trace::FMA, 0x100, 8).vfma_load());
    EXPECT_TRUE(load->served_);
    EXPECT_TRUE(out_->empty());
    EXPECT_TRUE(insert(Ins(trace::FMA))->reg_dependencies_.empty());
}

// --- Destination registers ---

TEST_F(ComplexROBTest, InstructionsWaitForRegistersFirstInFirstOut)
{
    set_cpu("available_regs", 2);
    build();
    insert(Ins(trace::VADD).writes({70}).latency(0));
    insert(Ins(trace::VADD).writes({70}).latency(0));
    // With available_regs 2, both registers are held by the two writers of 70, so the writer of 71
    // has to queue.
    elem_t* other = insert(Ins(trace::VADD).writes({71}).latency(0));
    elem_t* scalar = insert(Ins(trace::IALU).latency(0));
    EXPECT_TRUE(other->wait_dest_);
    EXPECT_TRUE(scalar->wait_dest_);  // no vector register, but behind one that waits
    EXPECT_EQ(rob_->dest_wait_queue_.size(), 2u);
    EXPECT_FALSE(scalar->served_);

    at_cycle(1);
    // The first writer of 70 retires; its surplus register goes to 71.
    EXPECT_EQ(rob_->retire(1), 1u);
    EXPECT_TRUE(rob_->dest_wait_queue_.empty());
    EXPECT_TRUE(other->served_);
    EXPECT_TRUE(scalar->served_);
    EXPECT_EQ(rob_->retire(4), 3u);
}

TEST_F(ComplexROBTest, TooFewRegistersForTheOldestInstructionEndTheRun)
{
    set_cpu("available_regs", 2);
    build();
    insert(Ins(trace::VADD).writes({70}).latency(0));
    insert(Ins(trace::VADD).writes({71}).latency(0));
    insert(Ins(trace::VADD).writes({72}).latency(0));  // every written register keeps one
    at_cycle(1);
    // Each of 70 and 71 keeps its register, so the writer of 72 can never be given one, and the
    // run ends with an error instead of stalling.
    EXPECT_EXIT(rob_->retire(4), ::testing::ExitedWithCode(255),
                "\\[ERROR\\] Too few vector registers: available_regs 2 cannot hold");
}

TEST_F(ComplexROBTest, AnInstructionNeedingMoreRegistersThanExistEndsTheRun)
{
    set_cpu("available_regs", 1);
    build();
    // Two vector destinations against a pool of one: no retirement could ever free enough, so the
    // first retire call ends the run.
    insert(Ins(trace::VADD).writes({70, 71}).latency(0));
    EXPECT_EXIT(rob_->retire(1), ::testing::ExitedWithCode(255), "Too few vector registers");
}

// --- Ordering dependences ---

TEST_F(ComplexROBTest, RestrictiveOrderingHoldsMemoryInstructionsBehindUnreadyOnes)
{
    // With restrictive ordering, each memory instruction depends on the nearest older unready
    // instruction. The store waits on the multiply and the load on the store, so neither is
    // register-ready and nothing is sent.
    set_cpu("restrictive_memory_dependencies", 1);
    build();
    insert(Ins(trace::VADD).writes({70}).latency(5));
    elem_t* vmul = insert(Ins(trace::VMUL).reads({70}).writes({71}));
    elem_t* store = insert(Ins(trace::ST, 0x100, 8));
    elem_t* load = insert(Ins(trace::LD, 0x200, 8));
    EXPECT_EQ(store->restrictive_dependencies_, (std::vector<elem_t*>{vmul}));
    EXPECT_EQ(load->restrictive_dependencies_, (std::vector<elem_t*>{store}));
    EXPECT_FALSE(store->reg_ready_);
    EXPECT_FALSE(load->reg_ready_);
    EXPECT_TRUE(out_->empty());

    // When the add completes at cycle 5, readiness passes down the whole chain within one retire
    // call. By then only the load's read has been sent.
    at_cycle(5);
    rob_->retire(0);
    EXPECT_TRUE(vmul->reg_ready_);
    EXPECT_TRUE(store->reg_ready_);
    EXPECT_TRUE(load->reg_ready_);
    EXPECT_EQ(take_pieces(), (std::vector<Piece>{{req_op_t::READ, 0x200, 8}}));
}

// --- Vector memory accesses ---

TEST_F(ComplexROBTest, VectorAccessesWaitForConflictingOlderAccessesAndFences)
{
    struct Case {
        const char* name;
        Ins older;
        Ins newer;
        bool linked;
    };
    // Each case uses a fresh buffer. Linked means the newer access waits on the older one and is
    // therefore not memory-ready. A load after a load never conflicts, a fence links even distant
    // addresses, and no pair may merge.
    const std::vector<Case> cases = {
        {"strided load after overlapping store", Ins(trace::ST, 0x100, 8), Ins(trace::STRIDED_LD, 0x104, 8), true},
        {"strided load after overlapping load", Ins(trace::LD, 0x100, 8), Ins(trace::STRIDED_LD, 0x104, 8), false},
        {"strided load after distant fence", Ins(trace::FENCE0).latency(5), Ins(trace::STRIDED_LD, 0x900, 8), true},
        {"strided store after overlapping load", Ins(trace::LD, 0x100, 8), Ins(trace::STRIDED_ST, 0x104, 8), true},
        {"strided store after distant store", Ins(trace::ST, 0x100, 8), Ins(trace::STRIDED_ST, 0x200, 8), false},
        {"gather element over a store", Ins(trace::ST, 0x140, 8),
         std::move(Ins(trace::GATHER, 0x100, 8).elements({0x100, 0x140})), true},
        {"gather after a load", Ins(trace::LD, 0x140, 8),
         std::move(Ins(trace::GATHER, 0x100, 8).elements({0x100, 0x140})), false},
        {"scatter element over a load", Ins(trace::LD, 0x140, 8),
         std::move(Ins(trace::SCATTER, 0x100, 8).elements({0x100, 0x140})), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        config_ = engine::Config();
        build();
        elem_t* older = insert(c.older);
        elem_t* newer = insert(c.newer);
        EXPECT_EQ(newer->mem_dependencies_ == std::vector<elem_t*>{older}, c.linked);
        EXPECT_EQ(newer->mem_ready_, !c.linked);
        EXPECT_FALSE(newer->merged_);
    }
}

TEST_F(ComplexROBTest, RequestCountsCoverElementsAndGranules)
{
    build();
    struct Case {
        Ins ins;
        unsigned requests;
    };
    // A VADD without access and a zero-size load give 0. Eight bytes at 0x80 fit one 64-byte line.
    // 64 bytes at 0xA0 span the lines at 0x80 and 0xC0, giving 2. Gather elements give 1 for 0x100
    // and 2 for 0x13C, whose eight bytes cross into 0x140, for 3 in all.
    const std::vector<Case> cases = {
        {Ins(trace::VADD, 0x80, 8), 0},
        {Ins(trace::LD, 0x80, 0), 0},
        {Ins(trace::LD, 0x80, 8), 1},
        {Ins(trace::ST, 0xA0, 64), 2},
        {std::move(Ins(trace::GATHER, 0x100, 8).elements({0x100, 0x13C})), 3},
    };
    for (const Case& c : cases) {
        const elem_t* entry = insert(c.ins);
        EXPECT_EQ(rob_->number_of_requests(*entry), c.requests) << c.ins.get().to_string();
    }
}

// --- The hold-back map and retirement ---

TEST_F(ComplexROBTest, ReadyLoadsWaitForOutputBufferRoomAndLeaveInIdOrderAtRetirement)
{
    // With two ports, the first two loads take them and the third is held back in the map.
    set_cpu("num-ports", 2);
    build();
    insert(Ins(trace::LD, 0x100, 8));
    insert(Ins(trace::LD, 0x200, 8));
    elem_t* third = insert(Ins(trace::LD, 0x300, 8));
    EXPECT_TRUE(third->wait_outbuf_);
    EXPECT_EQ(take_request_ids(), (std::vector<std::uint64_t>{0, 1}));
    // The map is not empty, so a younger load waits although there is room.
    elem_t* fourth = insert(Ins(trace::LD, 0x400, 8));
    EXPECT_TRUE(fourth->wait_outbuf_);
    EXPECT_TRUE(out_->empty());

    at_cycle(1);
    // At cycle 1 nothing retires, but the call sends the held loads in id order into the ports
    // that take_request_ids freed, which empties the map.
    EXPECT_EQ(rob_->retire(4), 0u);  // the head is not answered yet
    EXPECT_EQ(take_request_ids(), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_TRUE(rob_->outbuf_wait_.empty());
    EXPECT_FALSE(fourth->wait_outbuf_);
}

TEST_F(ComplexROBTest, AHeldBackStoreThatAYoungerStoreCoversLeavesTheMapUnsent)
{
    set_cpu("num-ports", 1);
    set_cpu("send_stores_when_ready", 1);
    build();
    // The only port is taken, so the first store is held back. A younger store covering its bytes
    // then discards it, takes it out of the map and takes no memory dependence on it.
    out_->push(Request(req_op_t::READ, 0x1000, 8));  // the only port is taken
    elem_t* older = insert(Ins(trace::ST, 0x80, 8));
    ASSERT_TRUE(older->wait_outbuf_);
    elem_t* covering = insert(Ins(trace::ST, 0x80, 16));
    EXPECT_TRUE(older->discarded_);
    EXPECT_FALSE(older->wait_outbuf_);
    EXPECT_TRUE(covering->mem_dependencies_.empty());
    EXPECT_EQ(rob_->outbuf_wait_.size(), 1u);
    EXPECT_TRUE(covering->wait_outbuf_);

    take_requests();
    at_cycle(1);
    // Both stores retire in one call, and only the covering 16-byte write goes out.
    EXPECT_EQ(rob_->retire(2), 2u);
    EXPECT_EQ(take_pieces(), (std::vector<Piece>{{req_op_t::WRITE, 0x80, 16}}));
}

TEST_F(ComplexROBTest, StoresAreSentWhenReadyOrAtRetirement)
{
    for (const bool when_ready : {false, true}) {
        SCOPED_TRACE(when_ready ? "sent when ready" : "sent at retirement");
        TearDown();
        config_ = engine::Config();
        set_cpu("send_stores_when_ready", when_ready);
        build();
        const elem_t* store = insert(Ins(trace::ST, 0x80, 8));
        // When sent on readiness, the store is served and queued at insertion. Otherwise nothing
        // leaves until retirement. Either way the result is the same single write.
        EXPECT_EQ(store->served_, when_ready);
        EXPECT_EQ(out_->size(), when_ready ? 1u : 0u);
        at_cycle(1);
        EXPECT_EQ(rob_->retire(1), 1u);
        EXPECT_EQ(take_pieces(), (std::vector<Piece>{{req_op_t::WRITE, 0x80, 8}}));
    }
}

TEST_F(ComplexROBTest, ScalarWorkIsServedByTheFirstRetirementAfterItsLatency)
{
    build();
    insert(Ins(trace::IALU).latency(1));
    // Latency 1 inserted at cycle 0 makes cycle 1 the next commit, so retiring earlier returns 0.
    EXPECT_EQ(rob_->get_next_commit_cycle(), 1u);
    EXPECT_EQ(rob_->retire(1), 0u);
    at_cycle(1);
    EXPECT_EQ(rob_->retire(1), 1u);
}

TEST_F(ComplexROBTest, AnUnansweredLoadAtTheHeadStopsRetirement)
{
    build();
    insert(Ins(trace::LD, 0x100, 8));
    insert(Ins(trace::IALU).latency(0));
    // The head load is unanswered, so no cycle can be given for the next commit.
    EXPECT_EQ(rob_->get_next_commit_cycle(), engine::NEVER);
    insert(Ins(trace::VADD).latency(4));
    // Only the resource reservation can tell when to look again.
    EXPECT_EQ(rob_->get_next_commit_cycle(), 4u);

    at_cycle(1);
    EXPECT_EQ(rob_->retire(4), 0u);
    answer_reads();
    // Once the read is answered at cycle 1, both the load and the scalar op behind it can commit
    // at that cycle.
    EXPECT_EQ(rob_->get_next_commit_cycle(), 1u);
    EXPECT_EQ(rob_->retire(4), 2u);
}

TEST_F(ComplexROBTest, AnEmptyBufferHasNothingToCommit)
{
    build();
    EXPECT_EQ(rob_->get_next_commit_cycle(), engine::NEVER);
    EXPECT_EQ(rob_->retire(4), 0u);
}

TEST_F(ComplexROBTest, CommitStallsAreChargedToTheKindThatEndsThem)
{
    struct Case {
        const char* name;
        Ins ins;
        // Pointer to the ROAStats counter that this case expects to be charged.
        stats::Counter ROAStats::*charged;
    };
    const std::vector<Case> cases = {
        {"load", Ins(trace::LD, 0x100, 8), &ROAStats::commit_stalls_load_},
        {"store", Ins(trace::ST, 0x100, 8), &ROAStats::commit_stalls_store_},
        {"other", Ins(trace::VADD).latency(0), &ROAStats::commit_stalls_non_memory_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        config_ = engine::Config();
        build();
        // Statistics are kept per id, and 7 is the id the counters are read under below.
        rob_->set_current_wd_id(7);
        insert(Ins(trace::IALU).latency(0));
        insert(c.ins);
        answer_reads();
        at_cycle(1);
        ASSERT_EQ(rob_->retire(1), 1u);  // right after the last commit: no stall
        // The last commit was at cycle 1, so retiring at cycle 6 leaves a gap of four cycles.
        // Those four are charged to the second instruction's kind and to no other counter.
        at_cycle(6);
        ASSERT_EQ(rob_->retire(1), 1u);
        for (auto counter : {&ROAStats::commit_stalls_load_, &ROAStats::commit_stalls_store_,
                             &ROAStats::commit_stalls_non_memory_}) {
            EXPECT_EQ(((*stats_).*counter).get_value(7), counter == c.charged ? 4u : 0u);
        }
    }
}

// --- The register-as-cache table ---

class ComplexROBRaacTest : public ComplexRig {
protected:
    // A store of vector register 70 to 0x1000 is sent and retires, then a
    // load of the same bytes into register 75 is inserted.
    elem_t* store_then_load()
    {
        // The store is sent and retires at cycle 1 and writes its register record for 0x1000;
        // take_requests clears the port before the load goes in.
        insert(Ins(trace::ST, 0x1000, 8).reads({70}));
        at_cycle(1);
        EXPECT_EQ(rob_->retire(1), 1u);
        take_requests();
        return insert(Ins(trace::LD, 0x1000, 8).writes({75}));
    }
    // Addresses passed to the eviction-policy hook, in call order.
    std::vector<unsigned long> policy_calls_;
};

TEST_F(ComplexROBRaacTest, ALoadFoundInARegisterIsServedWithoutARequest)
{
    set_cpu("raac", 1);
    build();
    // The hook records the address the table hands over on each hit.
    rob_->ev_policy_ = [this](unsigned long address) { policy_calls_.push_back(address); };
    rob_->set_current_wd_id(3);
    const elem_t* load = store_then_load();
    EXPECT_TRUE(load->served_);
    EXPECT_TRUE(load->discarded_);
    EXPECT_TRUE(out_->empty());
    EXPECT_EQ(stats_->raac_accesses_.get_value(3), 1u);
    EXPECT_EQ(stats_->raac_hits_.get_value(3), 1u);
    EXPECT_EQ(policy_calls_, (std::vector<unsigned long>{0x1000}));

    // An eviction of the line forgets the register.
    rob_->ev_update_raac(0x1000);
    // The same bytes loaded into another register now miss. The access is counted but the hit is
    // not, and a read goes out.
    const elem_t* again = insert(Ins(trace::LD, 0x1000, 8).writes({76}));
    EXPECT_FALSE(again->served_);
    EXPECT_EQ(take_pieces(), (std::vector<Piece>{{req_op_t::READ, 0x1000, 8}}));
    EXPECT_EQ(stats_->raac_accesses_.get_value(3), 2u);
    EXPECT_EQ(stats_->raac_hits_.get_value(3), 1u);
}

TEST_F(ComplexROBRaacTest, TheTableIsAskedOnlyWhenItCanAnswer)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> keys;
        bool hit;
        std::uint64_t accesses;
    };
    // Accesses count only lookups. With capacity 0 or the option off the table is never asked, and
    // the load sends its read.
    const std::vector<Case> cases = {
        // No memory CPU installed the policy hook: the hit does not call it.
        {"policy update without a hook", {{"raac", 1}}, true, 1},
        {"capacity 0", {{"raac", 1}, {"max_raac_entries", 0}}, false, 0},
        {"option off", {{"raac", 0}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        config_ = engine::Config();
        for (const auto& [key, value] : c.keys) set_cpu(key, value);
        build();
        const elem_t* load = store_then_load();
        EXPECT_EQ(load->served_, c.hit);
        EXPECT_EQ(out_->empty(), c.hit);
        EXPECT_EQ(stats_->raac_accesses_.get_total(), c.accesses);
    }
}

TEST_F(ComplexROBRaacTest, ALoadWithAScalarDestinationIsNotLookedUp)
{
    set_cpu("raac", 1);
    build();
    insert(Ins(trace::ST, 0x1000, 8).reads({70}));
    at_cycle(1);
    rob_->retire(1);
    // A scalar destination among the written registers (5) keeps the load out of the table
    // entirely, so no access is counted.
    const elem_t* load = insert(Ins(trace::LD, 0x1000, 8).writes({75, 5}));
    EXPECT_FALSE(load->served_);
    EXPECT_EQ(stats_->raac_accesses_.get_total(), 0u);
}

TEST_F(ComplexROBRaacTest, RetiredLoadsEnterTheTableUnlessAYoungerStoreOverwritesThem)
{
    for (const bool overwritten : {false, true}) {
        SCOPED_TRACE(overwritten ? "overwritten" : "kept");
        TearDown();
        config_ = engine::Config();
        set_cpu("raac", 1);
        build();
        insert(Ins(trace::LD, 0x1000, 8).writes({70}));
        if (overwritten) insert(Ins(trace::ST, 0x1000, 8).reads({71}));
        answer_reads();
        at_cycle(1);
        rob_->retire(1);
        std::vector<std::uint16_t> registers;
        // Collects the register of every table record after the load retires, so the test can tell
        // whether the load's own record survived.
        for (const auto& record : rob_->raac_table_.get_entries()) registers.push_back(record.reg_);
        // The store's own record is written when it executes.
        EXPECT_EQ(registers, overwritten ? std::vector<std::uint16_t>{71}
                                         : std::vector<std::uint16_t>{70});
    }
}

}  // namespace
}  // namespace sim::test
