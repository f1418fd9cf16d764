#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <limits>

#include "core/logic/memory/DRAM.h"

namespace {

using sim::logic::memory::DRAM;

// Exposes the geometry and the bank table for inspection.
class ProbeDRAM : public DRAM {
public:
    using DRAM::DRAM;
    uint32_t ranks() const { return num_ranks_; }
    uint32_t banks() const { return num_banks_; }
    uint32_t rows() const { return num_rows_; }
    uint32_t columns() const { return num_columns_; }
    uint64_t capacity() const { return capacity_; }
    std::size_t rank_slots() const { return banks_.size(); }
    bool rank_present(std::size_t r) const { return banks_[r] != nullptr; }
    std::size_t bank_slots(std::size_t r) const { return banks_[r]->size(); }
};

// Rank bit 30, banks in bits 27-29, rows in bits 13-26, columns in bits 6-12:
// a contiguous 2 GiB layout of 64-byte lines.
ProbeDRAM make_layout()
{
    return ProbeDRAM(std::bitset<64>(uint64_t{1} << 30), std::bitset<64>(uint64_t{0x7} << 27),
                     std::bitset<64>(uint64_t{0x3fff} << 13), std::bitset<64>(uint64_t{0x7f} << 6));
}

struct IndexCase {
    uint64_t mask;
    uint64_t addr;
    uint32_t expected;
};

class DRAMIndexTable : public ::testing::TestWithParam<IndexCase> {};

TEST_P(DRAMIndexTable, GathersMaskedBitsUpward)
{
    const IndexCase& c = GetParam();
    const DRAM dram(0, 0, 0, 0);
    EXPECT_EQ(dram.get_index(c.addr, c.mask), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DRAMIndexTable,
    ::testing::Values(
        // Scattered bits 1, 2, 6, 7.
        IndexCase{0b1100'0110, 0b1000'0100, 0b1010},
        // An empty mask selects nothing.
        IndexCase{0, ~uint64_t{0}, 0},
        // A run reaching bit 63.
        IndexCase{uint64_t{0xf} << 60, uint64_t{0xa} << 60, 0xa},
        // Every bit: only the low 32 gathered bits are kept.
        IndexCase{~uint64_t{0}, 0x1234'5678'9abc'def0, 0x9abc'def0},
        // More than 32 bits starting high: the low 32 gathered bits.
        IndexCase{~uint64_t{0} << 8, 0xffee'ddcc'bbaa'9988, 0xccbb'aa99},
        // Bit 0 and bit 63 only.
        IndexCase{(uint64_t{1} << 63) | 1, (uint64_t{1} << 63), 0b10},
        // Runs separated by a one-bit gap.
        IndexCase{0b1110'1110, 0b1010'0110, 0b101'011}));

TEST(DRAMModel, GeometryOfAContiguousLayout)
{
    const ProbeDRAM dram = make_layout();
    EXPECT_EQ(dram.ranks(), 2u);
    EXPECT_EQ(dram.banks(), 8u);
    EXPECT_EQ(dram.rows(), 16384u);
    EXPECT_EQ(dram.columns(), 128u);
    EXPECT_EQ(dram.capacity(), uint64_t{1} << 31);

    const uint64_t addr = (uint64_t{1} << 30) | (uint64_t{5} << 27) | (uint64_t{1234} << 13) |
                          (uint64_t{77} << 6) | 0x3f;
    EXPECT_EQ(dram.get_rank_index(addr), 1u);
    EXPECT_EQ(dram.get_bank_index(addr), 5u);
    EXPECT_EQ(dram.get_row_index(addr), 1234u);
    EXPECT_EQ(dram.get_column_index(addr), 77u);
}

TEST(DRAMModel, EmptyAndOversizedMasksStayDefined)
{
    const ProbeDRAM empty(0, 0, 0, 0);
    EXPECT_EQ(empty.ranks(), 1u);
    EXPECT_EQ(empty.columns(), 1u);
    EXPECT_EQ(empty.capacity(), 1u);

    // A full mask has no meaningful count: it saturates instead of wrapping.
    const ProbeDRAM full(~uint64_t{0}, 0, 0, 0);
    EXPECT_EQ(full.ranks(), std::numeric_limits<uint32_t>::max());
}

TEST(DRAMModel, BanksAreCreatedOnFirstUse)
{
    ProbeDRAM dram = make_layout();
    EXPECT_EQ(dram.rank_slots(), 0u);

    // Rank 1, bank 3: both vectors grow only as far as the reached index.
    const uint64_t addr = (uint64_t{1} << 30) | (uint64_t{3} << 27);
    DRAM::Bank* bank = dram.get_bank(addr);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(dram.rank_slots(), 2u);
    EXPECT_FALSE(dram.rank_present(0));
    EXPECT_EQ(dram.bank_slots(1), 4u);
    EXPECT_EQ(dram.get_bank(addr), bank);
    // Another row of the same bank is the same bank object.
    EXPECT_EQ(dram.get_bank(addr | (uint64_t{9} << 13)), bank);

    // A query alone creates the bank: fresh banks are closed and idle.
    EXPECT_FALSE(dram.get(0));
    EXPECT_TRUE(dram.rank_present(0));
    EXPECT_FALSE(dram.is_busy(0));
}

TEST(DRAMModel, RowBufferStateMachine)
{
    ProbeDRAM dram = make_layout();
    const uint64_t row7 = uint64_t{7} << 13;
    const uint64_t row8 = uint64_t{8} << 13;

    EXPECT_TRUE(dram.precharge(row7));
    EXPECT_FALSE(dram.precharge(row7));  // already precharged
    EXPECT_FALSE(dram.get(row7));
    dram.set(row7);
    EXPECT_TRUE(dram.get(row7));
    EXPECT_TRUE(dram.get(row7 | 0x40));  // another column of the open row
    EXPECT_FALSE(dram.get(row8));        // same bank, another row
    EXPECT_EQ(dram.get_bank(row7)->get_row_buffer(), 7u);

    dram.invalidate(row7);
    EXPECT_FALSE(dram.get(row7));
    EXPECT_TRUE(dram.precharge(row8));
    dram.set(row8);
    EXPECT_TRUE(dram.get(row8));
    EXPECT_FALSE(dram.get(row7));
}

TEST(DRAMModel, BusyFlagIsIndependentOfTheRowBuffer)
{
    ProbeDRAM dram = make_layout();
    dram.set_busy(0);
    EXPECT_TRUE(dram.is_busy(0));
    EXPECT_TRUE(dram.precharge(0));
    dram.set(0);
    EXPECT_TRUE(dram.is_busy(0));
    dram.unset_busy(0);
    EXPECT_FALSE(dram.is_busy(0));
    EXPECT_TRUE(dram.get(0));
}

TEST(DRAMModelDeathTest, BankOperationsInTheWrongStateAbort)
{
    ProbeDRAM dram = make_layout();
    EXPECT_DEATH(dram.get_bank(0)->get_row_buffer(), "valid_ == true");
    EXPECT_DEATH(dram.set(0), "precharge_ == true");
    EXPECT_DEATH(dram.unset_busy(0), "busy_ == true");
    dram.set_busy(0);
    EXPECT_DEATH(dram.set_busy(0), "busy_ == false");
    dram.precharge(0);
    dram.set(0);
    EXPECT_DEATH(dram.precharge(0), "valid_ == false");
}

}  // namespace
