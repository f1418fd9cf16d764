/*
 * Checks RiscvInstrumentation, which gathers per-instruction events into records keyed by
 * instruction id: create, ready, submit, complete and retire, plus cache, prefetch, TLB and DRAM
 * counts. It writes them to a trace file named by the lmt_trace key with ".lmt" added. The file
 * gets a header line stamped by the clock the constructor is given, one line per record in id
 * order, and a closing record. Records are written when the recorder is destroyed, or, for earlier
 * ids, at a flagged retirement when flush_final_trace is set. Tests compare the file with fixed
 * text, read records through pending_records and find_record, and check the log for errors and
 * warnings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/Config.h"
#include "core/utils/instrumentation/FakeRiscvInstrumentation.h"
#include "core/utils/instrumentation/RiscvInstrumentation.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using sim::engine::Config;
using sim::utils::RiscvInstrumentation;

// An all-ones id, used for requests that belong to no instruction.
constexpr std::uint64_t ALL = ~std::uint64_t{0};

// 4 March 2026, 9:05.
std::tm fixed_time()
{
    // A fixed clock makes the header text the same on every run.
    std::tm time{};
    time.tm_mday = 4;
    time.tm_mon = 2;
    time.tm_year = 126;
    time.tm_hour = 9;
    time.tm_min = 5;
    return time;
}

// The header the fixed clock gives while the twelve-digit field before "_ns" is still zero.
const std::string header = "#Lumetra (4/3/2026 at 9:05):000000000000_ns:1(4):1:1:(1:1)\n";

class RiscvInstrumentationTest : public ::testing::Test {
protected:
    // Builds a recorder from the four keys it reads, with its trace path in the temporary
    // directory and the fixed clock.
    std::unique_ptr<RiscvInstrumentation> make(bool flush_final_trace, bool inorder_commit = false,
                                               bool disabled = false)
    {
        Config config;
        config.add_value(base_, "lmt_trace", "Global");
        config.add_value(disabled ? "true" : "false", "disable_lumetra_trace", "Global");
        config.add_value(inorder_commit ? "true" : "false", "inorder_commit", "MemCPU");
        config.add_value(flush_final_trace ? "true" : "false", "flush_final_trace", "Global");
        return std::make_unique<RiscvInstrumentation>(config, fixed_time);
    }

    // Read after the recorder is reset, since most lines reach the file only when it is destroyed.
    std::string trace() const { return sim::test::read_file(base_ + ".lmt"); }
    std::string log_text() const { return log_.str(); }

    // A non-memory instruction whose stages come in order.
    static void plain(RiscvInstrumentation& recorder, std::uint64_t id, std::uint64_t decode)
    {
        recorder.create(id, "I" + std::to_string(id), decode, false);
        // ready, submit and complete fall one, two and three cycles after decode.
        recorder.ready(id, decode + 1);
        recorder.submit(id, decode + 2);
        recorder.complete(id, decode + 3);
    }

    sim::test::LogCapture log_;
    sim::test::TempDir dir_;
    // Declared after dir_ so that dir_ is already built when this initialiser calls dir_.path().
    const std::string base_ = (dir_.path() / "trace").string();
};

TEST_F(RiscvInstrumentationTest, GoldenTrace)
{
    // Without flush_final_trace, retirement writes nothing, and the whole file appears when the
    // recorder is destroyed.
    auto recorder = make(false);
    recorder->create(1, "L1 src", 10, true);
    recorder->ready(1, 12);
    recorder->submit(1, 13);
    recorder->record_cache_hit(1, 2);
    recorder->record_cache_hit(1, 2);
    recorder->record_prefetch_hit(1, 1);
    recorder->record_tlb(1, false);
    recorder->record_tlb(1, true);
    recorder->update_dram_requests(1, 5);
    recorder->notify_merge(1, 2);
    recorder->complete(1, 20);
    recorder->create(2, "ALU", 11, false);
    recorder->ready(2, 11);
    recorder->submit(2, 12);
    recorder->complete(2, 14);
    recorder->create(3, "ALU2", 12, false);
    recorder->ready(3, 13);
    recorder->submit(3, 13);
    recorder->complete(3, 15);
    recorder->create(5, "ST", 14, true);
    recorder->ready(5, 15);
    recorder->submit(5, 16);
    recorder->record_cache_hit(5, 1);
    recorder->update_dram_requests(5, 7);
    recorder->complete(5, 30);
    recorder->retire(1, 22, true);  // flushes nothing: the trace is written at the end
    recorder->retire(2, 23, true);
    recorder->retire(3, 24, false);
    recorder->retire(5, 31, false);
    EXPECT_EQ(trace(), "");
    // Records of memory instructions, and of instructions retired with true, carry the long field
    // list; ALU2, which is non-memory and retired with false, gets the short one. The closing
    // record holds 6, one above the largest id 5, and then 31 and 30, the latest retire and
    // complete cycles.
    recorder.reset();
    EXPECT_EQ(trace(),
              header +
                  "L1 src:49000000:10:49000001:3:49000002:9:49000003:0:49000004:10:49000005:12:49000006:13:"
                  "49000007:0:49000011:0:49000012:2:49000013:0:49000014:0:49000021:2:49000022:1:49000023:0:"
                  "49000041:1:49000042:0:49000043:0\n"
                  "ALU:49000000:3:49000001:1:49000002:0:49000003:22:49000004:11:49000005:11:49000006:12:"
                  "49000007:20:49000011:0:49000012:0:49000013:0:49000014:0:49000021:0:49000022:0:49000023:5:"
                  "49000041:0:49000042:0:49000043:0\n"
                  "ALU2:49000000:3:49000001:1:49000002:0:49000003:23:49000004:12:49000005:13:49000006:13:"
                  "49000007:14:49000023:0\n"
                  "ST:49000000:16:49000001:2:49000002:15:49000003:24:49000004:14:49000005:15:49000006:16:"
                  "49000007:15:49000011:1:49000012:0:49000013:0:49000014:0:49000021:0:49000022:0:49000023:0:"
                  "49000041:0:49000042:0:49000043:0\n"
                  "2:1:1:1:1:6:49000003:31:49000007:30\n");
    // All stage cycles here are in order, so no error is logged.
    EXPECT_EQ(log_text().find("[ERROR]"), std::string::npos);
}

TEST_F(RiscvInstrumentationTest, InOrderCommitChangesTheFirstTwoEvents)
{
    for (const bool inorder : {false, true}) {
        SCOPED_TRACE(inorder);
        auto recorder = make(false, inorder);
        plain(*recorder, 0, 10);  // ready 11, submit 12, complete 13
        recorder->retire(0, 20, false);
        recorder.reset();
        // For I0, decoded at 10 and ready at 11, the first two values are 13 - 10 and 13 - 11
        // against the complete cycle. With in-order commit they are 20 - 10 and 20 - 11 against
        // the retire cycle.
        const std::string expected = inorder ? "I0:49000000:10:49000001:9:" : "I0:49000000:3:49000001:2:";
        EXPECT_EQ(trace().substr(header.size(), expected.size()), expected);
    }
}

TEST_F(RiscvInstrumentationTest, EventsMergeIntoOneRecord)
{
    // A second create is ignored. ready and submit keep the smaller of two reports (5, 6),
    // complete and retire keep the larger (9, 12), and the DRAM count keeps the latest.
    auto recorder = make(false);
    recorder->create(7, "first", 4, true);
    recorder->create(7, "second", 9, false);  // ignored
    recorder->ready(7, 7);
    recorder->ready(7, 5);
    recorder->submit(7, 8);
    recorder->submit(7, 6);
    recorder->complete(7, 9);
    recorder->complete(7, 8);
    recorder->retire(7, 12, false);
    recorder->retire(7, 11, false);
    recorder->update_dram_requests(7, 3);
    recorder->update_dram_requests(7, 2);  // replaces
    recorder->notify_merge(7, 4);
    // The prefetch hit is counted once under the key 3 given as its second argument.
    recorder->record_prefetch_hit(7, 3);
    // Requests of no instruction, or of instructions not followed, are ignored.
    recorder->record_cache_hit(ALL, 1);
    recorder->record_prefetch_hit(ALL, 1);
    recorder->record_tlb(ALL, false);
    recorder->record_cache_hit(99, 1);
    recorder->record_prefetch_hit(99, 1);
    recorder->record_tlb(99, false);
    // All these events land in the single record of id 7.
    ASSERT_EQ(recorder->pending_records(), 1U);
    const sim::utils::instruction_stats_t& record = *recorder->find_record(7);
    EXPECT_EQ(record.source, "first");
    EXPECT_EQ(record.decode_cycle, 4U);
    EXPECT_TRUE(record.is_mem);
    EXPECT_EQ(record.ready_cycle, 5U);
    EXPECT_EQ(record.submit_cycle, 6U);
    EXPECT_EQ(record.complete_cycle, 9U);
    EXPECT_EQ(record.retire_cycle, 12U);
    EXPECT_EQ(record.dram_requests, 2U);
    EXPECT_EQ(record.merge, 4U);
    EXPECT_TRUE(record.cache_hits.empty());
    EXPECT_EQ(record.prefetch_hits, (std::map<std::uint32_t, std::uint32_t>{{3, 1}}));
    EXPECT_EQ(record.tlb_misses, 0U);
}

TEST_F(RiscvInstrumentationTest, RetirementFlushesEarlierRecordsOnlyWithFlushFinalTrace)
{
    for (const bool flush_final_trace : {true, false}) {
        SCOPED_TRACE(flush_final_trace);
        auto recorder = make(flush_final_trace);
        for (std::uint64_t id = 3; id <= 6; ++id) {
            plain(*recorder, id, id * 10);
            recorder->retire(id, id * 10 + 4, false);
        }
        // Retirement 5 is flagged. With flush_final_trace it writes and drops the records of the
        // lower ids 3 and 4, leaving 5 and 6 pending.
        recorder->retire(5, 54, true);
        const std::string line3 = "I3:49000000:3:49000001:2:49000002:0:49000003:0:49000004:30:49000005:31:"
                                  "49000006:32:49000007:0:49000023:0\n";
        const std::string line4 = "I4:49000000:3:49000001:2:49000002:0:49000003:34:49000004:40:49000005:41:"
                                  "49000006:42:49000007:33:49000023:0\n";
        if (flush_final_trace) {
            EXPECT_EQ(recorder->pending_records(), 2U);
            EXPECT_NE(recorder->find_record(5), nullptr);
            EXPECT_EQ(trace(), header + line3 + line4);
        } else {
            EXPECT_EQ(recorder->pending_records(), 4U);
            EXPECT_EQ(trace(), "");
        }
        recorder.reset();
        const std::string text = trace();
        // With flush_final_trace, the header field is rewritten to the largest id, 6, when the
        // recorder is destroyed.
        const std::string expected_header =
            flush_final_trace ? "#Lumetra (4/3/2026 at 9:05):000000000006_ns:1(4):1:1:(1:1)\n" : header;
        EXPECT_EQ(text.substr(0, expected_header.size()), expected_header);
        EXPECT_NE(text.find(line3 + line4 + "I5:"), std::string::npos);
        // The last 36 characters are exactly the closing record and its newline.
        EXPECT_EQ(text.substr(text.size() - 36), "2:1:1:1:1:7:49000003:64:49000007:63\n");
    }
}

TEST_F(RiscvInstrumentationTest, RunWithoutInstructionsWritesHeaderAndClosingRecord)
{
    for (const bool flush_final_trace : {false, true}) {
        SCOPED_TRACE(flush_final_trace);
        make(flush_final_trace).reset();
        // Even with no instructions, the file holds the header and a closing record.
        EXPECT_EQ(trace(), header + "2:1:1:1:1:1:49000003:0:49000007:0\n");
    }
}

// The header field has twelve digits. 999999999999 fits, while 1000000000000 has thirteen, so the
// field keeps its zeros and a warning is logged.
TEST_F(RiscvInstrumentationTest, HeaderFieldTakesTheLargestIdWhenItFits)
{
    struct case_t {
        std::uint64_t id;
        const char* field;
        bool warned;
    };
    const std::vector<case_t> cases = {
        {41, "000000000041", false},
        {999999999999, "999999999999", false},
        {1000000000000, "000000000000", true},  // 13 digits: left as it is
    };
    for (const case_t& test_case : cases) {
        SCOPED_TRACE(test_case.id);
        // Cleared so that the warning check sees only this case's log.
        log_.clear();
        auto recorder = make(true);
        plain(*recorder, test_case.id, 1);
        recorder->retire(test_case.id, 5, true);
        recorder.reset();
        const std::string text = trace();
        EXPECT_EQ(text.substr(0, header.size()),
                  std::string("#Lumetra (4/3/2026 at 9:05):") + test_case.field + "_ns:1(4):1:1:(1:1)\n");
        EXPECT_NE(text.find("\nI" + std::to_string(test_case.id) + ":"), std::string::npos);
        EXPECT_EQ(log_text().find("does not fit the header") != std::string::npos, test_case.warned);
    }
}

TEST_F(RiscvInstrumentationTest, HeaderWithoutItsMarkIsLeftAlone)
{
    auto recorder = make(true);
    plain(*recorder, 8, 1);
    recorder->retire(8, 5, false);
    {
        // Opening for both reading and writing leaves the file's contents in place; opening for
        // output alone would truncate it.
        std::fstream file(base_ + ".lmt", std::ios::in | std::ios::out);
        file.seekp(26);  // the "):" after the time
        file << "]]";
    }
    // The destructor looks for the "):" mark to find the field; without it, the header stays as
    // written and a warning is logged.
    recorder.reset();
    const std::string text = trace();
    EXPECT_EQ(text.substr(0, header.size()), "#Lumetra (4/3/2026 at 9:05]]000000000000_ns:1(4):1:1:(1:1)\n");
    EXPECT_NE(log_text().find("[WARNING]"), std::string::npos);
}

TEST_F(RiscvInstrumentationTest, StagesOutOfOrderAreReportedAndWritten)
{
    auto recorder = make(false);
    recorder->create(1, "late", 10, true);
    recorder->ready(1, 5);
    recorder->complete(1, 9);  // submission never reported
    recorder->retire(1, 8, false);
    recorder.reset();
    // The order checks only log errors, and the record is still written. An unreported stage holds
    // the all-ones value, shown as 18446744073709551615.
    EXPECT_EQ(log_text(),
              "[LOG LEVEL=0] [ERROR] Instruction late has a decode cycle 10 bigger than the ready cycle 5\n"
              "[LOG LEVEL=0] [ERROR] Instruction late has a submission cycle 18446744073709551615 bigger than "
              "the complete cycle 9\n"
              "[LOG LEVEL=0] [ERROR] Instruction late has a complete cycle 9 bigger than the retire cycle 8\n");
    // Differences wrap: 49000000 is 9 - 10, 49000001 all ones - 10.
    EXPECT_NE(trace().find("late:49000000:18446744073709551615:49000001:18446744073709551605:49000002:9:"),
              std::string::npos);
}

TEST_F(RiscvInstrumentationTest, DisabledRecorderRecordsAndWritesNothing)
{
    // The third argument sets disable_lumetra_trace.
    auto recorder = make(true, false, true);
    EXPECT_TRUE(recorder->is_disabled());
    recorder->create(1, "x", 1, true);
    recorder->ready(2, 1);  // no record needed: nothing is checked
    recorder->retire(1, 3, true);
    EXPECT_EQ(recorder->pending_records(), 0U);
    recorder.reset();
    // No trace file is even created.
    EXPECT_FALSE(std::filesystem::exists(base_ + ".lmt"));
}

TEST_F(RiscvInstrumentationTest, EventForAnInstructionWithoutRecordStops)
{
    auto recorder = make(false);
    // On an enabled recorder, stage and merge events need an existing record and end the process
    // through a check. Cache, prefetch and TLB events for unknown ids are ignored instead, as
    // shown earlier.
    EXPECT_DEATH(recorder->ready(99, 1), "log_.find\\(instruction_id\\) != log_.end\\(\\)");
    EXPECT_DEATH(recorder->notify_merge(99, 1), "log_.find\\(instruction_id\\) != log_.end\\(\\)");
}

TEST_F(RiscvInstrumentationTest, MissingFlushFinalTraceDefaultsToFalse)
{
    Config config;
    config.add_value(base_, "lmt_trace", "Global");
    config.add_value("false", "disable_lumetra_trace", "Global");
    config.add_value("false", "inorder_commit", "MemCPU");
    { RiscvInstrumentation recorder(config, fixed_time); }
    // The missing key falls back to 0 with an info line and a warning naming the section. The file
    // is then written as for an empty run.
    EXPECT_EQ(log_text(),
              "[LOG LEVEL=1] [Config] Cannot find key flush_final_trace at label Global using default value 0\n"
              "[LOG LEVEL=1] [WARNING] At configuration from section Global\n");
    EXPECT_EQ(trace(), header + "2:1:1:1:1:1:49000003:0:49000007:0\n");
}

// lmt_trace, disable_lumetra_trace and inorder_commit have no default, so missing any one of them
// ends the run with status 255.
TEST(RiscvInstrumentationKeysTest, RequiredKeysAreFatal)
{
    struct case_t {
        const char* missing;
        const char* message;
    };
    const std::vector<case_t> cases = {
        {"lmt_trace", "\\[ERROR\\] Found label Global, but cannot find key lmt_trace"},
        {"disable_lumetra_trace", "\\[ERROR\\] Found label Global, but cannot find key disable_lumetra_trace"},
        {"inorder_commit", "\\[ERROR\\] Cannot find label MemCPU"},
    };
    for (const case_t& test_case : cases) {
        SCOPED_TRACE(test_case.missing);
        Config config;
        config.add_value(1, "other", "Global");
        const std::string missing = test_case.missing;
        // Each case adds every key except the one under test.
        if (missing != "lmt_trace") config.add_value("/dev/null", "lmt_trace", "Global");
        if (missing != "disable_lumetra_trace") config.add_value("true", "disable_lumetra_trace", "Global");
        if (missing != "inorder_commit") config.add_value("false", "inorder_commit", "MemCPU");
        // The braces build a temporary recorder, which must end the process during construction.
        EXPECT_EXIT(RiscvInstrumentation{config}, ::testing::ExitedWithCode(255), test_case.message);
    }
}

}  // namespace

namespace {

// The fake recorder takes an empty configuration and accepts events for ids it never created
// without stopping.
TEST(FakeRiscvInstrumentationTest, ReadsNoKeysAndDoesNothing)
{
    sim::test::LogCapture log;
    {
        const sim::engine::Config empty;
        sim::utils::FakeRiscvInstrumentation recorder(empty);
        recorder.create(1, "x", 1, true);
        recorder.ready(2, 1);  // no record needed
        recorder.record_cache_hit(3, 1);
        recorder.retire(1, 2, true);
        recorder.flush(~std::uint64_t{0});
    }
    // Neither the operations nor the end of the recorder report anything.
    EXPECT_EQ(log.str(), "");
}

}  // namespace
