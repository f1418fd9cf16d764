/*
 * Checks how RangeMap loads a range file. Each whitespace-separated record start:end:name is read
 * as hexadecimal, its ends are rounded outwards to a multiple of 2^shift, and its name gets an
 * index. Ranges exclude their end, and a lookup outside all ranges gives -1. A malformed record, a
 * bad shift or an unopenable file ends the run with status 255 and a diagnostic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/utils/RangeMap.h"
#include "support/TempDir.h"

namespace {

using sim::utils::RangeMap;
using Named = RangeMap::map_t;

// Writes the given text to a file in a temporary working directory and loads it with the given
// shift.
class RangeFileTest : public sim::test::TempWorkDirTest {
protected:
    RangeMap load(const std::string& text, std::int32_t shift)
    {
        RangeMap map;
        map.load_range_map(dir_.write("ranges.txt", text), shift);
        return map;
    }
};

TEST_F(RangeFileTest, ReadsRoundsAndNamesRecords)
{
    // With shift 3, ends round to multiples of 8: 0x1ffc rises to 0x2000 and 0x3001 falls to
    // 0x3000. Spaces around fields are allowed, and a name stops at the next colon, so
    // "heap:extra" names heap. Two records can share a line. stack keeps only 0x4000 to 0x5000,
    // past heap. The second buf piece, 0x1800 to 0x2800, joins the first into 0x1000 to 0x2800.
    // covered lies wholly inside stack, so it adds a name but no range.
    const RangeMap map = load("1000:1ffc:buf\n"
                              "  0x3001 : 0x4000 : heap:extra\n"
                              "3800:5000:stack 1800:2800:buf\n"
                              "4000:4008:covered\n",
                              3);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map.get_name(0), "buf");
    EXPECT_EQ(map.get_name(1), "heap");
    EXPECT_EQ(map.get_name(2), "stack");
    EXPECT_EQ(map.get_name(3), "covered");
    // The earlier record keeps overlapping addresses; pieces of one name join.
    EXPECT_EQ(map, (Named{{0x1000, {0x2800, 0}}, {0x3000, {0x4000, 1}}, {0x4000, {0x5000, 2}}}));
    EXPECT_EQ(map.get_range_index(0xfff), -1);
    // 0x2ff8 falls in the gap between buf's end at 0x2800 and heap's start at 0x3000.
    EXPECT_EQ(map.get_range_index(0x2ff8), -1);
    EXPECT_EQ(map.get_range_index(0x3000), 1);
    EXPECT_EQ(map.get_range_index(0x4004), 2);
}

// Alone, with nothing to join it to, an unaligned record shows its rounding.
TEST_F(RangeFileTest, UnalignedRecordAloneIsRoundedOutwards)
{
    const RangeMap end_only = load("1000:1ffc:buf\n", 3);
    EXPECT_EQ(end_only, (Named{{0x1000, {0x2000, 0}}}));
    EXPECT_EQ(end_only.get_range_index(0x1ffc), 0);
    EXPECT_EQ(end_only.get_range_index(0x2000), -1);

    // 0x1003 rounds down to 0x1000 and 0x1ff9 rounds up to 0x2000.
    const RangeMap both = load("1003:1ff9:buf\n", 3);
    EXPECT_EQ(both, (Named{{0x1000, {0x2000, 0}}}));
    EXPECT_EQ(both.get_range_index(0x1000), 0);
}

TEST_F(RangeFileTest, ShiftZeroKeepsEndsAndTrailingNewlineIsOptional)
{
    // With shift 0 nothing is rounded, so 0x1fff stays the end and is itself outside the range.
    const RangeMap without = load("1000:1fff:a\n2000:2010:b", 0);
    const RangeMap with = load("1000:1fff:a\n2000:2010:b\n\n  ", 0);
    EXPECT_EQ(without, with.ranges());
    EXPECT_EQ(without.size(), with.size());
    EXPECT_EQ(without.get_range_index(0x1ffe), 0);
    EXPECT_EQ(without.get_range_index(0x1fff), -1);
    // An empty file loads no names.
    EXPECT_EQ(load("", 3).size(), 0u);
}

TEST_F(RangeFileTest, RoundingStopsAtTopOfAddressSpace)
{
    // The start 0xfffffffffffffff9 rounds down to top - 7. Rounding the end up would pass the top
    // of the address space, so the end stays at the maximum value, which is itself outside the
    // range.
    const RangeMap map = load("fffffffffffffff9:ffffffffffffffff:top\n", 3);
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(map, (Named{{top - 7, {top, 0}}}));
    EXPECT_EQ(map.get_range_index(top - 1), 0);

    // Shift 63 leaves both 0 and the maximum as they are.
    const RangeMap whole = load("0:ffffffffffffffff:all\n", 63);
    EXPECT_EQ(whole, (Named{{0, {top, 0}}}));
}

TEST_F(RangeFileTest, EmptyRecordRegistersNameOnly)
{
    // A record whose start equals its end takes index 0 for its name but adds no entry, so real
    // gets index 1.
    const RangeMap map = load("1000:1000:empty\n1000:2000:real\n", 3);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map, (Named{{0x1000, {0x2000, 1}}}));
}

// A malformed file's text, and a regular expression the death output must match.
struct MalformedCase {
    const char* text;
    const char* diagnostic;
};

class RangeFileMalformed : public RangeFileTest,
                           public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(RangeFileMalformed, EndsRunNamingTheCheck)
{
    const std::string path = dir_.write("bad.txt", GetParam().text);
    EXPECT_EXIT(RangeMap().load_range_map(path, 3), ::testing::ExitedWithCode(255),
                GetParam().diagnostic);
}

// Records count from 1. The cases cover wrong separators, non-hexadecimal text, a missing name at
// the end of the file, a 17-digit value that overflows 64 bits, a leading minus, an empty name and
// a start above its end.
INSTANTIATE_TEST_SUITE_P(
    Records, RangeFileMalformed,
    ::testing::Values(
        MalformedCase{"1000-2000:a\n", "record 1 .*check sep == ':' failed"},
        MalformedCase{"1000:2000;a\n", "record 1 .*check sep == ':' failed"},
        MalformedCase{"1000:2000:a\nzz:3000:b\n", "record 2 .*check hexadecimal address failed"},
        MalformedCase{"1000:2000:a\n3000:4000\n", "record 2 .*check separator failed"},
        MalformedCase{"1000:2000:a\n3000:4000:", "record 2 .*check name failed"},
        MalformedCase{"1000:", "check hexadecimal address failed"},
        MalformedCase{"1:10000000000000000:a", "check hexadecimal address failed"},
        MalformedCase{"-1000:2000:a", "check unsigned hexadecimal address failed"},
        MalformedCase{"1000:2000::x", "check !name.empty\\(\\) failed"},
        MalformedCase{"2000:1000:a", "check start <= end failed"}));

// Only shifts 0 to 63 are accepted; 64 and -1 are both refused with their value in the message.
TEST_F(RangeFileTest, BadShiftIsAConfigurationError)
{
    const std::string path = dir_.write("ok.txt", "1000:2000:a\n");
    EXPECT_EXIT(RangeMap().load_range_map(path, 64), ::testing::ExitedWithCode(255),
                "shift 64 is outside 0..63");
    EXPECT_EXIT(RangeMap().load_range_map(path, -1), ::testing::ExitedWithCode(255),
                "shift -1 is outside 0..63");
}

TEST_F(RangeFileTest, UnopenableFileEndsRun)
{
    // The error goes through ErrorLog, hence the level 0 prefix.
    EXPECT_EXIT(RangeMap().load_range_map("missing/ranges.txt", 3),
                ::testing::ExitedWithCode(255),
                "\\[LOG LEVEL=0\\] \\[ERROR\\] Unable to open range file missing/ranges.txt");
}

}  // namespace
