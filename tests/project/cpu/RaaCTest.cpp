/*
 * Exercises RaaC, a table that records which vector register last held the data at a memory
 * address and size. For a later load, check returns that register, or -1 when no valid record
 * matches. Each case builds a fresh table through table(), over one RegMap whose predicate marks
 * registers 68 to 99 as vector. update records loads by their destination and stores by their
 * source. update_on_ev invalidates records by address. When the table is full, dropping a record
 * is charged to the RegMap's released count of that record's register. validity() and writers()
 * read the entries in table order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/modules/cpu/models/raac.h"
#include "core/modules/cpu/models/reg_renaming.h"
#include "cpu/ComplexRig.h"

namespace sim::test {
namespace {

using cpu::timing_models::RaaC;
using cpu::timing_models::raac_entry_t;
using cpu::timing_models::RegMap;

// A load's data register is its destination, which the table records from writes; store() puts the
// register in reads, because a store's data is its source.
Ins load(std::uint64_t addr, std::uint16_t size, std::uint16_t reg)
{
    return std::move(Ins(trace::LD, addr, size).writes({reg}));
}

Ins store(std::uint64_t addr, std::uint16_t size, std::uint16_t reg)
{
    return std::move(Ins(trace::ST, addr, size).reads({reg}));
}

class RaaCTest : public ::testing::Test {
protected:
    // Each call replaces table_, so a reference returned by an earlier call is left dangling once
    // a new table is built.
    RaaC& table(unsigned capacity)
    {
        table_ = std::make_unique<RaaC>(rig_.sim(), capacity, regs_);
        return *table_;
    }
    std::vector<bool> validity() const
    {
        std::vector<bool> valid;
        for (const raac_entry_t& entry : table_->get_entries()) valid.push_back(entry.valid_);
        return valid;
    }
    std::vector<std::uint64_t> writers() const
    {
        std::vector<std::uint64_t> ids;
        for (const raac_entry_t& entry : table_->get_entries()) ids.push_back(entry.ins_id_);
        return ids;
    }

    void SetUp() override
    {
        // SetUp runs before any test body calls table(), so every table built through the fixture
        // finds the predicate already set; without it, update throws, as the last case shows.
        regs_.set_is_vector([](unsigned short reg) { return reg >= 68 && reg <= 99; });
    }

    SimulatorRig rig_;
    // rig_ is declared first, so rig_.sim() exists when regs_ is built; a limit of 0 puts no cap
    // on registers.
    RegMap regs_{rig_.sim(), 0, ""};
    std::unique_ptr<RaaC> table_;
};

TEST_F(RaaCTest, ALoadHitsOnlyTheExactAddressAndSizeOfAStoredRegister)
{
    RaaC& raac = table(4);
    raac.update(store(0x1000, 8, 70).get(), 1);
    // A hit needs both fields to match: the same address with 4 bytes misses, and 8 bytes at
    // 0x1004 misses, while the one entry stays in the table.
    EXPECT_EQ(raac.check(load(0x1000, 8, 75).get()), 70);
    EXPECT_EQ(raac.check(load(0x1000, 4, 75).get()), -1);
    EXPECT_EQ(raac.check(load(0x1004, 8, 75).get()), -1);
    EXPECT_EQ(raac.get_num_entries(), 1u);
}

TEST_F(RaaCTest, OnlyTheNewestRecordOfAnAddressStaysValid)
{
    RaaC& raac = table(4);
    raac.update(load(0x1000, 8, 70).get(), 1);
    // The 16-byte record at the same address invalidates the 8-byte one without removing it, so
    // two entries remain and only the newer size hits.
    raac.update(load(0x1000, 16, 71).get(), 2);
    EXPECT_EQ(validity(), (std::vector<bool>{false, true}));
    EXPECT_EQ(raac.check(load(0x1000, 16, 75).get()), 71);
    EXPECT_EQ(raac.check(load(0x1000, 8, 75).get()), -1);
}

TEST_F(RaaCTest, AnEvictionInvalidatesRecordsStartingAtTheAddressOnly)
{
    RaaC& raac = table(4);
    raac.update(load(0x1000, 8, 70).get(), 1);
    raac.update(load(0x1008, 8, 71).get(), 2);
    // Only the record whose address is exactly 0x1000 is invalidated; the one at 0x1008 stays
    // valid and still hits.
    raac.update_on_ev(0x1000);
    EXPECT_EQ(validity(), (std::vector<bool>{false, true}));
    EXPECT_EQ(raac.check(load(0x1008, 8, 75).get()), 71);
}

TEST_F(RaaCTest, AVectorOperationTakesAPlaceWithoutEverHitting)
{
    RaaC& raac = table(1);
    raac.update(load(0x1000, 8, 70).get(), 1);
    // With capacity 1, the VADD's vector destination takes the only slot from the load, and its
    // entry has address 0, size 0 and is invalid, so neither the old address nor a zero-size
    // lookup hits.
    raac.update(Ins(trace::VADD).writes({72}).get(), 2);
    ASSERT_EQ(raac.get_entries().size(), 1u);
    const raac_entry_t& entry = raac.get_entries().front();
    EXPECT_EQ(entry.address_, 0u);
    EXPECT_EQ(entry.size_, 0u);
    EXPECT_FALSE(entry.valid_);
    EXPECT_EQ(raac.check(load(0x1000, 8, 75).get()), -1);
    EXPECT_EQ(raac.check(load(0, 0, 75).get()), -1);
}

TEST_F(RaaCTest, AFullTableDropsItsOldestRecordAndChargesItsRegister)
{
    RaaC& raac = table(2);
    raac.update(load(0x100, 8, 70).get(), 5);
    raac.update(load(0x200, 8, 71).get(), 6);
    // Capacity 2 and a third record: the front record (writer 5, register 70) is dropped, leaving
    // writers 6 and 7, and 70's released count goes from 0 to -1.
    raac.update(load(0x300, 8, 72).get(), 7);
    EXPECT_EQ(writers(), (std::vector<std::uint64_t>{6, 7}));
    // Nothing was freed for 70: the count goes below zero.
    EXPECT_EQ(regs_.get_released(70), -1);
}

TEST_F(RaaCTest, AnOlderRecordBehindAYoungerOneIsDroppedWhenItsRegisterHasASurplus)
{
    RaaC& raac = table(2);
    raac.update(load(0x100, 8, 70).get(), 9);
    raac.update(load(0x200, 8, 71).get(), 4);
    // The record of writer 4 (register 71) sits behind that of writer 9. Because 71 now has a
    // surplus of 1, that record is dropped instead of the front one, and the surplus goes from 1
    // to 0 while 70 stays at 0.
    regs_.released(71) = 1;
    raac.update(load(0x300, 8, 72).get(), 10);
    EXPECT_EQ(writers(), (std::vector<std::uint64_t>{9, 10}));
    EXPECT_EQ(regs_.get_released(71), 0);
    EXPECT_EQ(regs_.get_released(70), 0);
}

TEST_F(RaaCTest, InstructionsWithoutAVectorDataRegisterLeaveTheTableAlone)
{
    RaaC& raac = table(4);
    raac.update(store(0x1000, 8, 3).get(), 1);              // scalar source
    raac.update(Ins(trace::LD, 0x1000, 8).get(), 2);        // no destination
    raac.update(Ins(trace::ST, 0x1000, 8).writes({70}).get(), 3);  // a store's data is its source
    EXPECT_TRUE(raac.get_entries().empty());
}

TEST_F(RaaCTest, CapacityZeroDisablesTheTable)
{
    // Capacity 0 turns the table off: enabled() is false, update stores nothing, and check misses.
    RaaC& raac = table(0);
    EXPECT_FALSE(raac.enabled());
    raac.update(store(0x1000, 8, 70).get(), 1);
    EXPECT_TRUE(raac.get_entries().empty());
    EXPECT_EQ(raac.check(load(0x1000, 8, 75).get()), -1);
}

TEST_F(RaaCTest, AMissingVectorPredicateThrows)
{
    RegMap bare(rig_.sim(), 0, "");
    // bare never gets set_is_vector, so testing register 70 calls an empty std::function; an
    // instruction with no registers never calls the predicate.
    RaaC raac(rig_.sim(), 2, bare);
    EXPECT_THROW(raac.update(load(0x1000, 8, 70).get(), 1), std::bad_function_call);
    raac.update(Ins(trace::LD, 0x1000, 8).get(), 1);  // no register to test
}

}  // namespace
}  // namespace sim::test
