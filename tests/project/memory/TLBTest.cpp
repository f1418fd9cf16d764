/*
 * Tests fake_TLB, a set-associative page cache with LRU replacement, over a Simulator built from
 * the common configuration: its default geometry, hits and misses per page, eviction within a set,
 * the counters it prints when destroyed, and zero settings that end the run with status 255.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/memory/fake_TLB.h"
#include "support/SinkCapture.h"
#include "support/LogCapture.h"

namespace sim::test {
namespace {

using logic::memory::fake_TLB;

class TLBTest : public ::testing::Test {
protected:
    TLBTest()
    {
        add_common_config(whole_);
        // Log capture lasts only while the simulator is built.
        LogCapture quiet;
        sim_ = std::make_unique<engine::Simulator>(whole_);
    }

    // A TLB of 4 ways over the given number of entries.
    std::unique_ptr<fake_TLB> make_tlb(int entries)
    {
        engine::Config config;
        config.add_value(entries, "tlb_size", "Global");
        return std::make_unique<fake_TLB>(*sim_, config);
    }

    SinkCapture sink_;
    engine::Config whole_;
    std::unique_ptr<engine::Simulator> sim_;
};

TEST_F(TLBTest, DefaultGeometry)
{
    fake_TLB tlb(*sim_, engine::Config());
    EXPECT_EQ(tlb.get_page_size(), 4096u);
    // The defaults give 1024 sets of 4 ways, that is 4096 entries of 4096-byte pages.
    EXPECT_EQ(tlb.get_page_cache().get_num_sets(), 1024u);
    EXPECT_EQ(tlb.get_page_cache().get_set_size(), 4u);
}

TEST_F(TLBTest, PagesHitAndMiss)
{
    fake_TLB tlb(*sim_, engine::Config());
    // The first access to a page misses and loads it, so the next access to any address in that
    // page hits.
    EXPECT_FALSE(tlb.inspect(0));
    EXPECT_TRUE(tlb.inspect(4095));  // same page
    EXPECT_FALSE(tlb.inspect(4096));  // page 1
    EXPECT_TRUE(tlb.inspect(100));
    EXPECT_EQ(tlb.get_hits(), 2u);
    EXPECT_EQ(tlb.get_misses(), 2u);
}

TEST_F(TLBTest, FifthPageOfASetEvictsTheLeastRecentlyUsed)
{
    // With 8 entries of 4 ways there are 2 sets. Five even pages compete for the four ways of set
    // 0, so page 8 evicts page 0, and the repeated access to page 0 is the sixth miss.
    auto tlb = make_tlb(8);  // 2 sets of 4 ways: even pages share set 0
    for (unsigned long page : {0, 2, 4, 6, 8}) {
        EXPECT_FALSE(tlb->inspect(page * 4096));
    }
    EXPECT_FALSE(tlb->inspect(0));  // page 0 was evicted by page 8
    EXPECT_EQ(tlb->get_misses(), 6u);
}

TEST_F(TLBTest, UseRefreshesAPage)
{
    auto tlb = make_tlb(8);
    for (unsigned long page : {0, 2, 4, 6}) {
        tlb->inspect(page * 4096);
    }
    EXPECT_TRUE(tlb->inspect(0));
    // Page 0 was used again just before, so page 2 is now the least recently used page of set 0.
    EXPECT_FALSE(tlb->inspect(8 * 4096));  // evicts page 2
    EXPECT_TRUE(tlb->inspect(0));
    EXPECT_FALSE(tlb->inspect(2 * 4096));
}

TEST_F(TLBTest, CountersPrintMissesFirst)
{
    std::string text;
    {
        // The TLB prints its counters when destroyed, so it lives in an inner scope that closes
        // before the sink's text is read. Address 0 misses, address 8 hits on the same page, and 1
        // << 20, page 256, misses: 2 misses and 1 hit.
        SinkCapture sink;
        {
            fake_TLB tlb(*sim_, engine::Config());
            tlb.inspect(0);
            tlb.inspect(8);
            tlb.inspect(1 << 20);
        }
        text = sink.text();
    }
    EXPECT_EQ(text, "2:TLB mises:TLB:0\n1:TLB hits:TLB:0\n");
}

TEST_F(TLBTest, ZeroSettingsAreConfigurationErrors)
{
    for (const char* key : {"tlb_page_size", "tlb_size", "tlb_associativity"}) {
        engine::Config config;
        config.add_value(0, key, "Global");
        // Each key set to 0 on its own must end the process with code 255 and name that key.
        EXPECT_EXIT(fake_TLB(*sim_, config), ::testing::ExitedWithCode(255),
                    std::string("\\[ERROR\\] TLB ") + key + " must be at least 1.") << key;
    }
}

}  // namespace
}  // namespace sim::test
