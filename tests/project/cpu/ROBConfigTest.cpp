/*
 * Checks what building a simple reorder buffer reports and what it refuses: two log lines for each
 * optional key left out, the status of an empty buffer, which allow_non_cacheable values build a
 * reuse predictor, and an exit with code 255 for an unusable request-size or a zero count. Most
 * tests set MemCPU keys with set_cpu and then call the rig's build(), which fills in every key the
 * test did not give. The first test builds by hand so that only the required keys exist.
 * LogAndStdout joins the log stream and std::cout for the lifetime of one scope.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ROBRig.h"
#include "support/Lines.h"
#include "support/LogCapture.h"

namespace {

using sim::test::InspectableROB;
using sim::test::ROBRig;

// Log lines and standard output in one stream, in the order they were written.
class LogAndStdout {
public:
    // Members start in declaration order, so text_ exists before either stream is pointed at its
    // buffer. The old log stream is moved out and the old cout buffer is kept, both for the
    // destructor to put back.
    LogAndStdout()
        : previous_log_(std::move(sim::utils::Log::out_)),
          previous_cout_(std::cout.rdbuf(text_.rdbuf()))
    {
        sim::utils::Log::out_ = std::make_unique<std::ostream>(text_.rdbuf());
    }
    ~LogAndStdout()
    {
        // Both streams are put back before text_ is destroyed, since members outlive the
        // destructor body, so no later write reaches a dead buffer.
        std::cout.rdbuf(previous_cout_);
        sim::utils::Log::out_ = std::move(previous_log_);
    }
    std::vector<std::string> lines() const { return sim::test::lines_of(text_.str()); }

private:
    std::stringstream text_;
    std::unique_ptr<std::ostream> previous_log_;
    std::streambuf* previous_cout_;
};

class ROBConfig : public ROBRig {};

// Only the required keys: every optional key is reported with its default,
// in reading order, and all of them before the predictor's banner.
TEST_F(ROBConfig, DefaultsAreReportedInReadingOrderBeforeThePredictor)
{
    // Only the required keys are added and the rig's build() is not called, so none of its
    // defaults can hide a missing key.
    config_.add_value(64, "line-size", "DL1Cache");
    set_cpu("rob_size", 10);
    set_cpu("request-size", 64);
    set_cpu("num-ports", 1);
    sim::test::add_common_config(config_);
    // The simulator, output buffer and statistics bundle come first because the buffer's
    // constructor takes references to all three.
    sim_ = std::make_unique<sim::engine::Simulator>(config_);
    out_ = std::make_unique<sim::test::OutputBuffer>();
    stats_ = std::make_unique<sim::test::ROAStats>(*this);
    const sim::engine::Config cpu_view(config_, "MemCPU");
    const sim::engine::Config dl1_view(config_, "DL1Cache");

    std::vector<std::string> lines;
    {
        // Only the constructor runs under capture. The scope ends before any expectation, so
        // failure messages are not swallowed.
        LogAndStdout capture;
        rob_ = std::make_unique<InspectableROB>(cpu_view, dl1_view, *out_, *sim_, 0, *stats_);
        lines = capture.lines();
    }

    std::vector<std::string> expected;
    // Each key read without a value yields two lines: the default it falls back to, then a warning
    // naming the section it was looked up in.
    const auto missing = [&](const std::string& key, const std::string& value,
                             const std::string& section) {
        expected.push_back("[LOG LEVEL=1] [Config] Cannot find key " + key +
                           " at label Global using default value " + value);
        expected.push_back("[LOG LEVEL=1] [WARNING] At configuration from section " + section);
    };
    missing("send_stores_when_ready", "0", "MemCPU");
    missing("merge_memory_operations", "1", "MemCPU");
    missing("retire_stores_on_submission", "1", "MemCPU");
    missing("slow_gather_scatter", "0", "MemCPU");
    missing("raac", "0", "MemCPU");
    missing("emit_vfma_loads", "0", "MemCPU");
    missing("allow_non_cacheable", "0", "MemCPU");
    missing("generate_reuse_trace", "0", "MemCPU");
    missing("params", "", "MemCPU");
    missing("assoc", "0", "DL1Cache");
    missing("size", "0", "DL1Cache");
    // With allow_non_cacheable at its default 0 a predictor is built, so its banner closes the
    // output.
    expected.push_back("Using static reuse predictor. Filter is not active.");
    EXPECT_EQ(lines, expected);

    EXPECT_EQ(rob_->capacity(), 10u);
    EXPECT_EQ(rob_->free_entries(), 10u);
    EXPECT_TRUE(rob_->empty());
}

TEST_F(ROBConfig, StatusOfAnEmptyBufferShowsSizesAndTheLoadQueue)
{
    build();
    sim::test::LogCapture log;
    rob_->print_status();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[LOG LEVEL=1] ROB status:",
                                                     "[LOG LEVEL=1] Max Size: 10, current size = 0",
                                                     "[LOG LEVEL=1]  - LDQueue elements: 0"}));
}

// Values outside 0..11 build no predictor; every piece is then cacheable.
struct PredictorCase {
    unsigned allow_non_cacheable;
    bool built;
    bool cacheable;
};

void PrintTo(const PredictorCase& c, std::ostream* os)
{
    *os << "allow_non_cacheable " << c.allow_non_cacheable;
}

class ROBPredictor : public ROBRig, public ::testing::WithParamInterface<PredictorCase> {};

TEST_P(ROBPredictor, KindFollowsAllowNonCacheable)
{
    set_cpu("allow_non_cacheable", GetParam().allow_non_cacheable);
    testing::internal::CaptureStdout();
    build();
    const std::string banner = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rob_->has_predictor(), GetParam().built);
    EXPECT_EQ(rob_->predict_cacheable(0x400, 0x80, 64, true), GetParam().cacheable);
    // An empty banner is required only when nothing is built; the banner of a built predictor is
    // not checked here.
    if (!GetParam().built) {
        EXPECT_EQ(banner, "");
    }
}

// 0 and 11 are the ends of the building range, and 1 builds a predictor that answers not
// cacheable. 12 is just past the range, and 4000000000, which still fits in unsigned, is far past
// it.
INSTANTIATE_TEST_SUITE_P(Values, ROBPredictor,
                         ::testing::Values(PredictorCase{0, true, true},
                                           PredictorCase{1, true, false},
                                           PredictorCase{11, true, true},
                                           PredictorCase{12, false, true},
                                           PredictorCase{4000000000u, false, true}));

// A request granule the buffer cannot cut by is a configuration error, found
// after every key was read and before any predictor is built.
struct RequestSizeCase {
    unsigned request_size;
    const char* line;
};

void PrintTo(const RequestSizeCase& c, std::ostream* os)
{
    *os << "request-size " << c.request_size;
}

class ROBRequestSize : public ROBRig, public ::testing::WithParamInterface<RequestSizeCase> {};

TEST_P(ROBRequestSize, UnusableGranuleEndsTheRun)
{
    set_cpu("request-size", GetParam().request_size);
    // With assoc and size left out, the expected output starts at the warning for size, the last
    // key read. It ends with the error pair, because the pattern is anchored only at its end.
    complete_dl1_ = false;
    EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
                std::string("Cannot find key size at label Global using default value 0\n"
                            "\\[LOG LEVEL=1\\] \\[WARNING\\] At configuration from section "
                            "DL1Cache\n\\[LOG LEVEL=0\\] \\[ERROR\\] ") +
                    GetParam().line +
                    "\n\\[LOG LEVEL=0\\] \\[ERROR\\] At configuration from section MemCPU\n$");
}

// 0 and 48 are not powers of two; 128 and 32 are, but they differ from the line-size 64 that
// build() sets.
INSTANTIATE_TEST_SUITE_P(
    Values, ROBRequestSize,
    ::testing::Values(
        RequestSizeCase{0, "request-size must be a power of two greater than 0, not 0"},
        RequestSizeCase{48, "request-size must be a power of two greater than 0, not 48"},
        RequestSizeCase{128, "request-size 128 differs from the DL1 line-size 64"},
        RequestSizeCase{32, "request-size 32 differs from the DL1 line-size 64"}));

// Counts with which the core could never make progress are refused when the
// buffer is built, naming their key, after every key was read.
struct CountCase {
    const char* key;
    const char* line;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.key << " 0";
}

class ROBCount : public ROBRig, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ROBCount, ZeroEndsTheRun)
{
    // Setting the key first makes default_cpu leave it at 0.
    set_cpu(GetParam().key, 0);
    complete_dl1_ = false;
    EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
                std::string("Cannot find key size at label Global using default value 0\n\\[LOG LEVEL=1\\] \\[WARNING\\] At configuration "
                            "from section DL1Cache\n\\[LOG LEVEL=0\\] \\[ERROR\\] ") +
                    GetParam().line +
                    "\n\\[LOG LEVEL=0\\] \\[ERROR\\] At configuration from section MemCPU\n$");
}

INSTANTIATE_TEST_SUITE_P(Values, ROBCount,
                         ::testing::Values(CountCase{"rob_size", "rob_size must be at least 1, not 0"},
                                           CountCase{"num-ports", "num-ports must be at least 1, not 0"}));

}  // namespace
