/*
 * Tests MultiperspectiveReusePredictor built from a configuration file of five header numbers
 * (sampler sets, sampler ways, table size, threshold, number of heuristics), one comma-separated
 * line per heuristic, and a filter list of numbers. The tests cover parsing, the files and cache
 * geometries that end the program with status 255, how the filter list and its mode override a
 * prediction, clamping of the score before it meets the threshold, and the size estimate in the
 * startup banner. Files are written to a temporary directory, and stdout and stderr are captured
 * while each predictor is built.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/MultiperspectiveReusePredictor.h"
#include "support/TempDir.h"

namespace {

using sim::test::TempDir;

// A field of -1 is stored in a 64-bit unsigned field as all ones.
constexpr uint64_t kAllOnes = ~0ULL;

// The text of a configuration file.
std::string config_text(int sampler_sets, int sampler_ways, int table_size, int threshold,
                        const std::vector<std::string>& heuristics, const std::string& filter = "")
{
    // Header order: sampler sets, sampler ways, table size, threshold, then the heuristic count,
    // which is taken from the vector.
    std::string text = std::to_string(sampler_sets) + "\n" + std::to_string(sampler_ways) + "\n" +
                       std::to_string(table_size) + "\n" + std::to_string(threshold) + "\n" +
                       std::to_string(heuristics.size()) + "\n";
    for (const std::string& line : heuristics) {
        text += line + "\n";
    }
    return text + filter;
}

// Runs build without its banner lines (in a death test's child process).
template <typename Build>
void silently(Build build)
{
    // A null buffer puts cout in a failed state, so the banner is dropped; this only affects the
    // death test's child process.
    std::cout.rdbuf(nullptr);
    build();
}

// Builds predictors over configuration files of a temporary directory; the
// analyzed cache defaults to 256 bytes in 2 sets of 2 ways of 64 bytes.
class MultiperspectiveTest : public ::testing::Test {
protected:
    std::unique_ptr<MultiperspectiveReusePredictor> build(const std::string& content, unsigned long mode = 0,
                                                          unsigned long assoc = 2, unsigned long size = 256)
    {
        const std::string file = dir_.write("mrp.cfg", content);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The arguments are line size, a flag, associativity, cache size in bytes, filter mode and
        // file; the first argument is the line size, as in expect_refused.
        auto predictor = std::make_unique<MultiperspectiveReusePredictor>(64, false, assoc, size, mode, file);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return predictor;
    }
    // Builds with a configuration file and expects the program to end.
    void expect_refused(const std::string& content, const std::string& message, unsigned long assoc = 2,
                        unsigned long size = 256, unsigned long line_size = 64)
    {
        const std::string file = dir_.write("bad.cfg", content);
        // EXPECT_EXIT runs the build in a child process, which must exit with 255 and print a
        // message matching the regular expression.
        EXPECT_EXIT(silently([&] { MultiperspectiveReusePredictor(line_size, false, assoc, size, 0, file); }),
                    testing::ExitedWithCode(255), message)
            << content;
    }

    TempDir dir_;
    std::string out_;
    std::string err_;
};

TEST_F(MultiperspectiveTest, ParsesHeaderHeuristicsAndFilterList)
{
    // Header lines keep only their leading number. Heuristic fields allow spaces after commas.
    // Filter words may be hex or decimal, and the set drops the repeated 16: 0x1f, 7, 0x10, 16, 3
    // and 0xA0 give {3, 7, 16, 31, 160}.
    auto predictor = build(
        "4 sampler sets\n"
        "2\tways\n"
        "16 counters per table\n"
        "-3 threshold\n"
        "3 heuristics\n"
        "PC,2,255,1,3,0\n"
        "TAG,0,-1,-1, 1,99\n"
        "BURST, 1, 0\n"
        "0x1f 7 0x10\n"
        "16 3\n"
        " 0xA0\n",
        1);
    const MrpConfig& config = predictor->get_config();
    EXPECT_EQ(config.sampler_sets, 4u);
    EXPECT_EQ(config.sampler_ways, 2u);
    EXPECT_EQ(config.table_size, 16u);
    EXPECT_EQ(config.threshold, -3);
    EXPECT_EQ(config.num_heuristics, 3u);
    // The expected names map to numbers PC 0, TAG 1 and BURST 3, and each -1 is kept as all ones.
    EXPECT_EQ(config.heuristics, (std::vector<std::vector<uint64_t>>{
                                     {0, 2, 255, 1, 3, 0}, {1, 0, kAllOnes, kAllOnes, 1, 99}, {3, 1, 0}}));
    EXPECT_EQ(predictor->get_filter_list(), (std::set<uint64_t>{3, 7, 16, 31, 160}));
    EXPECT_EQ(err_, "");
    // 576 bytes over the 256-byte cache gives the 2.25 ratio; the offset is 6 because lines are 64
    // bytes.
    EXPECT_EQ(out_,
              "Using Multiperspective reuse predictor.\n"
              "Multiperspective Reuse Predictor of 576 Bytes wich is 2.25x of the analyzed cache. \n"
              "Sampler with: \n2 way and 4 set sampler \n1 predictor lognsets.\n"
              "FakeCache with : \n size:256 Bytes\n line size:64 Bytes\n sets:2\n ways:2\n offsset:6\n"
              "Predictor table with 3 heuristics: \n pc(3, 2, 255, 1, 0)\n"
              " address(18446744073709551615, 0, 18446744073709551615, 1)\n burst(1, 0)\n"
              "Filter list in mode: 1\n0x3\n0x7\n0x10\n0x1f\n0xa0\n");
}

TEST_F(MultiperspectiveTest, HeaderLinesReadTheNumberBeforeTheFirstBlank)
{
    // A leading space yields 0 while a leading tab does not, text after the digits is ignored,
    // 4294967295 reads as -1, and a plus sign is accepted.
    const std::pair<const char*, int64_t> cases[] = {
        {"16 free text", 16}, {" 16", 0}, {"", 0}, {"\t-5 tab first", -5}, {"7abc", 7}, {"4294967295", -1},
        {"+9", 9},
    };
    for (const auto& [line, threshold] : cases) {
        auto predictor = build(std::string("1\n1\n4\n") + line + "\n0\n");
        EXPECT_EQ(predictor->get_config().threshold, threshold) << line;
    }
    auto short_file = build("2\n3\n8\n");  // missing lines read as 0
    EXPECT_EQ(short_file->get_config().threshold, 0);
    EXPECT_EQ(short_file->get_config().num_heuristics, 0u);
    EXPECT_TRUE(short_file->get_filter_list().empty());
}

TEST_F(MultiperspectiveTest, TrailingCommaWarnsAndKeepsTheFieldsBeforeIt)
{
    // The trailing comma draws a warning on stderr, and the fields before it become BIAS's entry
    // {2, 0, 1}.
    auto predictor = build(config_text(1, 1, 4, 0, {"BIAS,0,1,"}));
    EXPECT_EQ(err_, "[WARNING] Should be one last token left\n");
    EXPECT_EQ(predictor->get_config().heuristics, (std::vector<std::vector<uint64_t>>{{2, 0, 1}}));
}

TEST_F(MultiperspectiveTest, OverlongLineEndsTheReading)
{
    // A line of 511 characters is still read; one of 512 stops the reading, so the 7 after it is
    // never seen.
    const std::string fits = "5" + std::string(510, ' ');      // 511 characters
    const std::string too_long = "6" + std::string(511, ' ');  // 512 characters
    auto predictor = build(config_text(1, 1, 4, 0, {}, fits + "\n" + too_long + "\n7\n"));
    EXPECT_EQ(predictor->get_filter_list(), (std::set<uint64_t>{5}));
}

TEST_F(MultiperspectiveTest, FilterWordsThatAreNoNumbersReadAsZero)
{
    // A sign is no digit either: signed words neither wrap nor count.
    auto predictor = build(config_text(1, 1, 4, 0, {}, "abc 12x 0xzz\n\n  0x10,0x20\n-1 +7 -0x30\n"));
    EXPECT_EQ(predictor->get_filter_list(), (std::set<uint64_t>{0, 12, 16}));
}

using MultiperspectiveDeathTest = MultiperspectiveTest;

TEST_F(MultiperspectiveDeathTest, UnusableConfigurationFilesAreRefused)
{
    const std::string error = "\\[ERROR\\] Multiperspective reuse predictor configuration .*bad.cfg: ";
    // The cases cover negative header values, bounds on sampler sets, ways, table size and total
    // counters, heuristic names (case and leading spaces count, and an overlong line leaves an
    // empty name), the number of parameters each heuristic needs, and the range of the PC history
    // position.
    const std::pair<std::string, std::string> cases[] = {
        {config_text(-1, 2, 16, 0, {}), "negative number of sampler sets -1"},
        {config_text(4, -2, 16, 0, {}), "negative number of sampler ways -2"},
        {config_text(4, 2, -16, 0, {}), "negative table size -16"},
        {"4\n2\n16\n0\n-1\n", "negative number of heuristics -1"},
        {config_text(2049, 2, 16, 0, {}), "more than 2048 sampler sets"},
        {config_text(4, 0, 16, 0, {}), "the sampler needs at least one way"},
        {config_text(4, 2, 0, 0, {}), "the heuristic tables need at least one counter"},
        {config_text(4, 2, 2147483647, 0, {}), "table size 2147483647 is above the 1048576 counters a table may hold"},
        {config_text(4, 2, 1048577, 0, {}), "table size 1048577 is above the 1048576 counters"},
        {"4\n2\n1048576\n0\n17\n",
         "17 heuristics of 1048576 counters are above the 16777216 counters all tables may hold"},
        {config_text(4, 2, 16, 0, {"pc,0,255,0,1,0"}), "line 6: unknown heuristic \"pc\""},
        {config_text(4, 2, 16, 0, {"BIAS,1,0", " BIAS,1,0"}), "line 7: unknown heuristic \" BIAS\""},
        {"4\n2\n16\n0\n2\nBIAS,1,0\n", "line 7: unknown heuristic \"\""},
        {config_text(4, 2, 16, 0, {"TAG,0,255,1"}), "line 6: TAG needs 4 parameters, got 3"},
        {config_text(4, 2, 16, 0, {"BIAS"}), "line 6: BIAS needs 2 parameters, got 0"},
        {config_text(4, 2, 16, 0, {"OFF,0,6,1,"}), "line 6: OFF needs 4 parameters, got 3"},
        {config_text(4, 2, 16, 0, {"PC,0,255,17,1,0"}), "line 6: PC history position 17 is beyond the 16 pcs"},
        {config_text(4, 2, 16, 0, {"PC,0,255,-1,1,0"}), "line 6: PC history position -1 is beyond"},
        {config_text(4, 2, 16, 0, {std::string(600, 'B')}), "line 6: unknown heuristic \"\""},
    };
    for (const auto& [content, message] : cases) {
        expect_refused(content, error + message);
    }
}

TEST_F(MultiperspectiveDeathTest, PcHistoryPositionSixteenIsAccepted)
{
    // Position 16 is the upper bound and is accepted; 17 is refused above.
    auto predictor = build(config_text(4, 2, 16, 0, {"PC,0,255,16,1,0"}));
    EXPECT_EQ(predictor->get_predictor().get_num_heuristics(), 1u);
}

TEST_F(MultiperspectiveTest, LargestTableIsAccepted)
{
    // Two tables of 1048576 counters stay below the 16777216 counters all tables may hold.
    auto predictor = build(config_text(1, 1, 1048576, 0, {"BIAS,0,1", "BURST,0,1"}));
    EXPECT_EQ(predictor->get_predictor().get_num_heuristics(), 2u);
    // With a threshold of 0 and untrained counters the score is 0, and 0 is not above the
    // threshold, so the line is cached.
    EXPECT_TRUE(predictor->is_cacheable(0x40, 0x1000, 64, false));
}

TEST_F(MultiperspectiveDeathTest, UnopenableFileEndsTheProgram)
{
    const std::string missing = (dir_.path() / "missing.cfg").string();
    // A file that cannot be opened ends the program with 255 and names the path.
    EXPECT_EXIT(silently([&] { MultiperspectiveReusePredictor(64, false, 2, 256, 0, missing); }),
                testing::ExitedWithCode(255), missing + " is NOT open \n");
}

TEST_F(MultiperspectiveDeathTest, UnusableCacheGeometryIsRefused)
{
    const std::string good = config_text(1, 1, 4, 0, {});
    const std::string error = "\\[ERROR\\] Multiperspective reuse predictor: the analyzed cache of ";
    // 128 bytes in 2 ways of 64-byte lines is one line per way; 262144 bytes in one way is 4096
    // sets, above the 2048 limit; a line size of 0 is not a power of 2.
    expect_refused(good, error + "256 bytes, 0 ways and 64-byte lines has no ways", 0, 256);
    expect_refused(good, error + "128 bytes, 2 ways and 64-byte lines must be larger than one line per way", 2, 128);
    expect_refused(good, error + "0 bytes, 2 ways and 64-byte lines must be larger", 2, 0);
    expect_refused(good, error + "262144 bytes, 1 ways and 64-byte lines has more than 2048 sets", 1, 262144);
    expect_refused(good, "\\[ERROR\\] Reuse predictor line size should be a power of 2", 2, 256, 0);
    // 131072 bytes in one way of 64-byte lines is exactly 2048 sets, which is still accepted.
    auto largest = build(good, 0, 1, 131072);  // 2048 sets
    EXPECT_EQ(largest->get_fake_cache().get_set_number(), 2048u);
}

TEST_F(MultiperspectiveTest, FilterListOverridesThePredictionByMode)
{
    // A bias heuristic that every sampled miss would train toward dead.
    const std::string config = config_text(1, 1, 64, 100, {"BIAS,0,0", "PC,0,-1,1,9,0"}, "0x1000 0x1080 0x1100 0x401");
    struct Case {
        unsigned long mode;
        bool answer;  // for a listed address (modes 0, 2) or pc (modes 1, 3)
        bool filled;
    };
    const Case cases[] = {{0, true, true}, {1, true, true}, {2, false, false}, {3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto predictor = build(config, c.mode);
        // Even modes match the address against the list and odd modes match the pc. Modes 0 and 1
        // force caching and fill the shadow cache, while modes 2 and 3 force a bypass and leave it
        // empty.
        const bool by_pc = c.mode % 2 == 1;
        for (const unsigned long address : {0x1000UL, 0x1080UL, 0x1100UL}) {
            const unsigned long pc = by_pc ? 0x401 : 0x11;
            // In pc modes the target is moved 0x20000 away, so only the pc can match the list.
            const unsigned long target = by_pc ? address + 0x20000 : address;
            EXPECT_EQ(predictor->is_cacheable(pc, target, 64, true), c.answer);
            EXPECT_EQ(predictor->get_fake_cache().holds(target), c.filled);
        }
        // Nothing trained and no pc recorded: counters and history still 0.
        const Predictor& table = predictor->get_predictor();
        // Listed accesses take no part in training, so the counters and the pc history stay 0.
        EXPECT_EQ(table.get_heuristic(0).get_value(0), 0);
        std::vector<unsigned long> trace(2);
        table.make_trace(trace.data(), 0x77, 0, false, false, 0);
        EXPECT_EQ(trace[1], 0u);
    }
}

TEST_F(MultiperspectiveTest, UnknownModeNeverMatchesTheFilterList)
{
    // Mode 4 is neither an address mode nor a pc mode, so no lookup in the list matches.
    auto predictor = build(config_text(1, 1, 4, -1, {}, "0x1000"), 4);
    EXPECT_FALSE(predictor->in_list(0x1000, 0x1000));
    EXPECT_FALSE(predictor->is_cacheable(0x1000, 0x1000, 64, true));  // a negative threshold bypasses all
}

TEST_F(MultiperspectiveTest, WithoutHeuristicsTheThresholdSignDecides)
{
    // With no heuristics the score is 0, so a threshold of -1 bypasses and a threshold of 0
    // caches; the shadow cache is filled only when the line is cached.
    auto bypassing = build(config_text(1, 1, 4, -1, {}));
    auto caching = build(config_text(1, 1, 4, 0, {}));
    for (const unsigned long address : {0x0UL, 0x40UL, 0x1234UL, 0x0UL}) {
        EXPECT_FALSE(bypassing->is_cacheable(0x400, address, 64, true));
        EXPECT_FALSE(bypassing->get_fake_cache().holds(address));
        EXPECT_TRUE(caching->is_cacheable(0x400, address, 64, false));
        EXPECT_TRUE(caching->get_fake_cache().holds(address));
    }
}

TEST_F(MultiperspectiveTest, ScoreIsClampedBeforeTheComparison)
{
    // Thirteen bias heuristics on one counter each: a sum of up to 13 * 31.
    const std::vector<std::string> bias(13, "BIAS,0,0");
    struct Case {
        int threshold;
        bool reuse;     // the same address again and again, else new ones
        bool expected;  // the answer once every counter has saturated
    };
    // The cases show that a line is cached when the clamped score is at most the threshold: 13 *
    // 31 = 403 clamps to 255, and 13 * -32 = -416 clamps to -256.
    const Case cases[] = {
        {255, false, true},    // 403 is clamped to 255: equal means cached
        {254, false, false},
        {-256, true, true},    // -416 is clamped to -256
        {-257, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        auto predictor = build(config_text(1, 1, 1, c.threshold, bias));
        // Shadow set 0 is the one sampled. A new address evicts the previous
        // one from the one-way sampler (dead at position 0); a repeated one
        // is reused at position 0.
        for (unsigned long i = 0; i < 40; ++i) {
            // Forty accesses train the counters to saturation in either direction.
            predictor->is_cacheable(0x400, c.reuse ? 0x80 : 0x80 * (i + 1), 64, true);
        }
        // Counters run from -32 for reuse to 31 for dead lines.
        EXPECT_EQ(predictor->get_predictor().get_heuristic(12).get_value(0), c.reuse ? -32 : 31);
        EXPECT_EQ(predictor->is_cacheable(0x400, c.reuse ? 0x80 : 0x80 * 100, 64, true), c.expected);
    }
}

TEST_F(MultiperspectiveTest, SizeEstimate)
{
    struct Case {
        const char* what;
        int table_size;
        std::vector<std::string> heuristics;
        unsigned long bytes;
        const char* ratio;
    };
    // Each ratio is bytes over the 256-byte cache. In the second case the sum is 4588 bits, whose
    // integer division by 8 gives 573, and 573 / 256 is about 2.23828.
    const Case cases[] = {
        {"no heuristics: (4 * 2 * 29 + 2 + 10) / 8", 16, {}, 30, "0.117188"},
        // k = 2: PC and TAG 24 + 2 bits, BIAS xor 0 12 + 1, BIAS xor 1 24 + 2, OFF xor 0 over bits 0..3
        // 48 + 3, OFF xor 1 24 + 2; history 16 * 255; sampler 4 * 2 * (12 + 29).
        {"every rule",
         4,
         {"PC,0,255,2,1,0", "TAG,0,3,1,0", "BIAS,1,0", "BIAS,1,1", "OFF,0,3,1,0", "OFF,0,3,1,1"},
         (156 + 12 + 16 * 255 + 2 + 10 + 8 * (12 + 29)) / 8,
         "2.23828"},
        // 6 * 2^40 does not fit a 32-bit shift.
        {"wide offset field", 4, {"OFF,0,40,1,0"}, (6ULL * (1ULL << 40) + 40 + 2 + 10 + 8 * (40 + 29)) / 8,
         "3.22123e+09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto predictor = build(config_text(4, 2, c.table_size, 0, c.heuristics));
        EXPECT_EQ(predictor->get_predictor_size(), c.bytes);
        // The ratio is printed in default floating-point notation, which switches to an exponent
        // for large values.
        EXPECT_NE(out_.find("Multiperspective Reuse Predictor of " + std::to_string(c.bytes) + " Bytes wich is " +
                            c.ratio + "x of the analyzed cache. \n"),
                  std::string::npos)
            << out_;
    }
}

}  // namespace
