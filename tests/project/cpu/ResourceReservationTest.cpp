/*
 * Exercises ResourceReservation, which holds handed-over ROB entries until their latency has
 * elapsed. It also holds vector operations until one of a limited number of vector units is free,
 * and calls the finished callback for each entry it finishes. build() creates a MemCPU config
 * section from key–value pairs and installs a callback that records the id and the clock in
 * finished_, then runs on_finish_. That lets a test hand over more entries from inside the
 * callback. at() moves the clock, acquire_resources hands an entry over, and release_resources
 * finishes what is due. get_next_cycle names the next cycle worth calling at, or engine::NEVER.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "common_config.h"
#include "core/modules/cpu/models/ResourceReservation.h"
#include "cpu/ComplexRig.h"

namespace sim::test {
namespace {

using cpu::timing_models::rob_entry_t;

// Entries owned by the test, a reservation on a MemCPU view, and the ids of
// the entries finished, in order, each with the cycle it finished at.
class ResourceReservationTest : public ::testing::Test {
protected:
    ResourceReservation& build(std::vector<std::pair<std::string, std::string>> keys = {})
    {
        engine::Config config;
        // A value is added in every case, so the MemCPU view is built over a section holding at
        // least one key.
        config.add_value(0, "unused", "MemCPU");
        // add_value takes the value first, then the key, then the section.
        for (const auto& [key, value] : keys) config.add_value(value, key, "MemCPU");
        reservation_ =
            std::make_unique<ResourceReservation>(engine::Config(config, "MemCPU"), rig_.sim());
        reservation_->set_instruction_finished([this](rob_entry_t* e) {
            finished_.emplace_back(e->ins_id_, rig_.sim().get_clock());
            if (on_finish_) on_finish_(*e);
        });
        return *reservation_;
    }

    // The entry owns its own complex_instruction_t built from the test's Ins, so the Ins may go
    // away after this call.
    rob_entry_t& entry(std::uint64_t id, const Ins& ins, engine::cycles_t created)
    {
        auto copy = std::make_unique<cpu::complex_instruction_t>(ins.get());
        return entries_.emplace_back(id, std::move(copy), created);
    }

    void at(engine::cycles_t cycle) { rig_.sim().set_clock(cycle); }

    using Finished = std::vector<std::pair<std::uint64_t, engine::cycles_t>>;

    SimulatorRig rig_;
    // A deque keeps references to earlier entries valid as more are appended, which the tests rely
    // on when they keep rob_entry_t& across calls.
    std::deque<rob_entry_t> entries_;
    std::unique_ptr<ResourceReservation> reservation_;
    Finished finished_;
    std::function<void(rob_entry_t&)> on_finish_;
};

TEST_F(ResourceReservationTest, LatencyCountsFromCreation)
{
    ResourceReservation& rr = build();
    at(10);
    // The entry was created at 10 with latency 3, so it is due at 13. Calling at 12 finishes
    // nothing, and at 13 the reservation becomes idle with no next cycle.
    rr.acquire_resources(entry(1, Ins(trace::IALU).latency(3), 10));
    EXPECT_TRUE(finished_.empty());
    EXPECT_EQ(rr.get_next_cycle(), 13u);
    at(12);
    rr.release_resources();
    EXPECT_TRUE(finished_.empty());
    at(13);
    rr.release_resources();
    EXPECT_EQ(finished_, (Finished{{1, 13}}));
    EXPECT_TRUE(rr.idle());
    EXPECT_EQ(rr.get_next_cycle(), engine::NEVER);
}

TEST_F(ResourceReservationTest, LatencyCanCountFromTheHandingOver)
{
    // With this key the handing-over cycle 11 replaces creation_cycle_ 10, so latency 3 makes the
    // entry due at 14 instead of 13.
    ResourceReservation& rr = build({{"latency_starts_at_submit", "true"}});
    at(11);
    rob_entry_t& e = entry(1, Ins(trace::IALU).latency(3), 10);
    rr.acquire_resources(e);
    EXPECT_EQ(e.creation_cycle_, 11u);
    EXPECT_EQ(rr.get_next_cycle(), 14u);
    at(13);
    rr.release_resources();
    EXPECT_TRUE(finished_.empty());
    at(14);
    rr.release_resources();
    EXPECT_EQ(finished_, (Finished{{1, 14}}));
}

TEST_F(ResourceReservationTest, AnElapsedLatencyWithoutBlockingFinishesAtOnce)
{
    ResourceReservation& rr = build();
    at(4);
    // Entry 1 is due at 4 + 0 = 4 and entry 2 at 1 + 2 = 3, both already reached at cycle 4. Each
    // finishes inside acquire_resources, in handing-over order, with no release call.
    rr.acquire_resources(entry(1, Ins(trace::IALU).latency(0), 4));
    rr.acquire_resources(entry(2, Ins(trace::IALU).latency(2), 1));
    EXPECT_EQ(finished_, (Finished{{1, 4}, {2, 4}}));
}

TEST_F(ResourceReservationTest, OneVectorUnitIsHeldInTurn)
{
    ResourceReservation& rr = build({{"vector_units", "1"}});
    at(5);
    // The second latency argument is how long the entry holds the vector unit. Entry 1 takes the
    // single unit at 5 and finishes at 9. Entry 2 then takes it and finishes at 13.
    rr.acquire_resources(entry(1, Ins(trace::VADD).latency(0, 4), 5));
    rr.acquire_resources(entry(2, Ins(trace::VADD).latency(0, 4), 5));
    EXPECT_TRUE(finished_.empty());
    EXPECT_EQ(rr.get_next_cycle(), 6u);  // the second waits for a unit only
    at(9);
    rr.release_resources();
    EXPECT_EQ(finished_, (Finished{{1, 9}}));
    EXPECT_EQ(rr.get_next_cycle(), 13u);
    at(13);
    rr.release_resources();
    EXPECT_EQ(finished_, (Finished{{1, 9}, {2, 13}}));
}

TEST_F(ResourceReservationTest, ClassesWithoutALimitNeverMakeAnEntryWait)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> keys;
        trace::op_t op;
        unsigned resource_class;
    };
    // Each case names the class get_resource_index reports. With no vector units, or with 0,
    // vector operations have no cap, and fences and scalar operations are never capped by
    // vector_units = 1. All three entries, due at 5 + 2, finish together at 7.
    const std::vector<Case> cases = {
        {"vector units absent", {}, trace::VADD, 0},
        {"vector units 0", {{"vector_units", "0"}}, trace::VMUL, 0},
        {"fence", {{"vector_units", "1"}}, trace::FENCE0, 1},
        {"scalar", {{"vector_units", "1"}}, trace::IALU, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // finished_ and entries_ are cleared so each case starts from empty; build() then replaces
        // the previous reservation.
        finished_.clear();
        entries_.clear();
        ResourceReservation& rr = build(c.keys);
        at(5);
        for (std::uint64_t id = 1; id <= 3; ++id) {
            rob_entry_t& e = entry(id, Ins(c.op).latency(0, 2), 5);
            EXPECT_EQ(rr.get_resource_index(e), c.resource_class);
            rr.acquire_resources(e);
        }
        EXPECT_EQ(rr.get_next_cycle(), 7u);
        at(7);
        rr.release_resources();
        EXPECT_EQ(finished_, (Finished{{1, 7}, {2, 7}, {3, 7}}));
    }
}

TEST_F(ResourceReservationTest, AFreedUnitGoesToTheSmallestWaitingId)
{
    ResourceReservation& rr = build({{"vector_units", "1"}});
    at(0);
    // Ids arrive as 1, 5, 3. Entry 1 takes the unit at 0. At 2 the unit goes to 3, the smaller
    // waiting id, and at 4 to 5, which gives finishes at 2, 4 and 6.
    rr.acquire_resources(entry(1, Ins(trace::VADD).latency(0, 2), 0));
    rr.acquire_resources(entry(5, Ins(trace::VADD).latency(0, 2), 0));
    rr.acquire_resources(entry(3, Ins(trace::VADD).latency(0, 2), 0));
    for (engine::cycles_t cycle : {2, 4, 6}) {
        at(cycle);
        rr.release_resources();
    }
    EXPECT_EQ(finished_, (Finished{{1, 2}, {3, 4}, {5, 6}}));
}

TEST_F(ResourceReservationTest, EntriesHandedOverByTheFinishCallbackAreServedInTheSameCall)
{
    ResourceReservation& rr = build({{"vector_units", "2"}});
    at(0);
    rr.acquire_resources(entry(1, Ins(trace::VADD).latency(0, 3), 0));
    rob_entry_t& blocked = entry(2, Ins(trace::VADD).latency(0, 3), 0);
    rob_entry_t& quick = entry(3, Ins(trace::IALU).latency(1), 0);
    rob_entry_t& waiting = entry(4, Ins(trace::IALU).latency(5), 0);
    // Finishing 1 hands over a blocking entry (appended to the list being
    // walked), one that finishes at once and one that must wait.
    on_finish_ = [&](rob_entry_t& e) {
        if (e.ins_id_ != 1) return;
        rr.acquire_resources(blocked);
        rr.acquire_resources(quick);
        rr.acquire_resources(waiting);
    };
    // At 3 entry 1 frees its unit and the callback hands over three entries. Entry 2 takes a unit
    // and is due at 6. Entry 3 (created at 0, latency 1) is already due and finishes at 3. Entry 4
    // is due at 5, so the next cycle is 5.
    at(3);
    rr.release_resources();
    EXPECT_EQ(finished_, (Finished{{1, 3}, {3, 3}}));
    EXPECT_EQ(rr.get_next_cycle(), 5u);
    at(6);
    rr.release_resources();
    // Releases come before admissions.
    EXPECT_EQ(finished_, (Finished{{1, 3}, {3, 3}, {2, 6}, {4, 6}}));
}

TEST_F(ResourceReservationTest, AForgottenEntryIsNeverFinished)
{
    ResourceReservation& rr = build();
    at(0);
    rob_entry_t& held = entry(1, Ins(trace::VADD).latency(0, 2), 0);
    rob_entry_t& waiting = entry(2, Ins(trace::VADD).latency(4), 0);
    rr.acquire_resources(held);
    rr.acquire_resources(waiting);
    // forget drops both the entry holding a unit and the one waiting for its latency, so nothing
    // remains to finish and the reservation is idle.
    rr.forget(held);
    rr.forget(waiting);
    EXPECT_TRUE(rr.idle());
    EXPECT_EQ(rr.get_next_cycle(), engine::NEVER);
    at(10);
    rr.release_resources();
    EXPECT_TRUE(finished_.empty());
}

TEST_F(ResourceReservationTest, FinishingWithoutACallbackThrows)
{
    // No finished callback is set. The zero-latency entry finishes inside acquire_resources, and
    // calling the empty function throws.
    ResourceReservation rr(engine::Config(), rig_.sim());
    EXPECT_THROW(rr.acquire_resources(entry(1, Ins(trace::IALU).latency(0), 0)),
                 std::bad_function_call);
}

}  // namespace
}  // namespace sim::test
