/*
 * Checks the single-protocol CacheLine and the base line. A default line is INVALID with
 * dependence NONE and task type 0. Only ALLOCATED reports locked and only DIRTY reports dirty, and
 * changing state_ leaves the dependence and task type as they were built. The base line is never
 * locked or dirty and reports NON_IN_OUT.
 */
#include <gtest/gtest.h>

#include "core/logic/coherence/single/CacheLine.h"
#include "core/logic/memory/CacheLineBase.h"

namespace {

using sim::logic::coherence::single::CacheLine;

TEST(CacheLineTest, DefaultLineIsInvalidAndFree)
{
    const CacheLine line;
    EXPECT_EQ(line.state_, CacheLine::INVALID);
    EXPECT_EQ(line.dep_type_, sim::runtime::NONE);
    EXPECT_EQ(line.task_type_, 0u);
    EXPECT_FALSE(line.locked());
    EXPECT_FALSE(line.dirty());
}

TEST(CacheLineTest, OnlyAllocatedIsLockedAndOnlyDirtyIsDirty)
{
    struct Case {
        CacheLine::state_t state;
        bool locked;
        bool dirty;
    };
    // One row per state gives the expected locked and dirty answers; PREFETCHED is neither.
    const Case cases[] = {
        {CacheLine::INVALID, false, false},   {CacheLine::VALID, false, false},
        {CacheLine::DIRTY, false, true},      {CacheLine::ALLOCATED, true, false},
        {CacheLine::PREFETCHED, false, false},
    };
    for (const Case& c : cases) {
        // The constructor takes state, dependence type and task type, and each line here gets IN
        // and 3.
        const CacheLine line(c.state, sim::runtime::IN, 3);
        EXPECT_EQ(line.locked(), c.locked) << "state " << c.state;
        EXPECT_EQ(line.dirty(), c.dirty) << "state " << c.state;
        EXPECT_EQ(line.get_dep_type(), sim::runtime::IN);
    }
}

TEST(CacheLineTest, ChangingStateKeepsReservationFields)
{
    CacheLine line(CacheLine::ALLOCATED, sim::runtime::INOUT, 42);
    // Assigning state_ directly touches neither dep_type nor task_type_.
    line.state_ = CacheLine::VALID;
    EXPECT_EQ(line.get_dep_type(), sim::runtime::INOUT);
    EXPECT_EQ(line.task_type_, 42u);
}

TEST(CacheLineTest, BaseLineIsNeverLockedOrDirty)
{
    const sim::logic::memory::CacheLineBase line;
    EXPECT_FALSE(line.locked());
    EXPECT_FALSE(line.dirty());
    // The base line reports NON_IN_OUT, unlike the NONE of a default CacheLine.
    EXPECT_EQ(line.get_dep_type(), sim::runtime::NON_IN_OUT);
    EXPECT_EQ(line.task_type_, 0u);
}

}  // namespace
