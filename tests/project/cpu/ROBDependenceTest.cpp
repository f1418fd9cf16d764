/*
 * Checks how a newly inserted memory entry is linked to older ones. This covers which entries it
 * waits for, through mem_dependencies_ and the matching mem_dependants_ back-link, and when it is
 * merged into an older load, forwarded from an older store, or makes a covered older store
 * discarded. Each table row inserts a short program through the rig. It then checks the listed
 * links, the newest entry's flags, which older entries were discarded, the merged_loads total, and
 * that the newest entry put no request into the output buffer. Two further tests cover entry
 * numbering and the exit for vector accesses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ROBRig.h"

namespace {

using sim::test::ROB;
using sim::test::ROBRig;
namespace trace = sim::trace;

struct Access {
    trace::op_t op;
    std::uint64_t addr;
    std::uint16_t size;
    bool answered = false;  // its reads are acknowledged right after insertion
};

// All flags default to false, so {} in a row means none is set.
struct Outcome {
    bool merged = false;
    bool served = false;
    bool discarded = false;
};

// Rows are read field by field in declaration order. Dependency keys and values are indices into
// program, and entries without a key are not checked.
struct DependenceCase {
    const char* name;
    bool merge;
    std::vector<Access> program;
    std::map<std::size_t, std::vector<std::size_t>> dependencies;  // entry -> what it waits for
    Outcome last;                        // flags of the newest entry
    std::vector<std::size_t> discarded;  // older entries discarded by the newest one
    std::uint64_t merged_loads;
};

void PrintTo(const DependenceCase& c, std::ostream* os)
{
    *os << c.name;
}

// top_8 is three bytes below the last address, so only four bytes of an 8-byte store there (…FC to
// …FF) lie below the top. top_2's two bytes are among them, which is why the last row's load is
// covered.
constexpr std::uint64_t top_8 = ~std::uint64_t{0} - 3;  // 8 bytes from here pass the top
constexpr std::uint64_t top_2 = ~std::uint64_t{0} - 1;  // the last two bytes of memory

// First row traced: an 8-byte load at 0x80, then a 4-byte load at 0x80. The second lies inside the
// first, so entry 1 waits on entry 0 and is merged, neither served nor discarded, and merged_loads
// ends at 1.
const DependenceCase dependence_cases[] = {
    {"LoadMergesIntoCoveringLoad", true,
     {{trace::LD, 0x80, 8}, {trace::LD, 0x80, 4}}, {{1, {0}}}, {true, false, false}, {}, 1},
    {"LoadForwardedFromCoveringStore", true,
     {{trace::ST, 0x80, 8}, {trace::LD, 0x80, 4}}, {{1, {0}}}, {true, true, true}, {}, 1},
    {"LoadWaitsForStoreThatDoesNotCoverIt", true,
     {{trace::ST, 0x80, 4}, {trace::LD, 0x80, 8}}, {{1, {0}}}, {}, {}, 0},
    {"WithoutMergingLoadWaitsForCoveringStore", false,
     {{trace::ST, 0x80, 8}, {trace::LD, 0x80, 4}}, {{1, {0}}}, {}, {}, 0},
    {"CoveredReadyStoreIsDiscardedAndNotWaitedFor", true,
     {{trace::ST, 0x80, 8}, {trace::ST, 0x80, 16}}, {{1, {}}}, {}, {0}, 0},
    // The discarded store re-runs its own walk: it keeps one link to the fence.
    {"CoveredWaitingStoreIsDiscardedAndWaitedFor", true,
     {{trace::ST, 0x100, 8}, {trace::FENCE0, 0, 0}, {trace::ST, 0x80, 8}, {trace::ST, 0x80, 16}},
     {{1, {0}}, {2, {1}}, {3, {2, 1}}}, {}, {2}, 0},
    {"StoreThatDoesNotCoverWaits", true,
     {{trace::ST, 0x80, 16}, {trace::ST, 0x84, 8}}, {{1, {0}}}, {}, {}, 0},
    {"LoadBehindFenceWaitsForTheFenceOnly", true,
     {{trace::ST, 0x100, 8}, {trace::FENCE0, 0, 0}, {trace::LD, 0x80, 8}},
     {{1, {0}}, {2, {1}}}, {}, {}, 0},
    {"FenceWaitsForEveryPendingAccess", true,
     {{trace::LD, 0x200, 8, true}, {trace::LD, 0x80, 8}, {trace::ST, 0x100, 8},
      {trace::FENCE1, 0, 0}},
     {{3, {2, 1}}}, {}, {}, 0},
    {"OverlappingStoreMetFirstStopsTheMerge", true,
     {{trace::LD, 0x80, 8}, {trace::ST, 0x82, 2}, {trace::LD, 0x80, 4}}, {{2, {1}}}, {}, {}, 0},
    // A fence's empty range at address 0 must not look like all of memory.
    {"FenceAtAddressZeroNeitherCoversNorForwards", true,
     {{trace::LD, 0x1000, 8}, {trace::FENCE0, 0, 0}, {trace::LD, 0x80, 8}},
     {{1, {0}}, {2, {1}}}, {}, {}, 0},
    // A cache hint is a fence that names bytes; the load still only waits.
    {"LoadIsNeverMergedIntoAFenceThatNamesItsBytes", true,
     {{trace::LD, 0x1000, 8}, {trace::CACHE_HINT, 0x80, 64}, {trace::LD, 0x80, 8}},
     {{1, {0}}, {2, {1}}}, {}, {}, 0},
    {"EmptyLoadOverlapsNothingAndIsServed", true,
     {{trace::ST, 0x80, 8}, {trace::LD, 0x80, 0}}, {{1, {}}}, {false, true, false}, {}, 0},
    {"EmptyStoreCoversNothing", true,
     {{trace::ST, 0x80, 8}, {trace::ST, 0x80, 0}}, {{1, {}}}, {}, {}, 0},
    {"StorePastTheTopOfMemoryForwardsToLoadThere", true,
     {{trace::ST, top_8, 8}, {trace::LD, top_2, 2}}, {{1, {0}}}, {true, true, true}, {}, 1},
};

class ROBDependence : public ROBRig, public ::testing::WithParamInterface<DependenceCase> {};

TEST_P(ROBDependence, LinksMergesAndDiscards)
{
    const DependenceCase& c = GetParam();
    set_cpu("merge_memory_operations", c.merge ? 1 : 0);
    build();

    std::vector<ROB::elem_t*> entries;
    std::uint64_t requests_before_last = 0;
    for (const Access& access : c.program) {
        // Sampled before each insertion, so after the loop it holds the request count from just
        // before the newest access.
        requests_before_last = out_->size();
        entries.push_back(insert(access.op, access.addr, access.size));
        // answer_reads empties the output buffer and acknowledges its reads, so this access is
        // served before the next one arrives.
        if (access.answered) answer_reads();
    }
    const ROB::elem_t& last = *entries.back();

    // The dependency list must match in order, e.g. {2, 1} for the fourth access of the
    // waiting-store row. Each older entry must also list the newer one exactly once among its
    // dependants.
    for (const auto& [index, expected] : c.dependencies) {
        std::vector<ROB::elem_t*> expected_entries;
        for (const std::size_t older : expected) {
            expected_entries.push_back(entries[older]);
            const auto& dependants = entries[older]->mem_dependants_;
            EXPECT_EQ(std::count(dependants.begin(), dependants.end(), entries[index]), 1)
                << "entry " << index << " on the dependant side of " << older;
        }
        EXPECT_EQ(entries[index]->mem_dependencies_, expected_entries) << "entry " << index;
    }
    EXPECT_EQ(last.merged_, c.last.merged);
    EXPECT_EQ(last.served_, c.last.served);
    EXPECT_EQ(last.discarded_, c.last.discarded);
    EXPECT_EQ(out_->size(), requests_before_last) << "the newest entry sent nothing";
    // Every entry but the newest; one the table lists as discarded must also be served.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        const bool discarded =
            std::find(c.discarded.begin(), c.discarded.end(), i) != c.discarded.end();
        EXPECT_EQ(entries[i]->discarded_, discarded) << "entry " << i;
        if (discarded) {
            EXPECT_TRUE(entries[i]->served_);
        }
    }
    EXPECT_EQ(stats_->merged_loads_.get_total(), c.merged_loads);
}

INSTANTIATE_TEST_SUITE_P(Cases, ROBDependence, ::testing::ValuesIn(dependence_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ROBRig, EntriesAreNumberedAndStampedWithTheirCycle)
{
    // ins_id_ counts insertions from 0, and creation_cycle_ is the clock at insertion. An OTHER
    // entry is served and memory-ready at once.
    build();
    sim_->set_clock(5);
    const ROB::elem_t* first = insert(trace::OTHER, 0, 0);
    sim_->set_clock(9);
    const ROB::elem_t* second = insert(trace::OTHER, 0, 0);
    EXPECT_EQ(first->ins_id_, 0u);
    EXPECT_EQ(first->creation_cycle_, 5u);
    EXPECT_EQ(second->ins_id_, 1u);
    EXPECT_EQ(second->creation_cycle_, 9u);
    EXPECT_TRUE(first->served_ && first->mem_ready_);
}

struct RefusedCase {
    trace::op_t op;
    const char* what;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.what;
}

class ROBRefused : public ROBRig, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ROBRefused, VectorAccessesEndTheRunInBasicMode)
{
    build();
    // The reset runs inside the death-test statement, so it changes only the child process's log
    // stream; the pattern expects the fatal line alone.
    EXPECT_EXIT(
        {
            sim::utils::Log::out_.reset();
            insert(GetParam().op, 0x80, 8);
        },
        ::testing::ExitedWithCode(255),
        std::string("^\\[LOG LEVEL=0\\] A simulation with ") + GetParam().what +
            " should never be executed in basic mode\\.\n$");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ROBRefused,
                         ::testing::Values(RefusedCase{trace::STRIDED_LD, "strided loads"},
                                           RefusedCase{trace::STRIDED_ST, "strided stores"},
                                           RefusedCase{trace::GATHER, "gathers"},
                                           RefusedCase{trace::SCATTER, "scatters"}));

}  // namespace
