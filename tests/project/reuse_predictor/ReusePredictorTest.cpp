/*
 * Checks the statistics kept by the ReusePredictor base through a StaticReusePredictor, and the
 * static and source predictors' own answers. update_stats splits an access into 64-byte lines and
 * counts hits and misses per pc on each line record, as a perfect cache would. A line whose
 * placement decision was a bypass counts as a miss. cached_addr and non_cached_addr record those
 * decisions, and print_predictor_stats writes the records to reusability_stats.csv in the working
 * directory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "core/logic/cpu/reuse_predictor/SourceReusePredictor.h"
#include "core/logic/cpu/reuse_predictor/StaticReusePredictor.h"
#include "support/TempDir.h"

namespace {

using sim::test::read_file;
using sim::test::TempDir;
using sim::test::WorkingDirectory;
using Reuse = std::pair<uint64_t, uint64_t>;  // hits, misses

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// A predictor that keeps the reusability statistics over 64-byte lines; the
// banner its constructor prints is swallowed.
std::unique_ptr<StaticReusePredictor> make_tracking_predictor(bool generate_stats = true)
{
    // The third constructor argument is the filter flag, and false keeps every answer cacheable.
    testing::internal::CaptureStdout();
    auto predictor = std::make_unique<StaticReusePredictor>(64, generate_stats, false);
    testing::internal::GetCapturedStdout();
    return predictor;
}

Reuse reuse_of(const ReusePredictor& predictor, uint64_t line, uint64_t pc)
{
    // A missing line record, or a pc that never touched the line, yields an all-ones pair instead
    // of counts.
    const ReusePredictor::ReusePredictorEntry* entry = predictor.get_line_record(line);
    if (entry == nullptr || entry->pc_reuse.count(pc) == 0) {
        return {~0ULL, ~0ULL};
    }
    return entry->pc_reuse.at(pc);
}

struct LineWalkCase {
    const char* what;
    uint64_t addr;
    uint64_t size;
    std::vector<uint64_t> lines;
};

TEST(ReusePredictorTest, AccessRecordsEveryLineItTouches)
{
    // A line is the address with its low 6 bits cleared. An access touches every line from addr
    // through addr + size - 1, and none when size is 0. Near the top of the address space the walk
    // ends at the last line instead of wrapping to 0.
    const LineWalkCase cases[] = {
        {"last byte of a line", 0x3f, 1, {0x0}},
        {"two bytes across a boundary", 0x3f, 2, {0x0, 0x40}},
        {"whole aligned line", 0x40, 64, {0x40}},
        {"three lines", 0x10, 0x80, {0x0, 0x40, 0x80}},
        {"size 0 aligned", 0x40, 0, {}},
        {"size 0 unaligned", 0x45, 0, {}},
        {"runs past the top of the address space", kMax - 1, 4, {kMax & ~63ULL}},
        {"whole top line", kMax - 63, 64, {kMax & ~63ULL}},
    };
    for (const LineWalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto predictor = make_tracking_predictor();
        // The last argument lets new line records be created, and each new line starts with one
        // compulsory miss.
        predictor->update_stats(0x400, c.addr, c.size, true);
        EXPECT_EQ(predictor->get_total_number_of_addresses(), c.lines.size());
        EXPECT_EQ(predictor->get_total_perf_cache_miss(), c.lines.size());
        for (const uint64_t line : c.lines) {
            EXPECT_NE(predictor->get_line_record(line), nullptr) << std::hex << line;
        }
    }
}

TEST(ReusePredictorTest, PerfectCacheCountsMissesThenHitsPerPc)
{
    auto predictor = make_tracking_predictor();
    predictor->update_stats(0x400, 0x1000, 8, true);   // compulsory miss
    predictor->update_stats(0x400, 0x1008, 8, true);   // same line: hit
    // A pc's first access to a line that already has a record counts as a hit for that pc.
    predictor->update_stats(0x404, 0x1030, 4, false);  // new pc, recorded line: hit
    // With creation disabled, an unrecorded line gets neither a record nor a count.
    predictor->update_stats(0x404, 0x2000, 4, false);  // unrecorded line, create false: skipped

    EXPECT_EQ(reuse_of(*predictor, 0x1000, 0x400), (Reuse{1, 1}));
    EXPECT_EQ(reuse_of(*predictor, 0x1000, 0x404), (Reuse{1, 0}));
    EXPECT_EQ(predictor->get_line_record(0x2000), nullptr);
    EXPECT_EQ(predictor->get_total_perf_cache_hit(), 2u);
    EXPECT_EQ(predictor->get_total_perf_cache_miss(), 1u);
    EXPECT_EQ(predictor->get_total_number_of_addresses(), 1u);
}

TEST(ReusePredictorTest, PlacementDecisionsDriveLaterHitsAndState)
{
    auto predictor = make_tracking_predictor();
    predictor->update_stats(0x400, 0x1000, 4, true);
    const ReusePredictor::ReusePredictorEntry* line = predictor->get_line_record(0x1000);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->cached);
    // A new record has cached set and state -1 before any placement decision.
    EXPECT_EQ(line->state, -1);

    // A bypass sets state 0. has_been_bypassed looks the line up by its exact line address, so
    // 0x1004 is not found.
    predictor->non_cached_addr(0x1000, 4);
    EXPECT_EQ(line->state, 0);
    EXPECT_TRUE(predictor->has_been_bypassed(0x1000));
    EXPECT_FALSE(predictor->has_been_bypassed(0x1004));  // not a line address
    predictor->update_stats(0x400, 0x1000, 4, true);     // bypassed: a miss
    EXPECT_EQ(reuse_of(*predictor, 0x1000, 0x400), (Reuse{0, 2}));

    // Caching moves the state to 1 and adds to the cached total only once, though it is reported
    // twice.
    predictor->cached_addr(0x1000, 4);
    predictor->cached_addr(0x1000, 4);
    EXPECT_EQ(line->state, 1);
    EXPECT_EQ(predictor->get_total_cached_addrs(), 1u);  // counted once
    predictor->update_stats(0x400, 0x1000, 4, true);      // cached again: a hit
    EXPECT_EQ(reuse_of(*predictor, 0x1000, 0x400), (Reuse{1, 2}));

    // Once the state is 1, a later bypass leaves it unchanged and has_been_bypassed stays false.
    predictor->non_cached_addr(0x1000, 4);
    EXPECT_EQ(line->state, 1);  // once cached, the first decision stays
    predictor->cached_addr(0x1000, 4);
    EXPECT_EQ(predictor->get_total_cached_addrs(), 1u);
    EXPECT_FALSE(predictor->has_been_bypassed(0x1000));
    EXPECT_FALSE(predictor->has_been_bypassed(0x9000));  // never recorded
}

TEST(ReusePredictorTest, CsvFileListsLinesAndPcsInAscendingOrder)
{
    TempDir dir;
    WorkingDirectory in_dir(dir.path());
    dir.write("reusability_stats.csv", "old content that must go\nsecond old line\n");

    auto predictor = make_tracking_predictor();
    predictor->update_stats(0x404, 0x1000, 4, true);
    predictor->update_stats(0x400, 0x1000, 4, true);
    predictor->update_stats(0x400, 0x40, 1, true);
    predictor->print_predictor_stats();

    // Each row gives the line address and its pc count, then each pc with its hits and misses,
    // every field followed by ", ". Rows are sorted by line and pcs by value whatever the access
    // order, and the old content is replaced.
    EXPECT_EQ(read_file(dir.path() / "reusability_stats.csv"),
              "0x40, 1, 0x400, 0, 1, \n"
              "0x1000, 2, 0x400, 1, 0, 0x404, 0, 1, \n");
}

TEST(ReusePredictorTest, CsvLineOfTheReferenceExample)
{
    TempDir dir;
    WorkingDirectory in_dir(dir.path());
    auto predictor = make_tracking_predictor();
    predictor->update_stats(0x400, 0x1000, 4, true);
    predictor->update_stats(0x400, 0x1000, 4, true);
    predictor->update_stats(0x404, 0x1010, 4, true);
    predictor->print_predictor_stats();
    EXPECT_EQ(read_file(dir.path() / "reusability_stats.csv"), "0x1000, 2, 0x400, 1, 1, 0x404, 1, 0, \n");
}

TEST(ReusePredictorTest, WithoutStatisticsNothingIsKeptOrWritten)
{
    TempDir dir;
    WorkingDirectory in_dir(dir.path());
    auto predictor = make_tracking_predictor(false);
    predictor->update_stats(0x400, 0x1000, 4, true);
    // Without statistics, decision calls on unrecorded lines neither create records nor assert,
    // and no file is written.
    predictor->cached_addr(0x1000, 4);  // no record needed: does nothing
    predictor->non_cached_addr(0x2000, 4);
    predictor->print_predictor_stats();
    EXPECT_EQ(predictor->get_total_number_of_addresses(), 0u);
    EXPECT_EQ(predictor->get_total_perf_cache_miss(), 0u);
    EXPECT_EQ(predictor->get_total_cached_addrs(), 0u);
    EXPECT_FALSE(predictor->has_been_bypassed(0x2000));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "reusability_stats.csv"));
}

TEST(ReusePredictorDeathTest, DecisionOnUnrecordedLineIsABrokenInvariant)
{
    auto predictor = make_tracking_predictor();
    predictor->update_stats(0x400, 0x1000, 4, true);
    EXPECT_DEATH(predictor->cached_addr(0x1000, 0x41), "addr_reusability.find\\(id\\) != addr_reusability.end\\(\\)");
    EXPECT_DEATH(predictor->non_cached_addr(0x3000, 1), "addr_reusability.find\\(id\\) != addr_reusability.end\\(\\)");
}

TEST(ReusePredictorDeathTest, LineSizeMustBeAPowerOfTwo)
{
    // Sizes 0, 48 and 65 are not powers of two and make the constructor exit with code 255; a size
    // of 1 is accepted.
    for (const uint64_t line_size : {0ULL, 48ULL, 65ULL}) {
        SCOPED_TRACE(line_size);
        EXPECT_EXIT(SourceReusePredictor(line_size, false), testing::ExitedWithCode(255),
                    "\\[ERROR\\] Reuse predictor line size should be a power of 2");
    }
    testing::internal::CaptureStdout();
    SourceReusePredictor accepted(1, true);  // one-byte lines are fine
    testing::internal::GetCapturedStdout();
}

TEST(StaticReusePredictorTest, FilterDecidesEveryAnswerAndTheBanner)
{
    struct Case {
        bool filter;
        bool answer;
        const char* banner;
    };
    // With the filter off every probe is cacheable and with it on none is. The captured text spans
    // construction and print_predictor_info and must equal the single banner line.
    for (const Case& c : {Case{false, true, "Using static reuse predictor. Filter is not active.\n"},
                          Case{true, false, "Using static reuse predictor. Filter is active.\n"}}) {
        testing::internal::CaptureStdout();
        StaticReusePredictor predictor(64, false, c.filter);
        predictor.print_predictor_info();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.banner);
        EXPECT_EQ(predictor.is_cacheable(0x400, 0x1000, 8, true), c.answer);
        EXPECT_EQ(predictor.is_cacheable(0, 0, 0, false), c.answer);
        EXPECT_EQ(predictor.is_cacheable(kMax, kMax, 64, false), c.answer);
    }
}

TEST(SourceReusePredictorTest, TemporalHintDecides)
{
    testing::internal::CaptureStdout();
    // The source predictor prints nothing when built and answers with the temporal hint passed
    // last, whatever the pc, address or size.
    std::unique_ptr<ReusePredictor> predictor = std::make_unique<SourceReusePredictor>(64, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(predictor->is_cacheable(0x400, 0x1000, 8, true));
    EXPECT_FALSE(predictor->is_cacheable(0x400, 0x1000, 8, false));
    EXPECT_FALSE(predictor->is_cacheable(0, kMax, 1, false));

    testing::internal::CaptureStdout();
    predictor->print_predictor_info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Source reuse predictor has no static information.\n");
}

}  // namespace
