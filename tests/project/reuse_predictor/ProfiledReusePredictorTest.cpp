/*
 * Checks how a profiled reuse predictor reads its profile file into a list of values and ranges,
 * and how its mode turns list membership of the pc or the address into an is_cacheable answer. The
 * fixture writes the profile into a temporary directory and builds the predictor with 64-byte
 * lines. It requires construction to print nothing on stdout and keeps the log so that warnings
 * can be compared word for word.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/logic/cpu/reuse_predictor/ProfiledReusePredictor.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using sim::test::LogCapture;
using sim::test::TempDir;

// A decimal number too large for 64 bits is expected to read as this largest value.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Builds profiled predictors over files of a temporary directory and keeps
// their log lines.
class ProfiledReusePredictorTest : public ::testing::Test {
protected:
    std::string log() const { return log_.str(); }

    // The mode defaults to 0, under which listed addresses are bypassed.
    std::unique_ptr<ProfiledReusePredictor> from_profile(const std::string& content, uint64_t mode = 0)
    {
        return build(dir_.write("profile.txt", content), mode);
    }
    std::unique_ptr<ProfiledReusePredictor> build(const std::string& file, uint64_t mode)
    {
        // Capturing stdout around the constructor makes any banner or stray print fail the
        // expectation below.
        testing::internal::CaptureStdout();
        auto predictor = std::make_unique<ProfiledReusePredictor>(64, false, file, mode);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return predictor;
    }

    LogCapture log_;
    TempDir dir_;
};

struct ProfileCase {
    const char* profile;
    std::vector<uint64_t> listed;
    std::vector<uint64_t> not_listed;
};

TEST_F(ProfiledReusePredictorTest, ProfileLinesListValuesAndRanges)
{
    // As the expectations show, a single value v lists both v and v + 1, while a range a-b lists a
    // through b inclusive. For a value x only the range with the greatest start not above x
    // counts. With 100-300 and 150-160, the value 200 falls under 150-160 and is not listed.
    // Unreadable text reads as 0 instead of failing.
    const ProfileCase cases[] = {
        {"0x100\n", {256, 257}, {255, 258}},
        {"256-319\n", {256, 300, 319}, {255, 320}},
        {"0x100-319\n", {256, 319}, {255, 320}},              // hexadecimal start, decimal end
        {"# only a comment\n", {}, {0, 1}},                     // skipped
        {"   # blanks before a comment\n", {0, 1}, {2}},       // reads as 0
        {"0x40 # a comment\n", {64, 65}, {63, 66}},
        {"100-200\n100-300\n", {100, 200}, {201, 250}},         // the first start wins
        {"100-300\n150-160\n", {120, 155}, {200, 161}},         // only the nearest start counts
        {"100-300\n500-400\n", {100, 300}, {400, 450, 500}},    // an inverted range lists nothing
        {"0X10\n", {0, 1}, {16, 17}},                           // a capital X is not hexadecimal
        {"\n\n7\n", {7, 8}, {0, 6, 9}},                         // empty lines are skipped
        {"42", {42, 43}, {41, 44}},                             // last line without a newline
        {"garbage\n", {0, 1}, {2}},                             // not a number: 0
        {"x-y-z\n", {0}, {1}},                                  // garbage range [0, 0]
        {"99999999999999999999999\n", {kMax}, {0, kMax - 1}},  // too large: the largest value
        {" 0x20 - 0x21 \n", {32, 33}, {34}},
        {"+5\n", {0, 1}, {5, 6}},                               // a sign is no digit: 0
        {"100--1\n", {}, {100, 101, kMax}},                     // end "-1" reads as 0: nothing listed
        {" +0x10-0x20\n", {0, 0x20}, {0x21}},                   // signed start 0, end 0x20
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.profile);
        auto predictor = from_profile(c.profile);
        for (const uint64_t x : c.listed) {
            EXPECT_TRUE(predictor->is_in_input_list(x)) << x;
        }
        for (const uint64_t x : c.not_listed) {
            EXPECT_FALSE(predictor->is_in_input_list(x)) << x;
        }
    }
    // None of the malformed lines above is expected to produce a warning.
    EXPECT_EQ(log(), "");
}

// read_hex_or_decimal skips leading blanks and takes a lowercase 0x prefix as hexadecimal, with
// digits of either case. It stops at the first non-digit and returns 0 for empty text or a leading
// sign.
TEST(ReusePredictorFilesTest, NumbersReadHexadecimalOrDecimal)
{
    const std::pair<const char*, uint64_t> cases[] = {
        {"0x1f", 31}, {"  0xFF", 255}, {"12", 12}, {"  12abc", 12}, {"", 0}, {"abc", 0}, {"1 0x10", 1},
        {"+5", 0}, {"-1", 0}, {"\t-0x10", 0}, {" +0x7", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_hex_or_decimal(text), expected) << text;
    }
}

// Mode 0 bypasses listed addresses, 1 bypasses listed pcs, 2 caches only listed addresses and 3
// caches only listed pcs.
TEST_F(ProfiledReusePredictorTest, ModeChoosesWhatTheListNames)
{
    struct Case {
        uint64_t mode;
        bool listed_address;  // pc 0x10 unlisted
        bool listed_pc;       // address 0x10 unlisted
        bool neither;
    };
    const Case cases[] = {
        {0, false, true, true},
        {1, true, false, true},
        {2, true, false, false},
        {3, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto predictor = from_profile("0x1000-0x1fff\n", c.mode);
        // is_cacheable takes the pc first and the address second; 0x1800 lies inside 0x1000-0x1fff
        // and 0x10 does not.
        EXPECT_EQ(predictor->is_cacheable(0x10, 0x1800, 64, true), c.listed_address);
        EXPECT_EQ(predictor->is_cacheable(0x1800, 0x10, 64, true), c.listed_pc);
        EXPECT_EQ(predictor->is_cacheable(0x10, 0x10, 64, false), c.neither);
    }
}

// A file that cannot be opened logs one warning per predictor and leaves the list empty. Mode 0
// then caches everything and mode 2 caches nothing.
TEST_F(ProfiledReusePredictorTest, UnreadableOrMissingFileLeavesTheListEmpty)
{
    const std::string missing = (dir_.path() / "no_such_profile").string();
    auto bypass_listed = build(missing, 0);
    auto cache_listed = build(missing, 2);
    EXPECT_EQ(log(), "[LOG LEVEL=1] [WARNING] Cannot open ReusePredictor file " + missing + "\n" +
                         "[LOG LEVEL=1] [WARNING] Cannot open ReusePredictor file " + missing + "\n");
    EXPECT_TRUE(bypass_listed->is_cacheable(0, 0, 64, false));
    EXPECT_FALSE(cache_listed->is_cacheable(0, 0, 64, true));

    log_.clear();
    auto unnamed = build("", 2);
    EXPECT_EQ(log(), "[LOG LEVEL=1] [WARNING] No ReusePredictor file given, the profile list stays empty\n");
    EXPECT_FALSE(unnamed->is_in_input_list(0));
}

using ProfiledReusePredictorDeathTest = ProfiledReusePredictorTest;

// Mode 4 is accepted at construction; only the is_cacheable call reaches the assertion that
// rejects it.
TEST_F(ProfiledReusePredictorDeathTest, UnknownModeIsABrokenInvariant)
{
    auto predictor = from_profile("1\n", 4);
    EXPECT_DEATH(predictor->is_cacheable(0, 1, 64, true), "Assertion `0' failed");
}

}  // namespace
