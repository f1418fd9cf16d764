/*
 * Checks how the LMT trace reader turns a text line of type and value pairs into an
 * lmt::instruction_t through operator>>, plus the record's constructor and the reader's fixed
 * tables. The fixture replaces the global field mapping lmt::v and the mnemonic table with its
 * own, so every line here uses event type 100 + code and the test's instruction codes. The fixture
 * restores both tables and the static vector and element lengths afterwards. The table-driven test
 * compares every field of each parsed line with an expect_t. The remaining tests cover line ends,
 * end of input, warnings, the statics and records read more than once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/trace/lmt_trace.h"
#include "support/LogCapture.h"

namespace {

namespace lmt = sim::trace::lmt;

// The reader logs this exact text for each segmented load or store. Tests compare the whole
// captured log with copies of it, so any extra log line fails them.
constexpr const char* SEGMENT_WARNING =
    "[LOG LEVEL=0] [WARNING] Segmented load/stores not yet implemented, instruction will not "
    "send a memory request.\n";

// Installs a field mapping and mnemonic table of the test's own, and captures
// log lines. Scalar fields sit at event type 100 + code; each range has room
// for three event types so that walks can be cut by a gap or by the range end.
class LmtReaderTest : public ::testing::Test {
protected:
    // The four globals are saved before any is overwritten, so TearDown can put back what other
    // tests expect.
    void SetUp() override
    {
        saved_v_ = lmt::v;
        saved_names_ = lmt::opcode_names;
        saved_vector_length_ = lmt::instruction_t::vector_length;
        saved_element_length_ = lmt::instruction_t::element_length;

        // Cleared first, so no entry of the real mapping survives beside the test's own.
        lmt::v.clear();
        for (std::uint32_t c = 0; c < lmt::END; ++c) {
            lmt::v[c] = 100 + c;
        }
        // These overwrite the 100 + code value for each range's FIRST and END codes. Each END is
        // FIRST + 3, so a walk can visit at most three types, as in 1000, 1001 and 1002.
        const std::pair<lmt::code, std::uint64_t> ranges[] = {
            {lmt::ADDRESS_VL_FIRST, 1000},        {lmt::ADDRESS_VL_END, 1003},
            {lmt::OFFSET_VL_FIRST, 2000},         {lmt::OFFSET_VL_END, 2003},
            {lmt::ADDRESS_OFFSETS_FIRST, 2100},   {lmt::ADDRESS_OFFSETS_END, 2103},
            {lmt::REGISTER_SOURCE_1_FIRST, 3000}, {lmt::REGISTER_SOURCE_1_END, 3003},
            {lmt::REGISTER_SOURCE_2_FIRST, 3100}, {lmt::REGISTER_SOURCE_2_END, 3103},
            {lmt::REGISTER_SOURCE_3_FIRST, 3200}, {lmt::REGISTER_SOURCE_3_END, 3203},
            {lmt::REGISTER_DEST_FIRST, 3300},     {lmt::REGISTER_DEST_END, 3303},
        };
        for (const auto& [c, type] : ranges) {
            lmt::v[c] = type;
        }
        // Mnemonics keyed by instruction code. They are chosen to exercise cutting at '.',
        // dropping a trailing "ff" with or without a dot, and names on the segmented list.
        lmt::opcode_names = {
            {7, "vle32.v"}, {8, "vle8ff.v"}, {9, "vlseg2e8.v"}, {10, "vlseg"},
            {11, "vfmul.vv"}, {12, "vffff"}, {13, "vse64.v"}, {14, "vluxei32.v"},
            {15, "vlse16.v"}, {16, "vsetvli"}, {17, "vsse8.v"}, {18, "vle16ff"},
            {19, "vlsseg.v"},
        };
    }

    // Restores what SetUp saved. Without this, later tests in the same binary would parse with the
    // test mapping and inherit lengths set by ConfigurationFieldsSetTheStatics.
    void TearDown() override
    {
        lmt::v = saved_v_;
        lmt::opcode_names = saved_names_;
        lmt::instruction_t::vector_length = saved_vector_length_;
        lmt::instruction_t::element_length = saved_element_length_;
    }

    std::string log_text() const { return log_.str(); }

    // Parses one record from text. Callers append "\n" themselves, as a line in a file would end.
    static lmt::instruction_t read(const std::string& text)
    {
        std::istringstream in(text);
        lmt::instruction_t rec;
        in >> rec;
        return rec;
    }

private:
    sim::test::LogCapture log_;
    // Copies of the globals taken in SetUp and written back in TearDown.
    std::unordered_map<std::uint32_t, std::uint64_t> saved_v_;
    std::unordered_map<std::uint32_t, std::string> saved_names_;
    std::int32_t saved_vector_length_ = 0;
    std::int32_t saved_element_length_ = 0;
};

// What a line must yield; fields not named keep these values.
struct expect_t {
    std::uint32_t id = 0;
    std::uint64_t pc = 0;
    std::uint32_t code = 0;
    std::string mnemonic{};
    lmt::opcode_enum opcode = lmt::NONE;
    std::uint64_t address = 0;
    std::uint32_t granted_vl = 0;
    std::uint32_t requested_vl = 0;
    // Held in bytes while the line gives bits, cut down by integer division: 32 gives 4 and 63
    // gives 7.
    std::uint32_t element_width = 0;
    std::uint32_t length_multiplier = 0;
    bool nontemporal = false;
    bool flush = false;
    // A set, so repeated element addresses collapse and come out sorted, while src and dst are
    // vectors that keep order and duplicates.
    std::set<std::uint64_t> addresses{};
    std::vector<std::uint16_t> src{};
    std::vector<std::uint16_t> dst{};
    std::uint32_t scalar_instr = 0;
    std::uint32_t scalar_cycles = 0;
};

struct line_case_t {
    const char* name;
    std::string line;
    expect_t expect;
};

// Used by the saturation and wrap cases, where a value reaches or passes the 64-bit limit.
const std::uint64_t MAX64 = UINT64_MAX;

TEST_F(LmtReaderTest, LinesToRecords)
{
    // Worked values: 4294967301 is 2^32 + 5, so the id keeps 5, and 4294967298 keeps 2. For
    // offsets, base 4096 plus 8 and 16 from the 2000 range and 24 from the 2100 range gives 4104,
    // 4112 and 4120. 2102 is skipped because 2101 is missing. MAX64 plus offset 2 wraps to 1. A pc
    // of 0 leaves the opcode NONE even with a configuration field present.
    const line_case_t cases[] = {
        {"complete load", "100:5:101:4096:102:7:105:8192:106:16:107:16:118:32",
         {.id = 5, .pc = 4096, .code = 7, .mnemonic = "vle32", .opcode = lmt::VLE,
          .address = 8192, .granted_vl = 16, .requested_vl = 16, .element_width = 4}},
        {"any single character separates", "100 5,101;4096x102\t7",
         {.id = 5, .pc = 4096, .code = 7, .mnemonic = "vle32", .opcode = lmt::VLE}},
        {"later pair wins", "101:1:102:13:101:4096",
         {.pc = 4096, .code = 13, .mnemonic = "vse64", .opcode = lmt::VSE}},
        {"scalar counts, multiplier", "101:1:103:7:104:9:119:3",
         {.pc = 1, .opcode = lmt::OTHER, .length_multiplier = 3, .scalar_instr = 7,
          .scalar_cycles = 9}},
        {"id and counts keep their low 32 bits", "100:4294967301:101:1:103:4294967298",
         {.id = 5, .pc = 1, .opcode = lmt::OTHER, .scalar_instr = 2}},
        {"fault-only-first suffix", "101:1:102:8", {.pc = 1, .code = 8, .mnemonic = "vle8", .opcode = lmt::VLE}},
        {"fault-only-first without a dot", "101:1:102:18",
         {.pc = 1, .code = 18, .mnemonic = "vle16", .opcode = lmt::VLE}},
        {"ff not at the end stays", "101:1:102:12",
         {.pc = 1, .code = 12, .mnemonic = "vffff", .opcode = lmt::OTHER}},
        {"indexed load", "101:1:102:14",
         {.pc = 1, .code = 14, .mnemonic = "vluxei32", .opcode = lmt::VLXEI}},
        {"strided load and store", "101:1:102:15",
         {.pc = 1, .code = 15, .mnemonic = "vlse16", .opcode = lmt::VLSE}},
        {"strided store", "101:1:102:17", {.pc = 1, .code = 17, .mnemonic = "vsse8", .opcode = lmt::VSSE}},
        {"segmented load with a width", "101:1:102:9",
         {.pc = 1, .code = 9, .mnemonic = "vlseg2e8", .opcode = lmt::OTHER}},
        {"arithmetic", "101:1:102:11", {.pc = 1, .code = 11, .mnemonic = "vfmul", .opcode = lmt::OTHER}},
        {"unknown instruction", "101:1:102:99", {.pc = 1, .code = 99, .opcode = lmt::OTHER}},
        {"pc 0 is no instruction", "101:0:102:7:117:2048",
         {.code = 7, .mnemonic = "vle32", .opcode = lmt::NONE}},
        {"VLEN configures", "101:1:102:7:117:2048",
         {.pc = 1, .code = 7, .mnemonic = "vle32", .opcode = lmt::VCONFIG}},
        {"ELEN configures", "101:1:116:64", {.pc = 1, .opcode = lmt::VCONFIG}},
        {"element addresses up to a gap", "101:1:1000:64:1001:72:1003:88:1002:80",
         {.pc = 1, .opcode = lmt::OTHER, .addresses = {64, 72, 80}}},
        {"element addresses stop at the first gap", "101:1:1000:64:1002:80",
         {.pc = 1, .opcode = lmt::OTHER, .addresses = {64}}},
        {"element range excludes its end", "101:1:1000:1:1001:2:1002:3:1003:4",
         {.pc = 1, .opcode = lmt::OTHER, .addresses = {1, 2, 3}}},
        {"a repeated address is stored once", "101:1:1000:64:1001:64",
         {.pc = 1, .opcode = lmt::OTHER, .addresses = {64}}},
        {"offsets add to the address", "101:1:105:4096:2000:8:2001:16:2100:24:2102:99",
         {.pc = 1, .opcode = lmt::OTHER, .address = 4096, .addresses = {4104, 4112, 4120}}},
        {"offsets wrap", "101:1:105:18446744073709551615:2000:2",
         {.pc = 1, .opcode = lmt::OTHER, .address = MAX64, .addresses = {1}}},
        {"single registers in code order", "101:1:126:9:125:8:124:7:123:6:122:5:113:4:112:3:111:2:110:1",
         {.pc = 1, .opcode = lmt::OTHER, .src = {1, 2, 3, 5, 6, 7, 8}, .dst = {4, 9}}},
        {"register keeps its low 16 bits", "101:1:110:65600", {.pc = 1, .opcode = lmt::OTHER, .src = {64}}},
        {"a repeated register is stored twice", "101:1:110:5:111:5",
         {.pc = 1, .opcode = lmt::OTHER, .src = {5, 5}}},
        {"register ranges after single registers",
         "101:1:3200:31:3100:21:3101:22:3000:11:3001:12:3002:13:3003:14:110:1:3300:41:3302:43:113:2",
         {.pc = 1, .opcode = lmt::OTHER, .src = {1, 11, 12, 13, 21, 22, 31}, .dst = {2, 41}}},
        {"non-temporal", "101:1:127:1", {.pc = 1, .opcode = lmt::OTHER, .nontemporal = true}},
        {"temporal", "101:1:127:0", {.pc = 1, .opcode = lmt::OTHER}},
        {"flush is read by presence", "101:1:128:0", {.pc = 1, .opcode = lmt::OTHER, .flush = true}},
        {"element width in bits", "101:1:118:63", {.pc = 1, .opcode = lmt::OTHER, .element_width = 7}},
        {"CRLF line end", "101:4096:102:7\r", {.pc = 4096, .code = 7, .mnemonic = "vle32", .opcode = lmt::VLE}},
        {"trailing separator", "101:4096:", {.pc = 4096, .opcode = lmt::OTHER}},
        {"event type without a value", "101:4096:102", {.pc = 4096, .opcode = lmt::OTHER}},
        {"event type and separator without a value", "101:4096:102:",
         {.pc = 4096, .opcode = lmt::OTHER}},
        {"lone event type", "101", {}},
        {"separators only", ":::", {}},
        {"non-numeric value reads 0", "101:x", {}},
        {"overlong number saturates", "101:99999999999999999999999", {.pc = MAX64, .opcode = lmt::OTHER}},
        {"empty line", "", {}},
    };
    for (const line_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The CRLF case puts "\r" before this "\n", and the reader must drop both.
        const lmt::instruction_t rec = read(c.line + "\n");
        const expect_t& e = c.expect;
        EXPECT_EQ(rec.id_, e.id);
        EXPECT_EQ(rec.pc_, e.pc);
        EXPECT_EQ(rec.instruction_code_, e.code);
        EXPECT_EQ(rec.mnemonic_, e.mnemonic);
        EXPECT_EQ(rec.opcode_, e.opcode);
        EXPECT_EQ(rec.address_, e.address);
        EXPECT_EQ(rec.granted_vl_, e.granted_vl);
        EXPECT_EQ(rec.requested_vl_, e.requested_vl);
        EXPECT_EQ(rec.element_width_, e.element_width);
        EXPECT_EQ(rec.length_multiplier_, e.length_multiplier);
        EXPECT_EQ(rec.nontemporal_, e.nontemporal);
        EXPECT_EQ(rec.flush_cache_event_, e.flush);
        EXPECT_EQ(rec.addresses_, e.addresses);
        EXPECT_EQ(rec.src_regs_, e.src);
        EXPECT_EQ(rec.dst_regs_, e.dst);
        EXPECT_EQ(rec.num_scalar_instr_before_, e.scalar_instr);
        EXPECT_EQ(rec.num_scalar_cycles_before_, e.scalar_cycles);
        // The reader leaves the latencies alone.
        EXPECT_EQ(rec.latency_, 1U);
        EXPECT_EQ(rec.blocking_latency_, 0U);
    }
    // Checked after all cases, so the log stays empty throughout. That is why "vlseg2e8" (code 9)
    // is OTHER without the segmented warning, unlike codes 10 and 19 below.
    EXPECT_EQ(log_text(), "");
}

TEST_F(LmtReaderTest, LineIsKeptWithoutItsLineEnd)
{
    // The first line ends in CRLF and the second in LF only. The stream stays good because the
    // last line still has its newline.
    std::istringstream in("101:1:102:7\r\n101:2\n");
    lmt::instruction_t first, second;
    in >> first >> second;
    EXPECT_EQ(first.line_, "101:1:102:7");
    EXPECT_EQ(second.line_, "101:2");
    EXPECT_TRUE(in);
}

TEST_F(LmtReaderTest, EndOfInputGivesEmptyRecordAndFailedStream)
{
    std::istringstream in("");
    lmt::instruction_t rec;
    in >> rec;
    EXPECT_FALSE(in);
    EXPECT_EQ(rec.opcode_, lmt::NONE);
    // A default record has width 8 (see Defaults). After a read that finds no line the width is 0,
    // so the reader sets this field even when it fails.
    EXPECT_EQ(rec.element_width_, 0U);
    EXPECT_EQ(rec.line_, "");
}

TEST_F(LmtReaderTest, SegmentedAccessWarnsOnce)
{
    const lmt::instruction_t rec = read("101:1:102:10\n");
    EXPECT_EQ(rec.mnemonic_, "vlseg");
    EXPECT_EQ(rec.opcode_, lmt::OTHER);
    EXPECT_EQ(log_text(), SEGMENT_WARNING);

    // Cut at its '.', the strided segmented load is listed too.
    EXPECT_EQ(read("101:1:102:19\n").opcode_, lmt::OTHER);
    // A second copy appears on the second record, so the warning is given once per record, not
    // once per run.
    EXPECT_EQ(log_text(), std::string(SEGMENT_WARNING) + SEGMENT_WARNING);
}

TEST_F(LmtReaderTest, ConfigurationFieldsSetTheStatics)
{
    // Both values are stored divided by 8: VLEN 2048 gives 256 and ELEN 64 gives 8.
    read("101:1:117:2048:116:64\n");
    EXPECT_EQ(lmt::instruction_t::vector_length, 256);
    EXPECT_EQ(lmt::instruction_t::element_length, 8);
    // 512 / 8 = 64, set although pc 0 makes the line no instruction.
    read("101:0:117:512\n");  // read even when the line is no instruction
    EXPECT_EQ(lmt::instruction_t::vector_length, 64);
}

// A line that ends in an event type and its separator drops that pair: the
// type is not present (presence-read fields stay off, ranges end before it)
// and nothing is taken from the next line.
TEST_F(LmtReaderTest, PairCutShortAtTheLineEndIsDropped)
{
    std::istringstream in("101:1:1000:64:1001:\n101:2:128:\n101:3:102:7\n");
    lmt::instruction_t range_cut, flush_cut, next;
    in >> range_cut >> flush_cut >> next;
    EXPECT_EQ(range_cut.addresses_, decltype(range_cut.addresses_){64});
    // Had 128 been read with any value, even 0, the flush flag would be set, as in the "flush is
    // read by presence" case.
    EXPECT_EQ(flush_cut.pc_, 2u);
    EXPECT_FALSE(flush_cut.flush_cache_event_);
    EXPECT_EQ(next.pc_, 3u);
    EXPECT_EQ(next.instruction_code_, 7u);
    EXPECT_EQ(next.line_, "101:3:102:7");
}

TEST_F(LmtReaderTest, SecondLineAddsToTheSameRecord)
{
    // Reads twice into one record. The pc is overwritten, but addresses and registers are not
    // cleared between reads. The set merges {64, 128}, src gains a second 3, and dst keeps only
    // the 4 from the first line.
    std::istringstream in("101:1:1000:64:110:3:113:4\n101:2:1000:128:110:3\n");
    lmt::instruction_t rec;
    in >> rec >> rec;
    EXPECT_EQ(rec.pc_, 2U);
    EXPECT_EQ(rec.addresses_, (std::set<std::uint64_t>{64, 128}));
    EXPECT_EQ(rec.src_regs_, (std::vector<std::uint16_t>{3, 3}));
    EXPECT_EQ(rec.dst_regs_, (std::vector<std::uint16_t>{4}));
}

TEST(LmtRecordTest, Defaults)
{
    const lmt::instruction_t rec;
    EXPECT_EQ(rec.opcode_, lmt::NONE);
    EXPECT_EQ(rec.latency_, 1U);
    // The default width is 8, not the 0 a failed read leaves.
    EXPECT_EQ(rec.element_width_, 8U);
    EXPECT_EQ(rec.blocking_latency_, 0U);
    EXPECT_FALSE(rec.flush_cache_event_);
    EXPECT_FALSE(rec.nontemporal_);
}

TEST(LmtRecordTest, BuiltByHand)
{
    struct case_t {
        const char* mnemonic;
        lmt::opcode_enum opcode;
    };
    // The constructor picks the opcode by the exact mnemonic, with no cutting at '.'. So "vle8.v"
    // stays OTHER here, though the reader maps "vle8ff.v" to VLE.
    for (const case_t& c : {case_t{"vle", lmt::VLE}, case_t{"vse", lmt::VSE},
                            case_t{"vle8.v", lmt::OTHER}, case_t{"vfmul", lmt::OTHER},
                            case_t{"vlseg", lmt::OTHER}}) {
        // The arguments are positional: id, mnemonic, pc, address, element addresses, latency,
        // src, dst, granted VL and element width, as the checks below show.
        const lmt::instruction_t rec(3, c.mnemonic, 0, 0x2000, {0x2040, 0x2000}, 5, {64, 1}, {65},
                                     16, 4);
        EXPECT_EQ(rec.opcode_, c.opcode) << c.mnemonic;  // pc 0 does not make it NONE
        EXPECT_EQ(rec.mnemonic_, c.mnemonic);
    }
    const lmt::instruction_t rec(3, "vle", 7, 0x2000, {0x2040, 0x2000}, 5, {64, 1}, {65}, 16, 4);
    EXPECT_EQ(rec.id_, 3U);
    EXPECT_EQ(rec.pc_, 7U);
    EXPECT_EQ(rec.address_, 0x2000U);
    // Passed as {0x2040, 0x2000}, stored sorted in the set.
    EXPECT_EQ(rec.addresses_, (std::set<std::uint64_t>{0x2000, 0x2040}));
    EXPECT_EQ(rec.latency_, 5U);
    EXPECT_EQ(rec.src_regs_, (std::vector<std::uint16_t>{64, 1}));
    EXPECT_EQ(rec.dst_regs_, (std::vector<std::uint16_t>{65}));
    EXPECT_EQ(rec.granted_vl_, 16U);
    EXPECT_EQ(rec.element_width_, 4U);
    EXPECT_EQ(rec.line_, "");
    EXPECT_EQ(rec.instruction_code_, 0U);
    EXPECT_EQ(rec.blocking_latency_, 0U);
    EXPECT_EQ(rec.requested_vl_, 0U);
    EXPECT_FALSE(rec.flush_cache_event_);
    EXPECT_FALSE(rec.nontemporal_);
}

TEST(LmtTablesTest, Sizes)
{
    // Includes the END entry, so the count is one past the last field code.
    EXPECT_EQ(lmt::codenames.size(), 38U);
    EXPECT_EQ(lmt::codenames[lmt::ADDRESS_VL_FIRST], "addres-VL-0");
    EXPECT_EQ(lmt::codenames[lmt::FLUSH_CACHE_EVENT], "flush_cache_event");
    EXPECT_EQ(lmt::codenames[lmt::END], "END");
    EXPECT_EQ(lmt::must_have_keys_.size(), 13U);
    EXPECT_EQ(lmt::opcodes.size(), 60U);
    EXPECT_EQ(lmt::warning_opcodes.size(), 8U);
}

}  // namespace
