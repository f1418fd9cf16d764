/*
 * Checks a miss table of 32 entries over 128-byte lines. allocate_entry opens an entry for a line,
 * lookup_entry finds it from any address inside that line, and remove_entry frees it. Each entry
 * keeps the line-aligned address in tag_ and a list of waiting requests. The scenarios push one
 * READ subentry per entry and read it back. Once all 32 entries are in use, allocation is expected
 * to return null.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/engine/Config.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/logic/memory/MSHR.h"

using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using sim::logic::memory::MSHR;

class MSHRTest : public ::testing::Test {
protected:
    // These constants mirror the literals SetUp passes to the config and the constructor, so both
    // must change together.
    static constexpr std::uint64_t mshr_size_ = 32;
    static constexpr std::uint64_t word_size_ = 8;
    static constexpr std::uint64_t cache_line_size_ = 128;
    static constexpr std::uint64_t start_addr_ = 0x1000;

    void SetUp() override
    {
        config_.add_value(32, "size", "Global");
        // 128 is the line size that addresses are aligned to, matching cache_line_size_.
        mshr_ = new MSHR(config_, 128);
    }

    void TearDown() override
    {
        if (mshr_ != nullptr) {
            // The scenarios leave waiting requests behind; entries must be
            // empty before they are destroyed.
            mshr_->clear_entries();
            delete mshr_;
        }
    }

    sim::engine::Config config_;
    MSHR* mshr_ = nullptr;
};

TEST_F(MSHRTest, Insertion)
{
    // Addresses 0, 128, ..., 31 * 128 fill the table with one entry per line; a fresh entry's list
    // is empty.
    for (std::uint64_t n = 0; n < mshr_size_ * cache_line_size_; n += cache_line_size_) {
        MSHR::entry_t* e = mshr_->allocate_entry(n, Request());
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->list_.empty());
        e->list_.push_back(MSHR::subentry_t(0, Request(req_op_t::READ, n)));
    }
    for (std::uint32_t n = 0; n < mshr_size_ * cache_line_size_; n += cache_line_size_) {
        MSHR::entry_t* e = mshr_->lookup_entry(n);
        ASSERT_NE(e, nullptr);
        ASSERT_FALSE(e->list_.empty());
        ASSERT_EQ(e->tag_, n);
        ASSERT_EQ(e->list_.front().request_.get_op(), req_op_t::READ);
        ASSERT_EQ(e->list_.front().request_.get_tag(), n);
    }
}

TEST_F(MSHRTest, Removal)
{
    for (std::uint64_t n = 0; n < mshr_size_ * cache_line_size_; n += cache_line_size_) {
        MSHR::entry_t* e = mshr_->allocate_entry(n, Request());
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->list_.empty());
        e->list_.push_back(MSHR::subentry_t(0, Request(req_op_t::READ, n)));
    }
    for (std::uint64_t n = 0; n < mshr_size_ * cache_line_size_; n += cache_line_size_) {
        MSHR::entry_t* e = mshr_->lookup_entry(n);
        ASSERT_NE(e, nullptr);
        ASSERT_FALSE(e->list_.empty());
        ASSERT_EQ(e->tag_, n);
        ASSERT_EQ(e->list_.front().request_.get_op(), req_op_t::READ);
        ASSERT_EQ(e->list_.front().request_.get_tag(), n);
        // The list is emptied before remove_entry, as an entry must hold no waiting requests when
        // it is destroyed.
        e->list_.clear();
        mshr_->remove_entry(*e);
    }
    for (std::uint64_t n = 0; n < mshr_size_ * cache_line_size_; n += cache_line_size_) {
        ASSERT_EQ(mshr_->lookup_entry(n), nullptr);
    }
}

TEST_F(MSHRTest, UnalignedAccess)
{
    // Entries are allocated 8 bytes into each line; tag_ still comes out line-aligned, while the
    // stored request keeps the unaligned address.
    for (std::uint64_t n = word_size_; n < word_size_ + mshr_size_ * cache_line_size_; n += cache_line_size_) {
        MSHR::entry_t* e = mshr_->allocate_entry(n, Request());
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->list_.empty());
        e->list_.push_back(MSHR::subentry_t(0, Request(req_op_t::READ, n)));
    }
    for (std::uint64_t o = 0; o < cache_line_size_; o += word_size_) {
        for (std::uint64_t n = 0; n < mshr_size_ * cache_line_size_; n += cache_line_size_) {
            // Every word offset of a line finds the same entry, e.g. the entry allocated at 136
            // has tag_ 128 and is found from 128 through 248.
            MSHR::entry_t* e = mshr_->lookup_entry(n + o);
            ASSERT_NE(e, nullptr);
            ASSERT_FALSE(e->list_.empty());
            ASSERT_EQ(e->tag_, n);
            ASSERT_EQ(e->list_.front().request_.get_op(), req_op_t::READ);
            ASSERT_EQ(e->list_.front().request_.get_tag(), n + word_size_);
        }
    }
}

TEST_F(MSHRTest, Overflow)
{
    for (std::uint64_t n = word_size_; n < word_size_ + mshr_size_ * cache_line_size_; n += cache_line_size_) {
        MSHR::entry_t* e = mshr_->allocate_entry(n, Request());
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->list_.empty());
        e->list_.push_back(MSHR::subentry_t(0, Request(req_op_t::READ, n)));
    }
    for (std::uint64_t n = word_size_; n < word_size_ + mshr_size_ * cache_line_size_; n += cache_line_size_) {
        // Every entry is in use, so even the addresses of lines already held get no new entry.
        ASSERT_EQ(mshr_->allocate_entry(n, Request()), nullptr);
    }
}
