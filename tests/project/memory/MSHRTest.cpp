/*
 * Checks the MSHR table on 64-byte lines. Allocation aligns the address down to its line, one
 * entry covers every byte of that line, and capacity comes from the Global size key. Removal
 * checks its preconditions with assertions whose messages the death tests match, and print_status
 * lists the count and each tag. The fixture builds a four-entry table and clears it in its
 * destructor.
 */
#include <gtest/gtest.h>

#include "core/engine/Config.h"
#include "core/logic/memory/MSHR.h"
#include "support/LogCapture.h"

namespace {

using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using sim::logic::memory::MSHR;

// Holds only Global.size, the one key the constructor needs; without it the constructor exits, as
// the missing-size test shows.
sim::engine::Config mshr_config(int size)
{
    sim::engine::Config config;
    config.add_value(size, "size", "Global");
    return config;
}

class MSHRTableTest : public ::testing::Test {
protected:
    MSHRTableTest() : mshr_(mshr_config(4), 64) {}
    // Entries that a test leaves behind, even ones with waiting requests, are dropped before the
    // table is destroyed.
    ~MSHRTableTest() override { mshr_.clear_entries(); }

    MSHR mshr_;
};

TEST(MSHRSizeTest, ZeroSizeTableIsAlwaysFull)
{
    // A zero-size table refuses the very first allocation and reports no free room.
    MSHR mshr(mshr_config(0), 64);
    EXPECT_EQ(mshr.allocate_entry(0x40, Request()), nullptr);
    EXPECT_EQ(mshr.get_free_size(), 0u);
}

TEST(MSHRSizeTest, MissingSizeIsFatal)
{
    // The missing label ends the process with status 255 instead of throwing.
    EXPECT_EXIT(MSHR(sim::engine::Config(), 64), ::testing::ExitedWithCode(255),
                "Cannot find label Global");
}

TEST_F(MSHRTableTest, NewEntryKeepsUnmaskedRequest)
{
    // 0x1234 on 64-byte lines aligns down to tag 0x1200, while the stored request keeps the
    // unaligned 0x1234.
    const Request request(req_op_t::WRITE, 0x1234, 0, 8);
    MSHR::entry_t* e = mshr_.allocate_entry(0x1234, request);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tag_, 0x1200u);
    // A new entry starts in state NEW at time 0 with write_ false, even though its request is a
    // WRITE.
    EXPECT_EQ(e->state_.value_, MSHR::MSHRState::NEW);
    EXPECT_EQ(e->state_.time_, 0u);
    EXPECT_EQ(e->request_.get_tag(), 0x1234u);
    EXPECT_EQ(e->request_.get_op(), req_op_t::WRITE);
    EXPECT_FALSE(e->write_);
}

TEST_F(MSHRTableTest, LookupCoversExactlyOneLine)
{
    MSHR::entry_t* e = mshr_.allocate_entry(0x1000, Request());
    // Every byte from 0x1000 to 0x103f finds the same entry; 0x1040 starts the next line and 0xfff
    // ends the previous one.
    for (sim::engine::addr_t a = 0x1000; a < 0x1040; ++a) {
        ASSERT_EQ(mshr_.lookup_entry(a), e) << std::hex << a;
    }
    EXPECT_EQ(mshr_.lookup_entry(0x1040), nullptr);
    EXPECT_EQ(mshr_.lookup_entry(0xfff), nullptr);
}

TEST_F(MSHRTableTest, FullTableRefusesEvenAnExistingLine)
{
    for (sim::engine::addr_t a = 0; a < 4 * 64; a += 64) {
        ASSERT_NE(mshr_.allocate_entry(a, Request()), nullptr);
    }
    EXPECT_EQ(mshr_.get_free_size(), 0u);
    // No duplicate-line assertion: a full table answers null first.
    EXPECT_EQ(mshr_.allocate_entry(0, Request()), nullptr);
}

TEST_F(MSHRTableTest, FreeSizeFollowsAllocationAndClearing)
{
    // Free size counts entries, not waiting requests: two entries, one of them with a waiting
    // request, leave 2 of 4 free.
    mshr_.allocate_entry(0x0, Request());
    MSHR::entry_t* e = mshr_.allocate_entry(0x40, Request());
    e->list_.emplace_back(0, Request(req_op_t::READ, 0x40));
    EXPECT_EQ(mshr_.get_free_size(), 2u);
    // Clearing drops entries even when their waiting list is not empty, and it restores the full
    // size.
    mshr_.clear_entries();
    EXPECT_EQ(mshr_.get_free_size(), mshr_.get_size());
    EXPECT_EQ(mshr_.lookup_entry(0x40), nullptr);
}

TEST_F(MSHRTableTest, EntriesKeepTheirAddressWhileTheTableGrows)
{
    // The pointer to the first entry still matches the lookup after three more allocations, so
    // entry addresses stay stable as the table fills.
    MSHR::entry_t* first = mshr_.allocate_entry(0x0, Request());
    for (sim::engine::addr_t a = 64; a < 4 * 64; a += 64) {
        mshr_.allocate_entry(a, Request());
    }
    EXPECT_EQ(mshr_.lookup_entry(0x0), first);
}

TEST_F(MSHRTableTest, RemovalNeedsAnEmptyWaitingList)
{
    // remove_entry asserts that the waiting list is empty; after the list is cleared, the same
    // entry is removed and its line no longer resolves.
    MSHR::entry_t* e = mshr_.allocate_entry(0x80, Request());
    e->list_.emplace_back(1, Request(req_op_t::READ, 0x80));
    EXPECT_DEATH(mshr_.remove_entry(*e), "entry.list_.empty\\(\\) == true");
    e->list_.clear();
    mshr_.remove_entry(*e);
    EXPECT_EQ(mshr_.lookup_entry(0x80), nullptr);
}

TEST_F(MSHRTableTest, RemovingAForeignEntryFails)
{
    mshr_.allocate_entry(0x80, Request());
    // A stranger on a stored line fails the identity check, while an entry for an absent line
    // fails the find check.
    MSHR::entry_t stranger(0x80);
    EXPECT_DEATH(mshr_.remove_entry(stranger), "&it->second == &entry");
    MSHR::entry_t absent(0x400);
    EXPECT_DEATH(mshr_.remove_entry(absent), "it != data_.end\\(\\)");
}

TEST_F(MSHRTableTest, DuplicateLineOnATableWithRoomFails)
{
    mshr_.allocate_entry(0x80, Request());
    // 0x88 lies on the same line as 0x80, and because the table still has room the duplicate
    // assertion fires; a full table instead returns null first.
    EXPECT_DEATH(mshr_.allocate_entry(0x88, Request()), "data_.find\\(line_addr\\) == data_.end\\(\\)");
}

TEST_F(MSHRTableTest, StatusListsCountAndTags)
{
    sim::test::LogCapture log;
    // Output lines carry the level-1 log prefix; the count and limit come first, then each entry's
    // tag in hex.
    mshr_.print_status();
    EXPECT_EQ(log.str(), "[LOG LEVEL=1]  - MSHR has 0 entries of a limit of 4\n");
    log.clear();
    mshr_.allocate_entry(0x1fc0, Request());
    mshr_.print_status();
    EXPECT_EQ(log.str(),
              "[LOG LEVEL=1]  - MSHR has 1 entries of a limit of 4\n"
              "[LOG LEVEL=1] TAG 0x1fc0\n");
}

}  // namespace
