#include <gtest/gtest.h>

#include <sstream>

#include "core/utils/Log.h"

namespace {

using sim::utils::Log;

// Captures finished log lines in a string stream for the duration of a test.
class LogCapture : public ::testing::Test {
protected:
    void SetUp() override { Log::out_ = std::make_unique<std::ostringstream>(); }
    void TearDown() override { Log::out_.reset(); }
    std::string text() const { return static_cast<std::ostringstream&>(*Log::out_).str(); }
};

TEST_F(LogCapture, LineCarriesLevelPrefixAndEndOfLine)
{
    sim::utils::InfoLog() << "x";
    sim::utils::ErrorLog() << "[ERROR] value " << 42 << ' ' << std::hex << 255;
    sim::utils::InfoLog();
    EXPECT_EQ(text(), "[LOG LEVEL=1] x\n[LOG LEVEL=0] [ERROR] value 42 ff\n[LOG LEVEL=1] \n");
}

TEST(LogTest, LinesGoToStandardErrorWithoutStream)
{
    ::testing::internal::CaptureStderr();
    sim::utils::InfoLog() << "x";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[LOG LEVEL=1] x\n");
}

TEST(LogTest, FatalExitEndsWithStatus)
{
    EXPECT_EXIT(sim::utils::fatal_exit(-1), ::testing::ExitedWithCode(255), "");
}

}  // namespace
