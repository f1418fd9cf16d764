/*
 * Exercises Cache directly through CacheRig. It covers geometry (number of sets and the set index
 * of a tag) over parameterized cases, the policy chosen from configuration, and fatal geometry
 * errors. It tests access, insert, evict, remove, line marking and the dirty-line queue on a
 * one-set, two-way cache. Last, it compares miss counts against an independent LRU model on
 * generated traces. The model works on line numbers while the cache works on line-aligned tags,
 * and both see the same address stream.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include "memory/CacheRig.h"

namespace {

using sim::test::CacheRig;
using sim::test::StateCache;
using sim::test::StateLine;
using sim::test::dirty_line;
using sim::test::valid_line;

// Input geometry plus the expected number of sets and the expected set for tag.
struct GeometryCase {
    std::uint64_t lines;
    std::uint64_t ways;
    std::uint64_t line_size;
    std::uint32_t sets;
    std::uint64_t tag;
    std::size_t set;
};

class CacheGeometry : public ::testing::TestWithParam<GeometryCase> {};

// Each geometry must give the expected set count and set size, place the tag in the expected set,
// and start every set with all ways free under LRU.
TEST_P(CacheGeometry, SetsAndSetIndex)
{
    const GeometryCase& c = GetParam();
    CacheRig rig;
    auto cache = rig.make_cache(c.lines, c.ways, c.line_size);
    EXPECT_EQ(cache->get_num_sets(), c.sets);
    EXPECT_EQ(cache->get_set_size(), c.ways);
    EXPECT_EQ(cache->get_sets().size(), c.sets);
    EXPECT_EQ(cache->set_index(c.tag), c.set);
    for (std::uint32_t set = 0; set < c.sets; ++set) {
        EXPECT_EQ(cache->get_set_free_size(set), c.ways);
        // With no policy named in the configuration, every set gets LRU.
        EXPECT_EQ(cache->get_sets()[set].get_policy()->get_name(), "LRU");
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, CacheGeometry,
                         ::testing::Values(GeometryCase{1024, 4, 128, 256, 128 * 1025, 1},
                                           GeometryCase{1024, 4, 128, 256, 128 * (7 + 256), 7},
                                           GeometryCase{10, 4, 64, 3, 64 * 5, 2},
                                           GeometryCase{12, 4, 1, 3, 14, 2},
                                           GeometryCase{8, 8, 64, 1, 0xFFFFFFC0, 0},
                                           GeometryCase{4, 1, 4096, 4, 4096 * 6 + 17, 2}));

TEST(CacheTest, InvalidConfigurationsGiveEverySetLRU)
{
    // A default-constructed Config, not read from text, still yields LRU in every set.
    CacheRig rig("", false);
    auto cache = rig.make_cache(8, 2, 64);
    for (auto& set : cache->get_sets()) {
        EXPECT_EQ(set.get_policy()->get_name(), "LRU");
    }
}

TEST(CacheTest, DefaultPolicyComesFromTheNamedSection)
{
    // Section DL1Cache names PLRU4 as its default policy, and section PLRU4 gives the type.
    CacheRig rig("[DL1Cache]\ndefault-policy = PLRU4\n[PLRU4]\ntype = TreePLRU\nsize = 99\n");
    auto cache = rig.make_cache(8, 4, 64);
    for (auto& set : cache->get_sets()) {
        EXPECT_EQ(set.get_policy()->get_name(), "TreePLRU");
    }
    // The register keeps the section as it was, without the ways.
    const auto registered = sim::test::StateCache::policy_t::policy_config_register_.get("PLRU4");
    // The stored size stays the configured 99 even though the cache has 4 ways.
    EXPECT_EQ(registered.get_values<std::string>("size"), std::vector<std::string>{"99"});
}

struct GeometryError {
    std::uint64_t lines;
    std::uint64_t ways;
    std::uint64_t line_size;
    const char* message;
};

class CacheGeometryError : public ::testing::TestWithParam<GeometryError> {};

TEST_P(CacheGeometryError, IsAConfigurationError)
{
    const GeometryError& c = GetParam();
    CacheRig rig;
    // make_cache runs in a child process, which must exit with 255 and print text matching the
    // case's regular expression.
    EXPECT_EXIT(rig.make_cache(c.lines, c.ways, c.line_size), ::testing::ExitedWithCode(255), c.message);
}

// A line size of 0 or 48 is not a power of two, zero lines or zero ways are rejected by count, and
// 2^40 lines is reported as too large.
INSTANTIATE_TEST_SUITE_P(
    Errors, CacheGeometryError,
    ::testing::Values(GeometryError{1024, 4, 0, "\n\\[ERROR\\] Cache line size should be a power of 2\\.\n$"},
                      GeometryError{1024, 4, 48, "\n\\[ERROR\\] Cache line size should be a power of 2\\.\n$"},
                      GeometryError{1024, 0, 64, "at least one line and one way, but has 1024 lines and 0 ways"},
                      GeometryError{0, 4, 64, "at least one line and one way, but has 0 lines and 4 ways"},
                      GeometryError{1ULL << 40, 1, 64, "too large"}));

// A two-way, one-set cache with dirty tracking.
class SmallCache : public ::testing::Test {
protected:
    // Two lines in two ways of 64 bytes make a single set, so tags 0, 64 and 128 all compete for
    // it.
    void SetUp() override { cache_ = rig_.make_cache(2, 2, 64, true); }
    void fill()
    {
        ASSERT_TRUE(cache_->insert(0, valid_line()));
        ASSERT_TRUE(cache_->insert(64, valid_line()));
    }
    CacheRig rig_;
    std::unique_ptr<StateCache> cache_;
};

TEST_F(SmallCache, AccessCountsHitsAndTellsThePolicyOnlyWhenAsked)
{
    fill();
    // A miss returns null and leaves the hit count unchanged.
    EXPECT_EQ(cache_->access(128), nullptr);
    EXPECT_EQ(cache_->get_set_hits(0), 0u);
    // Passing false still counts the hit but does not update the policy's order.
    ASSERT_NE(cache_->access(0, false), nullptr);
    EXPECT_EQ(cache_->get_set_hits(0), 1u);
    EXPECT_EQ(cache_->inspect_evict(0)->first, 0u);  // the hit did not move line 0
    ASSERT_NE(cache_->access(0), nullptr);
    EXPECT_EQ(cache_->get_set_hits(0), 2u);
    EXPECT_EQ(cache_->inspect_evict(0)->first, 64u);
}

TEST_F(SmallCache, InsertIntoAFullSetChangesNothing)
{
    fill();
    // The refused dirty line must not be queued for write-back either.
    EXPECT_FALSE(cache_->insert(128, dirty_line()));
    EXPECT_FALSE(cache_->has_dirty_lines());
    EXPECT_EQ(cache_->access(128), nullptr);
}

TEST_F(SmallCache, EvictFreesOneWayAndDropsTheVictimsQueueEntry)
{
    ASSERT_TRUE(cache_->insert(0, dirty_line()));
    ASSERT_TRUE(cache_->insert(64, dirty_line()));
    // inspect_evict names the victim without removing it; evict then takes that same line.
    const auto* inspected = cache_->inspect_evict(0);
    ASSERT_NE(inspected, nullptr);
    EXPECT_EQ(inspected->first, 0u);
    const auto victim = cache_->evict(0);
    EXPECT_EQ(victim.first, 0u);
    EXPECT_EQ(victim.second.state_, StateLine::DIRTY);
    EXPECT_EQ(cache_->get_set_free_size(0), 1u);
    EXPECT_EQ(cache_->pop_dirty_line().first, 64u);
    EXPECT_FALSE(cache_->has_dirty_lines());
    EXPECT_TRUE(cache_->insert(128, valid_line()));
}

TEST_F(SmallCache, CleanEvictionSkipsDirtyLines)
{
    ASSERT_TRUE(cache_->insert(0, dirty_line()));
    ASSERT_TRUE(cache_->insert(64, valid_line()));
    EXPECT_EQ(cache_->evict(0, true).first, 64u);
}

TEST_F(SmallCache, EvictOfASetWithAFreeWayIsABrokenPrecondition)
{
    ASSERT_TRUE(cache_->insert(0, valid_line()));
    // The death message is the failed assertion text, so this test also pins the wording of that
    // check.
    EXPECT_DEATH(cache_->evict(0), "sets_\\[set\\].is_full\\(\\) == true");
}

TEST_F(SmallCache, RemoveIsAlwaysTrueAndDropsAQueuedEntry)
{
    // Removing an absent tag still reports true.
    EXPECT_TRUE(cache_->remove(0));
    ASSERT_TRUE(cache_->insert(0, dirty_line()));
    EXPECT_TRUE(cache_->remove(0));
    EXPECT_FALSE(cache_->has_dirty_lines());
    EXPECT_EQ(cache_->get_set_free_size(0), 2u);
}

TEST_F(SmallCache, MarkingLinesAndTheDirtyQueue)
{
    fill();
    // Each mark returns false when the line is already in the requested state, and true when it
    // changed the state.
    EXPECT_FALSE(cache_->mark_as_clean(0));
    EXPECT_TRUE(cache_->mark_as_dirty(0));
    EXPECT_FALSE(cache_->mark_as_dirty(0));
    EXPECT_TRUE(cache_->mark_as_dirty(64));
    // Dirty, clean, dirty again: still queued once, at its first place.
    EXPECT_TRUE(cache_->mark_as_clean(0));
    EXPECT_TRUE(cache_->mark_as_dirty(0));
    auto first = cache_->pop_dirty_line();
    EXPECT_EQ(first.first, 0u);
    EXPECT_EQ(first.second.state_, StateLine::DIRTY);
    EXPECT_EQ(cache_->pop_dirty_line().first, 64u);
    EXPECT_FALSE(cache_->has_dirty_lines());
    // Marking keeps the dependence kind and task type of the stored line.
    ASSERT_TRUE(cache_->remove(64));
    ASSERT_TRUE(cache_->insert(64, StateLine(StateLine::VALID, sim::runtime::IN, 5)));
    EXPECT_TRUE(cache_->mark_as_dirty(64));
    EXPECT_EQ(cache_->access(64)->dep_type_, sim::runtime::IN);
    EXPECT_EQ(cache_->access(64)->task_type_, 5u);
    // Marking an absent tag trips the lookup assertion.
    EXPECT_DEATH(cache_->mark_as_dirty(128), "sets_\\[set\\].find\\(tag\\) != sets_\\[set\\].end\\(\\)");
}

TEST_F(SmallCache, FlushEmptiesSetsAndTheDirtyQueue)
{
    ASSERT_TRUE(cache_->insert(0, dirty_line()));
    ASSERT_TRUE(cache_->insert(64, valid_line()));
    cache_->flush();
    EXPECT_FALSE(cache_->has_dirty_lines());
    EXPECT_EQ(cache_->get_set_free_size(0), 2u);
    EXPECT_EQ(cache_->access(0), nullptr);
    ASSERT_TRUE(cache_->insert(0, valid_line()));
    ASSERT_TRUE(cache_->insert(64, valid_line()));
}

TEST_F(SmallCache, CanEvictNeedsAFreeWayOrAnUnlockedLine)
{
    // ALLOCATED counts as locked, yet a free way still allows an eviction.
    ASSERT_TRUE(cache_->insert(0, StateLine(StateLine::ALLOCATED)));
    EXPECT_TRUE(cache_->can_evict(0));
    ASSERT_TRUE(cache_->insert(64, StateLine(StateLine::ALLOCATED)));
    // Both ways are locked and none is free, so nothing can be evicted.
    EXPECT_FALSE(cache_->can_evict(0));
    EXPECT_TRUE(cache_->is_full(0));
    // Marking dirty replaces ALLOCATED with DIRTY, which is no longer locked, so eviction becomes
    // possible.
    EXPECT_TRUE(cache_->mark_as_dirty(64));
    EXPECT_TRUE(cache_->can_evict(0));
}

TEST(CacheTest, WithoutTrackingNothingIsQueued)
{
    CacheRig rig;
    // With tracking off, neither a dirty insert nor a mark puts anything in the dirty queue.
    auto cache = rig.make_cache(2, 2, 64, false);
    ASSERT_TRUE(cache->insert(0, dirty_line()));
    ASSERT_TRUE(cache->insert(64, valid_line()));
    EXPECT_TRUE(cache->mark_as_dirty(64));
    EXPECT_FALSE(cache->has_dirty_lines());
}

// An independent LRU over the tags of each set: front = most recent.
class ReferenceLRU {
public:
    // Sets are lines / ways rounded up, matching the 10-line, 4-way geometry that gives 3 sets.
    ReferenceLRU(std::uint64_t lines, std::uint64_t ways, std::uint64_t line_size)
        : ways_(ways), line_size_(line_size), sets_((lines + ways - 1) / ways)
    {
    }

    // True on a miss.
    bool access(std::uint64_t address)
    {
        const std::uint64_t line = address / line_size_;
        std::list<std::uint64_t>& set = sets_[line % sets_.size()];
        for (auto it = set.begin(); it != set.end(); ++it) {
            if (*it == line) {
                // A hit moves the line to the front without copying.
                set.splice(set.begin(), set, it);
                return false;
            }
        }
        // On a miss in a full set, the least recent line at the back is dropped.
        if (set.size() == ways_) {
            set.pop_back();
        }
        set.push_front(line);
        return true;
    }

private:
    std::uint64_t ways_;
    std::uint64_t line_size_;
    std::vector<std::list<std::uint64_t>> sets_;
};

struct TraceCase {
    std::uint64_t lines;
    std::uint64_t ways;
    std::uint64_t line_size;
    std::uint64_t footprint_lines;
};

class LRUAgainstReference : public ::testing::TestWithParam<TraceCase> {};

TEST_P(LRUAgainstReference, SameMissCountOnAGeneratedTrace)
{
    const TraceCase& c = GetParam();
    CacheRig rig;
    auto cache = rig.make_cache(c.lines, c.ways, c.line_size, false);
    ReferenceLRU reference(c.lines, c.ways, c.line_size);
    // A mix of a hot region and uniform accesses over the footprint.
    std::mt19937_64 generator(c.lines * 7919 + c.ways);
    std::uniform_int_distribution<std::uint64_t> anywhere(0, c.footprint_lines * c.line_size - 1);
    // The hot region spans about half the cache's bytes. For example, 64 lines of 64 bytes give
    // addresses 0 to 2048.
    std::uniform_int_distribution<std::uint64_t> hot(0, c.lines / 2 * c.line_size);
    std::uint64_t cache_misses = 0;
    std::uint64_t reference_misses = 0;
    for (int i = 0; i < 50000; ++i) {
        // Every third access is uniform over the footprint; the others hit the hot region.
        const std::uint64_t address = (i % 3 == 0) ? anywhere(generator) : hot(generator);
        const std::uint64_t tag = address / c.line_size * c.line_size;
        reference_misses += reference.access(address) ? 1 : 0;
        if (cache->access(tag) == nullptr) {
            ++cache_misses;
            // The cache evicts only when the set is full, mirroring the model's pop_back before
            // its push_front.
            if (cache->is_full(tag)) {
                cache->evict(tag);
            }
            ASSERT_TRUE(cache->insert(tag, valid_line()));
        }
    }
    EXPECT_EQ(cache_misses, reference_misses);
    EXPECT_GT(cache_misses, 0u);
    // Bounds on both sides show that the trace mixed hits and misses.
    EXPECT_LT(cache_misses, 50000u);
}

// The cases include a direct-mapped cache, a fully associative one (32 lines, 32 ways), and 1-byte
// lines with 3 sets.
INSTANTIATE_TEST_SUITE_P(Geometries, LRUAgainstReference,
                         ::testing::Values(TraceCase{64, 4, 64, 512}, TraceCase{256, 8, 32, 1024},
                                           TraceCase{16, 1, 64, 64}, TraceCase{32, 32, 128, 100},
                                           TraceCase{12, 4, 1, 40}, TraceCase{1024, 16, 64, 8192}));

}  // namespace
