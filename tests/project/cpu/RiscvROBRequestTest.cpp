/*
 * Exercises how the RISC-V reorder buffer turns memory instructions into requests and matches
 * acknowledgements to them. Unit-stride accesses are cut at 64-byte line boundaries. Strided
 * accesses are merged according to strided_merge_limit, and gathers and scatters are sorted into
 * contiguous runs unless slow_gather_scatter is set. A reuse predictor, when built, decides
 * cacheability per piece. Stores either give their writes to a store copy and retire at once, or
 * wait for the acknowledgements. Accesses with no bytes are served when inserted, and an unmatched
 * acknowledgement or a non-RISC-V instruction ends the run with exit code 255.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/instructions/basic_instruction.h"
#include "core/instructions/complex_instruction.h"
#include "cpu/RiscvRig.h"
#include "support/LogCapture.h"

namespace sim::test {
namespace {

using req_op_t = logic::coherence::single::req_op_t;
constexpr req_op_t READ = req_op_t::READ;
constexpr req_op_t WRITE = req_op_t::WRITE;

class RiscvROBRequestTest : public RiscvRig {};

TEST_F(RiscvROBRequestTest, UnitStrideLoadsAreCutAtTheRequestSize)
{
    struct load_case_t {
        std::uint64_t addr;
        std::uint16_t size;
        std::vector<RvPiece> expected;
    };
    // An aligned 64-byte load is one piece and 256 bytes are four lines. 64 bytes at 0x80A0 cross
    // 0x80C0, so they split into 32 + 32.
    const std::vector<load_case_t> cases = {
        {0x8000, 64, {{READ, 0x8000, 64}}},
        {0x8000, 256, {{READ, 0x8000, 64}, {READ, 0x8040, 64}, {READ, 0x8080, 64}, {READ, 0x80C0, 64}}},
        {0x80A0, 64, {{READ, 0x80A0, 32}, {READ, 0x80C0, 32}}},
    };
    build();
    for (const load_case_t& c : cases) {
        SCOPED_TRACE(c.addr);
        elem_t* load = insert(RV(trace::LD, c.addr, c.size).writes({70}));
        const std::vector<Request> requests = take_requests();
        std::vector<RvPiece> pieces;
        for (const Request& r : requests) {
            pieces.push_back({r.get_op(), r.get_tag(), r.get_size()});
            // Reads carry no data size, and each piece names CPU 0, its instruction and the
            // NON_IN_OUT dependence type.
            EXPECT_EQ(r.get_data_size(), 0u);
            EXPECT_EQ(r.cpu_id, 0u);
            EXPECT_EQ(r.instruction_id, load->ins_id_);
            EXPECT_EQ(r.dep_type, runtime::NON_IN_OUT);
        }
        EXPECT_EQ(pieces, c.expected);
        // The load counts one pending request per piece, and leaves the load queue only once all
        // of them are acknowledged.
        EXPECT_EQ(load->num_pending_requests_, c.expected.size());
        // Every piece is matched by its acknowledgement; the last serves.
        acknowledge(requests);
        EXPECT_TRUE(load->served_);
        EXPECT_TRUE(rob_->load_queue_.empty());
    }
}

TEST_F(RiscvROBRequestTest, FirstPieceCarriesTheRequestedBytesAndLaterOnesWhatIsLeft)
{
    build();
    // Before any set-vector-length instruction the requested length is 0.
    insert(RV(trace::LD, 0x8000, 128).vl(8, 8));
    std::vector<Request> requests = take_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].remaining_bytes, 0u);

    // After the length is set, the first piece of 128 bytes reports 64 remaining bytes and the
    // second, 64 bytes further on, reports none left.
    insert(RV::set_vl(8, 8));
    insert(RV(trace::LD, 0x9000, 128).vl(4, 8));
    requests = take_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].remaining_bytes, 64u);
    EXPECT_EQ(requests[1].remaining_bytes, 0u);
}

TEST_F(RiscvROBRequestTest, LatestRequestedVectorLengthIsCarriedIntoLaterInstructions)
{
    build();
    RV set = RV::set_vl(16, 8);
    rob_->insert(set.get());
    EXPECT_EQ(set.get().requested_vl_, 16u);  // a set-vector-length keeps its own

    RV load = RV(trace::LD, 0x8000, 8).vl(4, 8);
    elem_t* entry = rob_->insert(load.get());
    // The load's own requested length 4 is replaced by the latest set value 16, in both the
    // caller's instruction and the entry's copy.
    EXPECT_EQ(load.get().requested_vl_, 16u);
    const auto& copy = dynamic_cast<const cpu::riscv_instruction_t&>(*entry->item_);
    EXPECT_EQ(copy.requested_vl_, 16u);
    EXPECT_EQ(copy.granted_vl_, 0u);  // the granted length is left alone

    RV later = RV::set_vl(2, 2);
    rob_->insert(later.get());
    RV add = RV(trace::VADD).vl(9, 8);
    rob_->insert(add.get());
    // A later set-vector-length replaces the carried value, so the VADD gets 2, not its own 9 nor
    // the earlier 16.
    EXPECT_EQ(add.get().requested_vl_, 2u);
}

TEST_F(RiscvROBRequestTest, PredictorDecidesCacheabilityOfEveryPiece)
{
    struct predictor_case_t {
        unsigned allow_non_cacheable;
        req_op_t read;
        req_op_t write;
    };
    // With 0 every piece is cacheable and with 1 every piece is non-cacheable; with 12 every piece
    // is cacheable, as the existing comment notes.
    const std::vector<predictor_case_t> cases = {
        {0, READ, WRITE},
        {1, req_op_t::NON_CACHEABLE_READ, req_op_t::NON_CACHEABLE_WRITE},
        {12, READ, WRITE},  // no predictor built: every piece cacheable
    };
    for (const predictor_case_t& c : cases) {
        SCOPED_TRACE(c.allow_non_cacheable);
        TearDown();
        config_ = engine::Config();
        set_cpu("allow_non_cacheable", c.allow_non_cacheable);
        build();
        elem_t* load = insert(RV(trace::LD, 0x80A0, 64).writes({70}));
        insert(RV(trace::ST, 0x9000, 128));
        const std::vector<Request> requests = take_requests();
        // The load is split at 0x80C0, and the 128-byte store at 0x9000 makes two 64-byte writes;
        // all four pieces get the same cacheability.
        EXPECT_EQ(rv_pieces_of(requests), (std::vector<RvPiece>{{c.read, 0x80A0, 32},
                                                {c.read, 0x80C0, 32},
                                                {c.write, 0x9000, 64},
                                                {c.write, 0x9040, 64}}));
        // Acknowledgements of either kind find their pieces.
        acknowledge(requests);
        EXPECT_TRUE(load->served_);
        EXPECT_TRUE(rob_->pending_stores_ins_id_.empty());
    }
}

// Caches only the pieces that start a 128-byte block, and notes what it was
// asked.
class EveryOtherLinePredictor : public ReusePredictor {
public:
    struct question_t {
        std::uint64_t pc;
        std::uint64_t addr;
        std::uint64_t size;
        bool temporal;
        bool operator==(const question_t&) const = default;
        friend void PrintTo(const question_t& q, std::ostream* os)
        {
            *os << "pc 0x" << std::hex << q.pc << " at 0x" << q.addr << std::dec << " size " << q.size
                << (q.temporal ? " temporal" : " non-temporal");
        }
    };

    // questions_ refers to the test's vector, and each is_cacheable call appends to it.
    explicit EveryOtherLinePredictor(std::vector<question_t>& questions)
        : ReusePredictor(64, false), questions_(questions)
    {
    }
    bool is_cacheable(std::uint64_t pc, std::uint64_t addr, std::uint64_t size, bool temporal) override
    {
        questions_.push_back({pc, addr, size, temporal});
        // 0x1040 % 128 = 64, so that piece is non-cacheable; 0x1080, 0x2000 and 0x2080 are
        // multiples of 128 and cacheable, while 0x2040 is not.
        return addr % 128 == 0;
    }
    void print_predictor_info() override {}

private:
    std::vector<question_t>& questions_;
};

TEST_F(RiscvROBRequestTest, EachPieceIsAskedWithThePcAndTemporalHintOfItsInstruction)
{
    build();
    std::vector<EveryOtherLinePredictor::question_t> questions;
    rob_->set_predictor(std::make_unique<EveryOtherLinePredictor>(questions));
    RV store = RV(trace::ST, 0x2000, 192).pc(0x44);
    store.get().temporal_ = false;
    insert(RV(trace::LD, 0x1040, 128).pc(0x40));
    insert(store);
    EXPECT_EQ(take_pieces(), (std::vector<RvPiece>{{req_op_t::NON_CACHEABLE_READ, 0x1040, 64},
                                                   {READ, 0x1080, 64},
                                                   {WRITE, 0x2000, 64},
                                                   {req_op_t::NON_CACHEABLE_WRITE, 0x2040, 64},
                                                   {WRITE, 0x2080, 64}}));
    using question_t = EveryOtherLinePredictor::question_t;
    // The predictor is asked once per 64-byte piece with its instruction's pc. The load keeps its
    // default temporal hint, true, and the store passes its cleared one.
    EXPECT_EQ(questions, (std::vector<question_t>{{0x40, 0x1040, 64, true},
                                                  {0x40, 0x1080, 64, true},
                                                  {0x44, 0x2000, 64, false},
                                                  {0x44, 0x2040, 64, false},
                                                  {0x44, 0x2080, 64, false}}));
}

TEST_F(RiscvROBRequestTest, StridedAccessesFollowTheMergeLimit)
{
    const std::list<std::uint64_t> elements = {0x100, 0x110, 0x120};
    const std::vector<RvPiece> one_per_element = {{READ, 0x100, 8}, {READ, 0x110, 8}, {READ, 0x120, 8}};
    struct strided_case_t {
        unsigned merge_limit;
        std::vector<RvPiece> expected;
    };
    // With limit 2, the three elements become one read from 0x100 to 0x120 + 8, that is 40 bytes.
    // The matching store yields the same piece count and first size.
    const std::vector<strided_case_t> cases = {
        {0, one_per_element},
        {1, one_per_element},  // first gap 16 > 8
        {2, {{READ, 0x100, 40}}},
    };
    for (const strided_case_t& c : cases) {
        SCOPED_TRACE(c.merge_limit);
        TearDown();
        config_ = engine::Config();
        set_cpu("strided_merge_limit", c.merge_limit);
        build();
        elem_t* load = insert(RV(trace::STRIDED_LD, 0, 8).elements(elements));
        EXPECT_EQ(take_pieces(), c.expected);
        insert(RV(trace::STRIDED_ST, 0, 8).elements({0x900, 0x910, 0x920}));
        const std::vector<RvPiece> writes = take_pieces();
        ASSERT_EQ(writes.size(), c.expected.size());
        EXPECT_EQ(writes.front(), (RvPiece{WRITE, 0x900, c.expected.front().bytes}));
        // The load counts one pending request per piece, whatever the merge limit made of its
        // elements.
        EXPECT_EQ(load->num_pending_requests_, c.expected.size());
    }
}

TEST_F(RiscvROBRequestTest, VectorAccessesWithoutBytesAreServedAtOnce)
{
    build();
    // Each access has no bytes to move, through an empty element list, a zero size or zero-size
    // elements.
    const std::vector<RV> accesses = {
        RV(trace::STRIDED_LD, 0, 8),  // empty element list
        RV(trace::GATHER, 0, 8),
        RV(trace::LD, 0x8000, 0),  // unit-stride of size 0
        RV(trace::STRIDED_LD, 0, 0).elements({0x100, 0x200}),  // elements of no bytes
    };
    for (const RV& access : accesses) {
        elem_t* entry = insert(access);
        EXPECT_TRUE(entry->served_) << entry->item_->to_string();
        EXPECT_EQ(entry->num_pending_requests_, 0u);
    }
    EXPECT_TRUE(out_->empty());
    // No request was sent, and every access is served at insertion and can retire at once.
    EXPECT_EQ(rob_->retire(16), accesses.size());
}

TEST_F(RiscvROBRequestTest, GathersAreSortedIntoRunsUnlessSlow)
{
    // Sorted, the elements are 0x100, 0x100, 0x108 and 0x118. The duplicate and 0x108 join a
    // 16-byte run from 0x100, while 0x118 starts after a gap at 0x110. The slow mode keeps list
    // order and duplicates, one piece each.
    const std::list<std::uint64_t> elements = {0x118, 0x100, 0x108, 0x100};
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow);
        TearDown();
        config_ = engine::Config();
        set_cpu("slow_gather_scatter", slow ? 1 : 0);
        build();
        elem_t* gather = insert(RV(trace::GATHER, 0, 8).elements(elements));
        const std::vector<Request> requests = take_requests();
        const std::vector<RvPiece> in_list_order = {
            {READ, 0x118, 8}, {READ, 0x100, 8}, {READ, 0x108, 8}, {READ, 0x100, 8}};
        const std::vector<RvPiece> runs = {{READ, 0x100, 16}, {READ, 0x118, 8}};
        const std::vector<RvPiece>& expected = slow ? in_list_order : runs;
        EXPECT_EQ(rv_pieces_of(requests), expected);
        // The element list itself is left as it was.
        EXPECT_EQ(dynamic_cast<const cpu::riscv_instruction_t&>(*gather->item_).addresses_, elements);

        insert(RV(trace::SCATTER, 0, 8).elements({0x908, 0x900}));
        const std::vector<RvPiece> writes = take_pieces();
        // The scatter's 0x908 and 0x900 sort into one 16-byte run, or stay two pieces in slow
        // mode.
        EXPECT_EQ(writes.size(), slow ? 2u : 1u);
        acknowledge(requests);
        EXPECT_TRUE(gather->served_);
    }
}

TEST_F(RiscvROBRequestTest, LongContiguousGatherIsOneRunOfLinePieces)
{
    // 8,192 contiguous 8-byte elements: one run of 65,536 bytes.
    build();
    std::list<std::uint64_t> elements;
    // 8,192 elements of 8 bytes make 65,536 contiguous bytes, which split into 65,536 / 64 = 1,024
    // line pieces; the last starts 64 bytes before the end.
    for (std::uint64_t i = 0; i < 8192; ++i) elements.push_back(0x100000 + 8 * i);
    elem_t* gather = insert(RV(trace::GATHER, 0, 8).elements(elements));
    const std::vector<Request> requests = take_requests();
    ASSERT_EQ(requests.size(), 1024u);
    EXPECT_EQ(requests.front().get_tag(), 0x100000u);
    EXPECT_EQ(requests.back().get_tag(), 0x100000u + 65536 - 64);
    acknowledge(requests);
    EXPECT_TRUE(gather->served_);
}

TEST_F(RiscvROBRequestTest, StridedAccessOverlappingItsElementsIsIssuedElementByElement)
{
    set_cpu("strided_merge_limit", 2);
    build();
    // A stride of 4 with 8-byte elements: no merged run is possible.
    insert(RV(trace::STRIDED_LD, 0, 8).elements({0x100, 0x104, 0x108}));
    EXPECT_EQ(take_pieces(), (std::vector<RvPiece>{{READ, 0x100, 8}, {READ, 0x104, 8}, {READ, 0x108, 8}}));
}

TEST_F(RiscvROBRequestTest, IssuedEntryKeepsItsElementsForLaterDependenceTests)
{
    build();
    // Three elements 256 bytes apart are never merged by default, so one read goes out per
    // element.
    elem_t* load = insert(RV(trace::STRIDED_LD, 0, 8).elements({0x100, 0x200, 0x300}));
    ASSERT_EQ(take_requests().size(), 3u);
    // A younger store on the last element must wait for the unserved load.
    elem_t* store = insert(RV(trace::ST, 0x300, 8));
    ASSERT_EQ(store->mem_dependencies_.size(), 1u);
    EXPECT_EQ(store->mem_dependencies_.front(), load);
    // No write for the store is sent while it depends on the load.
    EXPECT_TRUE(out_->empty());
}

TEST_F(RiscvROBRequestTest, StoreCopyTakesTheWritesWhenStoresRetireOnSubmission)
{
    build();
    // 64 bytes at 0x90 cross the line at 0xC0 and give two writes. By default the store copy, not
    // the store, counts them and keeps the store's id, which appears in pending_stores_ins_id_ and
    // on every write.
    elem_t* store = insert(RV(trace::ST, 0x90, 64));
    const std::vector<Request> writes = take_requests();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(store->num_pending_requests_, 0u);
    ASSERT_EQ(rob_->store_copies_.size(), 1u);
    EXPECT_EQ(rob_->store_copies_.front().num_pending_requests_, 2u);
    EXPECT_EQ(rob_->store_copies_.front().ins_id_, store->ins_id_);
    EXPECT_EQ(rob_->pending_stores_ins_id_, std::set<std::uint64_t>{store->ins_id_});
    for (const Request& w : writes) EXPECT_EQ(w.instruction_id, store->ins_id_);

    // The store itself retires without waiting for its writes.
    EXPECT_EQ(rob_->retire(1), 1u);
    rob_->process_ack(Ack(writes[0]));
    // The copy stays until its last write is acknowledged; then the copy, the pending id and the
    // store queue are all cleared.
    EXPECT_EQ(rob_->store_copies_.size(), 1u);
    rob_->process_ack(Ack(writes[1]));
    EXPECT_TRUE(rob_->store_copies_.empty());
    EXPECT_TRUE(rob_->pending_stores_ins_id_.empty());
    EXPECT_TRUE(rob_->store_queue_.empty());
}

TEST_F(RiscvROBRequestTest, StoreWaitsForItsWritesWithoutRetireOnSubmission)
{
    // With 0 the store itself holds both writes and cannot retire until they are acknowledged.
    set_cpu("retire_stores_on_submission", 0);
    build();
    elem_t* store = insert(RV(trace::ST, 0x90, 64));
    const std::vector<Request> writes = take_requests();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(store->num_pending_requests_, 2u);
    EXPECT_TRUE(rob_->store_copies_.empty());
    EXPECT_EQ(rob_->retire(1), 0u);
    acknowledge(writes);
    EXPECT_TRUE(rob_->pending_stores_ins_id_.empty());
    EXPECT_EQ(rob_->retire(1), 1u);
}

TEST_F(RiscvROBRequestTest, StoreWithoutWriteRequestIsReportedAndServed)
{
    for (const int retire_on_submission : {1, 0}) {
        SCOPED_TRACE(retire_on_submission);
        TearDown();
        config_ = engine::Config();
        set_cpu("retire_stores_on_submission", retire_on_submission);
        build();
        // The error line goes to standard output in both modes, and the store is still served and
        // retires.
        testing::internal::CaptureStdout();
        // Elements of no bytes: nothing to write.
        elem_t* store = insert(RV(trace::STRIDED_ST, 0, 0).elements({0x100, 0x140}));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "[ERROR] Store instruction did not generate any write Request.\n");
        EXPECT_TRUE(store->served_);
        EXPECT_TRUE(out_->empty());
        EXPECT_TRUE(rob_->pending_stores_ins_id_.empty());
        EXPECT_TRUE(rob_->store_copies_.empty());
        EXPECT_EQ(rob_->retire(1), 1u);
    }
}

TEST_F(RiscvROBRequestTest, StoreWithoutElementsIsServedSilently)
{
    build();
    testing::internal::CaptureStdout();
    // A scatter with no elements reaches neither the error message nor any queue.
    elem_t* store = insert(RV(trace::SCATTER, 0, 8));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(store->served_);
    EXPECT_TRUE(rob_->pending_stores_ins_id_.empty());
    EXPECT_TRUE(rob_->store_copies_.empty());
}

using RiscvROBRequestDeathTest = RiscvROBRequestTest;

TEST_F(RiscvROBRequestDeathTest, UnmatchedAcknowledgementEndsTheRun)
{
    build();
    insert(RV(trace::ST, 0x1a40, 8));
    const Request write = take_requests().front();
    Request other_size = write;
    // The acknowledgement names the right address, 0x1a40, but size 4 instead of 8, so no pending
    // request matches and the run exits with 255.
    other_size.data_size = 4;
    EXPECT_EXIT(rob_->process_ack(Ack(other_size)), testing::ExitedWithCode(255),
                "ROB::process_ack\\(\\): Cannot find pending load for address 1a40 and size 4\\. cycle:0");
    // A read that was never issued fails the same way, and the message names its address in hex
    // and its size.
    const Request read(req_op_t::READ, 0x2000, 16);
    EXPECT_EXIT(rob_->process_ack(Ack(read)), testing::ExitedWithCode(255),
                "Cannot find pending load for address 2000 and size 16\\. cycle:0");
}

TEST_F(RiscvROBRequestDeathTest, InsertingAnInstructionThatIsNotRiscvEndsTheRun)
{
    build();
    // A vector operation of the complex model passes the complex check but
    // carries no vector length: it must be refused before it is counted.
    cpu::complex_instruction_t complex;
    complex.op_ = trace::VADD;
    cpu::basic_instruction_t basic;
    basic.op_ = trace::LD;
    const char* refused = "\\[ERROR\\] The RISC-V reorder buffer takes only RISC-V instructions, got ";
    EXPECT_EXIT(rob_->insert(complex), testing::ExitedWithCode(255), refused);
    EXPECT_EXIT(rob_->insert(basic), testing::ExitedWithCode(255), refused);
}

TEST_F(RiscvROBRequestTest, DestructionWithWritesInFlightWarnsNamingTheStores)
{
    build();
    // The load and the two stores take ids 0, 1 and 2, and only the stores, which still wait for
    // write acknowledgements, are named in the warning.
    insert(RV(trace::LD, 0x100, 8));
    insert(RV(trace::ST, 0x200, 8));
    insert(RV(trace::ST, 0x300, 8));
    take_requests();
    LogCapture log;
    // Destroying the buffer while writes are unacknowledged emits one warning line at log level 1.
    rob_.reset();
    const std::string warning = "[LOG LEVEL=1] [WARNING] RISC-V reorder buffer destroyed while stores "
                                "wait for write acknowledgements: 1 2";
    EXPECT_EQ(log.lines(), std::vector<std::string>{warning});
}

}  // namespace
}  // namespace sim::test
