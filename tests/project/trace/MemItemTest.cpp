/*
 * Checks how a memory trace item (mitem_t) is built from a static instruction (minst_t) and an
 * address. The constructor picks a kind, a size and a latency from the operation, its load and
 * store sizes, its SVE flag and, for SVE, the low 32 bits of the encoding through classify_sve.
 * Tables of cases drive most tests, and every row is checked through the constructor. Some SVE
 * encodings print a note to standard output, so the tests capture it. The file also checks the
 * packed sizes of both structures, the default item, and the first-in first-out item queue with
 * its death checks on empty use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/trace/mem/types.h"

namespace {

using sim::trace::minst_t;
using sim::trace::mitem_t;
namespace trace = sim::trace;

// Builds a static instruction with source registers 1, 2, 3 and destination 4, so each test can
// check that the item copies them whatever its kind.
minst_t static_inst(trace::op_t op, std::uint8_t load_size = 0, std::uint8_t store_size = 0,
                    std::uint8_t flags = 0, std::uint64_t encoding = 0)
{
    minst_t inst;
    inst.op_ = op;
    inst.encoding_ = encoding;
    // Only the low four bits of flags are kept; a flag above bit 3 would be lost.
    inst.flags_ = flags & 0xF;
    inst.load_size_ = load_size;
    inst.store_size_ = store_size;
    inst.src_regs_[0] = 1;
    inst.src_regs_[1] = 2;
    inst.src_regs_[2] = 3;
    inst.dst_reg_ = 4;
    return inst;
}

// One row of the table below: the instruction, and the kind, size and latency the item must take
// from it.
struct item_case_t {
    const char* name;
    minst_t inst;
    mitem_t::op_t op;
    std::uint16_t size;
    std::uint8_t latency;
};

// Loads take the load size and stores take the store size, whatever the other size holds: ST with
// load 3 and store 8 gives 8. An SVE memory access adds both sizes, 8 + 4 = 12. LL, SC, REM_LD,
// GATHER and FENCE1 become NOMEM with size 0 despite their sizes. Vector kinds take their latency
// from the latency table (VADD 6, VDIV 21, VMASK 4), and every other row has latency 1. VDIV stays
// VECTOR even with the SVE flag set.
TEST(MemItemTest, KindSizeAndLatencyByStaticInstruction)
{
    const std::uint8_t sve = minst_t::FLAG_SVE;
    const item_case_t cases[] = {
        {"LD takes the load size", static_inst(trace::LD, 8, 3), mitem_t::LOAD, 8, 1},
        {"LDL is a load", static_inst(trace::LDL, 4, 0), mitem_t::LOAD, 4, 1},
        {"LD of size 0 stays 0", static_inst(trace::LD, 0, 5), mitem_t::LOAD, 0, 1},
        {"ST takes the store size", static_inst(trace::ST, 3, 8), mitem_t::STORE, 8, 1},
        {"STL is a store", static_inst(trace::STL, 0, 2), mitem_t::STORE, 2, 1},
        {"LD with the SVE flag stays a load", static_inst(trace::LD, 8, 0, sve, 0xA4000000),
         mitem_t::LOAD, 8, 1},
        {"IALU", static_inst(trace::IALU, 8, 8), mitem_t::NOMEM, 0, 1},
        {"LL", static_inst(trace::LL, 8, 0), mitem_t::NOMEM, 0, 1},
        {"SC", static_inst(trace::SC, 0, 8), mitem_t::NOMEM, 0, 1},
        {"REM_LD", static_inst(trace::REM_LD, 8, 0), mitem_t::NOMEM, 0, 1},
        {"GATHER", static_inst(trace::GATHER, 8, 0), mitem_t::NOMEM, 0, 1},
        {"FENCE1", static_inst(trace::FENCE1), mitem_t::NOMEM, 0, 1},
        {"VADD", static_inst(trace::VADD), mitem_t::VECTOR, 0, 6},
        {"VMUL", static_inst(trace::VMUL), mitem_t::VECTOR, 0, 6},
        {"VDIV", static_inst(trace::VDIV, 0, 0, sve), mitem_t::VECTOR, 0, 21},
        {"VMASK", static_inst(trace::VMASK), mitem_t::VECTOR, 0, 4},
        {"SVE memory access adds both sizes", static_inst(trace::OTHER, 8, 4, sve, 0xA4002000),
         mitem_t::SVE_MEM, 12, 1},
        {"SVE without access", static_inst(trace::OTHER, 8, 4, sve, 0xA4008000),
         mitem_t::SVE_NOMEM, 0, 1},
    };
    // Every row is built at address 0x1234 and must also keep that address, zero reserved fields
    // and the copied registers.
    for (const item_case_t& c : cases) {
        const mitem_t item(c.inst, 0x1234);
        // The kind is cast to int so that a failure prints it as a number.
        EXPECT_TRUE(item.op_ == c.op) << c.name << ": kind " << int(item.op_);
        EXPECT_TRUE(item.size_ == c.size) << c.name << ": size " << item.size_;
        EXPECT_TRUE(item.latency_ == c.latency) << c.name << ": latency " << int(item.latency_);
        EXPECT_TRUE(item.addr_ == 0x1234) << c.name;
        EXPECT_TRUE(item.reserved_ == 0 && item.reserved_bits_ == 0) << c.name;
        EXPECT_TRUE(item.src_regs_[0] == 1 && item.src_regs_[1] == 2 && item.src_regs_[2] == 3 &&
                    item.dst_reg_ == 4)
            << c.name;
    }
}

// One SVE row: a 32-bit encoding word and the kind classify_sve must return for it.
struct sve_case_t {
    const char* name;
    std::uint32_t word;
    mitem_t::op_t kind;
};

// Sets the listed bit positions in a word, e.g. bits({15, 13}) gives 0x8000 | 0x2000 = 0xA000.
std::uint32_t bits(std::initializer_list<unsigned> set)
{
    std::uint32_t word = 0;
    for (const unsigned b : set) {
        word |= 1U << b;
    }
    return word;
}

TEST(MemItemTest, SveClassificationByEncodingGroup)
{
    const mitem_t::op_t MEM = mitem_t::SVE_MEM;
    const mitem_t::op_t NOMEM = mitem_t::SVE_NOMEM;
    // The high bits shared by each group of rows; the bits() sets are ORed onto them.
    const std::uint32_t A4 = 0xA4000000, C4 = 0xC4000000, E4 = 0xE4000000, G84 = 0x84000000;
    // Rows go group by group, and within the 0x84 group they follow the order in which
    // classify_sve applies its tests. The row named "test 3 precedes test 8" passes only while
    // that order holds.
    const sve_case_t cases[] = {
        // Contiguous loads: bits 15 to 13 select the form.
        {"A4 form 000 (load and broadcast)", A4, MEM},
        {"A4 form 001, bit 20 clear", A4 | bits({13}), MEM},
        {"A4 form 001, bit 20 set", A4 | bits({13, 20}), NOMEM},
        {"A4 form 010", A4 | bits({14}), MEM},
        {"A4 form 011", A4 | bits({14, 13}), MEM},
        {"A4 form 100", A4 | bits({15}), NOMEM},
        {"A4 form 100, bit 20 set", A4 | bits({15, 20}), NOMEM},
        {"A4 form 101", A4 | bits({15, 13}), MEM},
        {"A4 form 110", A4 | bits({15, 14}), MEM},
        {"A4 form 111", A4 | bits({15, 14, 13}), MEM},
        // 64-bit gathers.
        {"C4 no bit", C4, MEM},
        {"C4 bit 15", C4 | bits({15}), NOMEM},
        {"C4 bits 15 21", C4 | bits({15, 21}), MEM},
        {"C4 bits 15 22", C4 | bits({15, 22}), MEM},
        {"C4 bits 15 14 13", C4 | bits({15, 14, 13}), MEM},
        {"C4 bits 15 14 13 4", C4 | bits({15, 14, 13, 4}), NOMEM},
        // Stores.
        {"E4 bit 14", E4 | bits({14}), MEM},
        {"E4 bit 15", E4 | bits({15}), MEM},
        {"E4 neither", E4 | bits({13, 4}), NOMEM},
        // 32-bit gathers: bits 21 and 15 clear.
        {"84 no bit", G84, MEM},
        {"84 bit 24 only", G84 | bits({24}), MEM},
        {"84 bits 24 23", G84 | bits({24, 23}), NOMEM},
        // 32-bit gathers: the ordered tests.
        {"84 test 1", G84 | bits({15, 14, 4}), MEM},
        {"84 test 2: bits 21 15", G84 | bits({21, 15}), MEM},
        {"84 test 2: bits 21 15 14 4", G84 | bits({21, 15, 14, 4}), MEM},
        {"84 test 3: bits 22 15", G84 | bits({22, 15}), NOMEM},
        {"84 test 4", G84 | bits({21}), MEM},
        {"84 test 4 fails on bit 4, none after", G84 | bits({21, 4}), NOMEM},
        {"84 test 5: bits 23 21", G84 | bits({23, 21}), MEM},
        {"84 test 5: bits 24 21", G84 | bits({24, 21, 4}), MEM},
        {"84 test 5 mask: bits 24 23 21", G84 | bits({24, 23, 21, 4}), NOMEM},
        {"84 test 6", G84 | bits({24, 23, 21}), MEM},
        {"84 test 6 fails on bit 13", G84 | bits({24, 23, 21, 13}), NOMEM},
        {"84 test 7", G84 | bits({24, 23, 21, 14}), MEM},
        {"84 test 7 fails on bit 15", G84 | bits({24, 23, 15, 14}), NOMEM},
        {"84 test 8", G84 | bits({24, 23, 22, 21}), MEM},
        {"84 test 8 fails on bit 4", G84 | bits({24, 23, 22, 21, 4}), NOMEM},
        {"84 test 3 precedes test 8", G84 | bits({24, 23, 22, 15}), NOMEM},
        {"84 bit 15 alone", G84 | bits({15}), NOMEM},
        // Other groups.
        {"group 0x86000000", 0x86000000, NOMEM},
        {"group 0xA6000000", 0xA6000000 | bits({14}), NOMEM},
        {"zero word", 0, NOMEM},
    };
    for (const sve_case_t& c : cases) {
        // Some encodings print a note, as the load-and-broadcast test shows, so the output is
        // captured and dropped to keep it out of the test log.
        testing::internal::CaptureStdout();
        EXPECT_EQ(trace::classify_sve(c.word), c.kind) << c.name;
        testing::internal::GetCapturedStdout();
        // Only the low 32 bits of the encoding are read.
        for (const std::uint64_t high : {0ULL, 0xFFFFFFFF00000000ULL, 0x0000000100000000ULL}) {
            testing::internal::CaptureStdout();
            // Load size 2 plus store size 3 means an SVE_MEM item must have size 5 and an
            // SVE_NOMEM item size 0, as checked below.
            const mitem_t item(static_inst(trace::OTHER, 2, 3, minst_t::FLAG_SVE, high | c.word), 0);
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(item.op_ == c.kind) << c.name << " high " << high;
            EXPECT_TRUE(item.size_ == (c.kind == MEM ? 5 : 0)) << c.name;
        }
    }
}

// The A4 word with no form bits set prints the note once for the item built, and its size is 4 + 4
// = 8.
TEST(MemItemTest, LoadAndBroadcastPrintsItsNote)
{
    testing::internal::CaptureStdout();
    const mitem_t bcast(static_inst(trace::OTHER, 4, 4, minst_t::FLAG_SVE, 0xA4000000), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SVE load and bcast.\n");
    EXPECT_TRUE(bcast.op_ == mitem_t::SVE_MEM && bcast.size_ == 8);

    testing::internal::CaptureStdout();
    // 0xA4006000 sets bits 14 and 13, form 011, which is a memory access but prints nothing;
    // neither does a plain LD of size 0, so the captured text stays empty across both.
    const mitem_t other(static_inst(trace::OTHER, 4, 4, minst_t::FLAG_SVE, 0xA4006000), 0);
    const mitem_t zero_load(static_inst(trace::LD, 0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MemItemTest, StaticInstructionOfVectorKindWithoutSveFlag)
{
    // The SVE flag is read only for kinds that match no other case.
    const mitem_t item(static_inst(trace::IALU, 4, 4, 0, 0xA4002000), 0);
    EXPECT_TRUE(item.op_ == mitem_t::NOMEM);
}

// These checks run at compile time, so a change to either layout breaks the build rather than a
// test run.
TEST(MemItemTest, PackedLayout)
{
    static_assert(sizeof(minst_t) == 25);
    static_assert(sizeof(mitem_t) == 24);
}

// The items differ only in their addresses, so the order they leave in can be read from them.
TEST(MemItemQueueTest, ItemsLeaveInPushOrder)
{
    sim::trace::mem::mitem_queue_t queue;
    EXPECT_TRUE(queue.empty());
    for (std::uint64_t addr : {0x40, 0x80, 0xc0}) {
        mitem_t item;
        item.addr_ = addr;
        queue.push(item);
    }
    for (std::uint64_t addr : {0x40, 0x80, 0xc0}) {
        // The ASSERT stops the test before front() is called on an empty queue, which would end
        // the process as the next test shows.
        ASSERT_FALSE(queue.empty());
        EXPECT_TRUE(queue.front().addr_ == addr);
        queue.pop();
    }
    EXPECT_TRUE(queue.empty());
}

TEST(MemItemQueueTest, FrontAndPopRequireItems)
{
    sim::trace::mem::mitem_queue_t queue;
    // Both calls end the process through a check that items_ is not empty; the parentheses are
    // escaped because the message is a regular expression.
    EXPECT_DEATH(queue.front(), "not items_.empty\\(\\)");
    EXPECT_DEATH(queue.pop(), "not items_.empty\\(\\)");
}

TEST(MemItemTest, DefaultItemIsZero)
{
    // A default-built item has address, kind, size and latency all zero.
    const mitem_t item;
    EXPECT_TRUE(item.addr_ == 0 && item.op_ == 0 && item.size_ == 0 && item.latency_ == 0);
}

}  // namespace
