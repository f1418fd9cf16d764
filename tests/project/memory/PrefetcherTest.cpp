/*
 * Checks the container prefetcher a built cache module owns. It passes each access, eviction,
 * fill, clear and emit call to its children in the order they were added, going into a nested
 * container before moving on. It reports the earliest cycle among its children and stops its
 * emptiness check at the first busy child. Each child is a RecordingPrefetcher that appends to the
 * fixture's shared log_, so the log order is the call order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/logic/memory/Prefetcher.h"
#include "memory/CacheModuleSupport.h"

namespace {

using sim::engine::NEVER;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::ack_op_t;
using sim::logic::coherence::single::req_op_t;
using sim::logic::coherence::single::Request;
using sim::logic::memory::Prefetcher;
using sim::test::RecordingPrefetcher;

// The container of a built cache module, which starts with no child.
class PrefetcherTest : public sim::test::CacheModuleFixture {
protected:
    void SetUp() override { build(); }

    Prefetcher& container() { return cache_->get_prefetcher(); }

    RecordingPrefetcher& add(Prefetcher& parent, const std::string& name)
    {
        // The reference is taken before the move because child no longer holds the object
        // afterwards; parent owns it from here on.
        auto child = std::make_unique<RecordingPrefetcher>(name, log_);
        RecordingPrefetcher& added = *child;
        parent.add_prefetcher(std::move(child));
        return added;
    }

    // Every child writes to this one vector, so it records the calls interleaved across the whole
    // tree.
    std::vector<std::string> log_;
    // For a container built inside another.
    sim::memory::CacheStats stats_for_nested_{sim::test::StatOwner{}};
};

TEST_F(PrefetcherTest, EmptyContainerIsIdle)
{
    EXPECT_EQ(container().get_next_cycle(), NEVER);
    EXPECT_TRUE(container().empty());
    // With no children, these events must leave the container exactly as idle as before.
    container().notify_access(Request(req_op_t::READ, 0x40, 8), true);
    container().notify_eviction(0x40);
    container().notify_fill(Ack(ack_op_t::READ, 0x40, 0, 64));
    container().clear();
    container().emit_prefetches();
    EXPECT_EQ(container().get_next_cycle(), NEVER);
    EXPECT_TRUE(container().empty());
}

TEST_F(PrefetcherTest, NextCycleIsTheEarliestOfTheChildren)
{
    add(container(), "a").next_cycle_ = 120;
    add(container(), "b").next_cycle_ = NEVER;
    add(container(), "c").next_cycle_ = 95;
    // c's 95 is below a's 120, and b's NEVER does not lower the minimum.
    EXPECT_EQ(container().get_next_cycle(), 95u);
}

TEST_F(PrefetcherTest, EmptyStopsAtTheFirstBusyChild)
{
    add(container(), "a").empty_ = true;
    add(container(), "b").empty_ = false;
    add(container(), "c").empty_ = true;
    EXPECT_FALSE(container().empty());
    // c is never asked, because the check ends at b, the first child that is not empty.
    EXPECT_EQ(log_, (std::vector<std::string>{"a empty?", "b empty?"}));
}

TEST_F(PrefetcherTest, EventsGoDepthFirstInListOrder)
{
    add(container(), "a");
    // The nested container is filled before it is moved in, so b1 and b2 sit between a and c in
    // list order.
    auto nested = std::make_unique<Prefetcher>(sim_->get_config(), sim_->get_config(),
                                               cache_->get_controller(), *sim_, stats_for_nested_);
    add(*nested, "b1").next_cycle_ = 30;
    add(*nested, "b2");
    container().add_prefetcher(std::move(nested));
    add(container(), "c").next_cycle_ = 40;

    container().notify_access(Request(req_op_t::WRITE, 0x80, 0, 8), false);
    container().notify_eviction(0x1c0);
    container().notify_fill(Ack(ack_op_t::READ, 0x100, 0, 64));
    container().clear();
    container().emit_prefetches();
    // 30 comes from b1 inside the nested container and is below c's 40, so the minimum reaches
    // through nesting.
    EXPECT_EQ(container().get_next_cycle(), 30u);
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "a access 0x80 miss", "b1 access 0x80 miss", "b2 access 0x80 miss", "c access 0x80 miss",
                        "a eviction 0x1c0", "b1 eviction 0x1c0", "b2 eviction 0x1c0", "c eviction 0x1c0",
                        "a fill 0x100", "b1 fill 0x100", "b2 fill 0x100", "c fill 0x100",
                        "a clear", "b1 clear", "b2 clear", "c clear",
                        "a emit", "b1 emit", "b2 emit", "c emit"}));
}

}  // namespace
