/*
 * Tests the configuration reader: parsing text files into labelled sections whose keys each hold a
 * list of text values, converting that text to typed values, taking per-section views of a whole
 * configuration, and exiting with status 255 after its error reports. File cases write their text
 * to a temporary file and build a Config from its path. Other cases build a Config in code with
 * add_value, which is never marked valid. Lines outside any section land under the label "Global".
 * A view copies one section into its own "Global" label, so lookups without a label read that
 * section.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/engine/Config.h"
#include "support/TempDir.h"

namespace {

using sim::engine::Config;
using sim::test::TempFile;
using Values = std::vector<std::string>;

// Config reads the whole file inside its constructor, so the TempFile only has to live until that
// call returns.
Config read(const std::string& contents)
{
    TempFile file(contents);
    return Config(file.path());
}

// What one configuration file stores under one label and key.
struct FileCase {
    // Used by the name generator at the end of the instantiation as the test-name suffix, so it
    // must be a valid identifier.
    const char* name;
    std::string contents;
    std::string label;
    std::string key;
    Values expected;
};

class ConfigFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ConfigFileTest, StoresValues)
{
    const FileCase& c = GetParam();
    const Config config = read(c.contents);
    ASSERT_TRUE(config.is_valid());
    EXPECT_EQ(config.get_values<std::string>(c.label, c.key), c.expected);
}

// Traced rules: blanks and semicolons both split values, and '#' ends the value list even with no
// blank before it ("v#w" gives "v"). A semicolon right after another, or first in the value, stays
// as text (";;b" gives ";b"). A repeated key or reopened section appends to the earlier values. A
// header lacking ']' takes the rest of the line as its label. Text after ']' is dropped. Blanks
// inside a key are kept, while blanks and tabs before '=' are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigFileTest,
    ::testing::Values(
        FileCase{"BlanksSemicolonsComment", "k = a b;c #d e\n", "Global", "k", {"a", "b", "c"}},
        FileCase{"DoubleSemicolon", "k = a;;b\n", "Global", "k", {"a", ";b"}},
        FileCase{"LeadingSemicolon", "k = ;x\n", "Global", "k", {";x"}},
        FileCase{"EqualsInValue", "k = =x y\n", "Global", "k", {"=x", "y"}},
        FileCase{"RepeatedKey", "k = 1\nk = 2 3\n", "Global", "k", {"1", "2", "3"}},
        FileCase{"CarriageReturns", "[S]\r\nk = v\r\n", "S", "k", {"v"}},
        FileCase{"SectionContinues", "[S]\na = 1\n[T]\nb = 2\n[S]\na = 3\n", "S", "a", {"1", "3"}},
        FileCase{"HeaderWithoutBracket", "[A x\nk = v\n", "A x", "k", {"v"}},
        FileCase{"TextAfterBracket", "[A] ignored\nk = v\n", "A", "k", {"v"}},
        FileCase{"InnerBlankInKey", "my key \t= v\n", "Global", "my key", {"v"}},
        FileCase{"CommentLines", "# c\n; c\n   # c\nk = v", "Global", "k", {"v"}},
        FileCase{"HashEndsValue", "k = v#w\n", "Global", "k", {"v"}}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// Even with no keys, the file is valid and "Global" exists, so "Global" is created up front rather
// than on the first key.
TEST(ConfigTest, FileOfCommentsHasEmptyGlobalLabel)
{
    const Config config = read("# only a comment\n\n; another\n");
    EXPECT_TRUE(config.is_valid());
    EXPECT_TRUE(config.label_exists("Global"));
    EXPECT_FALSE(config.key_exists("anything"));
}

// A line without '=' is skipped without a report, and parsing goes on with the following lines.
TEST(ConfigTest, KeyLineWithoutEqualsStoresNothing)
{
    const Config config = read("lonely\nk = v\n");
    EXPECT_FALSE(config.key_exists("lonely"));
    EXPECT_TRUE(config.key_exists("k"));
}

// The single-value lookup gives only the first stored value, while get_values converts every value
// in order.
TEST(ConfigTest, SingleValueLookupReadsFirstValue)
{
    const Config config = read("k = 1 2\n");
    EXPECT_EQ(config.get_value<int>("k", 1), 1);
    EXPECT_EQ(config.get_values<int>("Global", "k"), (std::vector<int>{1, 2}));
}

// Typed conversions of stored text.
TEST(ConfigTest, NumberConversions)
{
    Config config;
    // Each text is stored under a key equal to itself, so each check below names the input it
    // converts.
    for (const char* v : {"-1", "7a", "abc", "0x10", "99999999999", "-99999999999", " 12", "2.5e1"}) {
        config.add_value(v, v, "Global");
    }
    // Traced results: "-1" wraps to the all-ones value of the target type, while out-of-range
    // magnitudes saturate at the type's limit. Digits are read up to the first other character, so
    // "7a" gives 7, "abc" gives 0 and "0x10" gives 0. A leading blank is skipped, and floats
    // accept an exponent, so 2.5e1 gives 25.
    EXPECT_EQ(config.get_value<unsigned>("-1"), 4294967295u);
    EXPECT_EQ(config.get_value<unsigned long>("-1"), ULONG_MAX);
    EXPECT_EQ(config.get_value<unsigned>("7a"), 7u);
    EXPECT_EQ(config.get_value<unsigned>("abc"), 0u);
    EXPECT_EQ(config.get_value<int>("0x10"), 0);
    EXPECT_EQ(config.get_value<int>("99999999999"), INT_MAX);
    EXPECT_EQ(config.get_value<int>("-99999999999"), INT_MIN);
    EXPECT_EQ(config.get_value<unsigned>("99999999999"), UINT_MAX);
    EXPECT_EQ(config.get_value<int>(" 12"), 12);
    EXPECT_FLOAT_EQ(config.get_value<float>("2.5e1"), 25.0f);
}

TEST(ConfigTest, TextConversions)
{
    Config config;
    config.add_value("two words", "k", "Global");
    config.add_value("", "empty", "Global");
    // A stored value is read only up to its first blank, so "two words" comes back as "two".
    EXPECT_EQ(config.get_value<std::string>("k"), "two");
    EXPECT_EQ(config.get_value<std::string>("empty"), "");
}

// Eight accepted words in mixed case: true, yes, 1 and on give true, and false, no, 0 and off give
// false.
TEST(ConfigTest, BoolWords)
{
    Config config;
    const std::vector<std::pair<const char*, bool>> words = {
        {"true", true}, {"YES", true},  {"1", true},  {"On", true},
        {"False", false}, {"no", false}, {"0", false}, {"OFF", false}};
    for (const auto& [word, value] : words) {
        config.add_value(word, word, "Global");
        EXPECT_EQ(config.get_value<bool>(word), value) << word;
    }
}

TEST(ConfigTest, AddValueAppendsInTextForm)
{
    Config config;
    // Numbers are stored as their text, and a second add under the same key appends instead of
    // replacing.
    EXPECT_TRUE(config.add_value(1, "size", "L2"));
    config.add_value(1, "size", "L2");
    EXPECT_EQ(config.get_values<std::string>("L2", "size"), (Values{"1", "1"}));
    EXPECT_FALSE(config.is_valid());  // built in code, never read from a file
}

TEST(ConfigTest, SectionViews)
{
    Config whole;
    whole.add_value(4, "ways", "DL1Cache");
    whole.add_value("a", "name", "CPU");
    whole.add_value("b", "name", "CPU");
    whole.add_value("c", "name", "CPU");

    // The two-argument view copies the DL1Cache section, is valid, and reports the section as its
    // name.
    const Config view(whole, "DL1Cache");
    EXPECT_TRUE(view.is_valid());
    EXPECT_EQ(view.get_name(), "DL1Cache");
    EXPECT_EQ(view.get_value<unsigned>("ways"), 4u);

    // The indexed view keeps only the value at index 2 of each key in the section, so "name" holds
    // just "c".
    const Config third(whole, "CPU", 2);
    EXPECT_TRUE(third.is_valid());
    EXPECT_EQ(third.get_values<std::string>("name"), (Values{"c"}));
}

TEST(ConfigTest, ViewOfMissingSectionIsEmptyAndFallsBackToDefaults)
{
    Config whole;
    ::testing::internal::CaptureStderr();
    // A view of a missing section is built silently, but it is invalid and holds no labels at all.
    const Config view(whole, "Missing");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(view.is_valid());
    EXPECT_FALSE(view.label_exists("Global"));

    ::testing::internal::CaptureStderr();
    // Each default lookup logs at level 1, naming the key, the default value and the section the
    // view came from. The bool default true prints as 1.
    EXPECT_EQ(view.get_value_with_default<unsigned>("ways", 8u), 8u);
    EXPECT_EQ(view.get_value_with_default<bool>("flag", true), true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[LOG LEVEL=1] [Config] Cannot find key ways at label Global using default value 8\n"
              "[LOG LEVEL=1] [WARNING] At configuration from section Missing\n"
              "[LOG LEVEL=1] [Config] Cannot find key flag at label Global using default value 1\n"
              "[LOG LEVEL=1] [WARNING] At configuration from section Missing\n");
}

TEST(ConfigTest, PrintFormat)
{
    Config config;
    config.add_value("a", "k", "L");
    config.add_value("b", "k", "L");
    ::testing::internal::CaptureStdout();
    // Print format: the label on its own line, then a tab and "key = values" joined by blanks,
    // then an empty line.
    config.print();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "L\n\tk = a b\n\n");
}

// Every fatal path: the report lines and the exit status.
using ConfigDeathTest = ::testing::Test;

TEST_F(ConfigDeathTest, MissingLabel)
{
    const Config config;
    // A default-constructed Config names itself "Global" in its error lines.
    EXPECT_EXIT(config.get_value<int>("L", "k"), ::testing::ExitedWithCode(255),
                "\\[LOG LEVEL=0\\] \\[ERROR\\] Searching for label: L val: k\n"
                "\\[LOG LEVEL=0\\] \\[ERROR\\] At configuration from section Global\n"
                "\\[LOG LEVEL=0\\] \\[ERROR\\] Cannot find label L\n");
    // key_exists with an explicit label also exits when that label is missing.
    EXPECT_EXIT(config.key_exists("L", "k"), ::testing::ExitedWithCode(255), "Cannot find label L");
}

TEST_F(ConfigDeathTest, MissingKey)
{
    Config whole;
    whole.add_value(1, "other", "S");
    const Config view(whole, "S");
    // Here the label "Global" exists in the view, so the report names the key instead of the
    // label.
    EXPECT_EXIT(view.get_values<int>("k"), ::testing::ExitedWithCode(255),
                "Searching for label: Global val: k\n.*At configuration from section S\n"
                ".*\\[ERROR\\] Found label Global, but cannot find key k\n");
}

TEST_F(ConfigDeathTest, BadBool)
{
    Config config;
    config.add_value("Maybe", "k", "Global");
    // The report lowercases the rejected word, so "Maybe" is printed as "maybe".
    EXPECT_EXIT(config.get_value<bool>("k"), ::testing::ExitedWithCode(255),
                "\\[LOG LEVEL=0\\] \\[ERROR\\] Label: Global val: k\n"
                "\\[LOG LEVEL=0\\] maybe cannot be cast to bool\n");
}

TEST_F(ConfigDeathTest, PerInstanceViewOfMissingSection)
{
    const Config whole;
    // The indexed view exits when the section is missing, unlike the silent two-argument view
    // traced above.
    EXPECT_EXIT(Config(whole, "CPU", 0), ::testing::ExitedWithCode(255),
                "\\[LOG LEVEL=0\\] Quorlex configuration lacks a \\[CPU\\] section\n");
}

TEST_F(ConfigDeathTest, PerInstanceViewBeyondValues)
{
    Config whole;
    whole.add_value(1, "k", "CPU");
    // Key k has one value, so index 1 is past its end.
    EXPECT_EXIT(Config(whole, "CPU", 1), ::testing::ExitedWithCode(255),
                "\\[LOG LEVEL=0\\] \\[ERROR\\] Key k of section \\[CPU\\] has no value at index 1\n");
}

TEST_F(ConfigDeathTest, InvalidKeyNamesPhysicalLine)
{
    TempFile file("# comment\n\nk = 1\n= 2\n");
    EXPECT_EXIT(Config{file.path()}, ::testing::ExitedWithCode(255),
                "^\\[LOG LEVEL=0\\] \\[WARNING\\] Invalid key at configuration file line 4\n$");
}

TEST_F(ConfigDeathTest, RetiredKey)
{
    TempFile file("[CPU]\ncpu_freq_mhz = 1000\n");
    // This key makes the reader stop with a deprecation warning that gives its line number.
    EXPECT_EXIT(Config{file.path()}, ::testing::ExitedWithCode(255),
                "^\\[WARNING\\] Key \"cpu_freq_mhz\" at line 2 is deprecated, please update "
                "your configuration file.\n$");
}

TEST_F(ConfigDeathTest, UnopenableFileAborts)
{
    // Only the message is checked here, not the exit status.
    EXPECT_DEATH(Config{"/nonexistent/quorlex.cfg"},
                 "\\[ERROR\\] Cannot open configuration file /nonexistent/quorlex.cfg");
}

}  // namespace
