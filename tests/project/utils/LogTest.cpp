/*
 * Checks log lines. Each log object writes one line with a level prefix (1 for InfoLog, 0 for
 * ErrorLog) and a newline, even when it is given nothing. Without a capture stream, lines go to
 * standard error.
 */
#include <gtest/gtest.h>

#include <ios>

#include "core/utils/Log.h"
#include "support/LogCapture.h"

namespace {

TEST(LogTest, LineCarriesLevelPrefixAndEndOfLine)
{
    const sim::test::LogCapture log;
    sim::utils::InfoLog() << "x";
    sim::utils::ErrorLog() << "[ERROR] value " << 42 << ' ' << std::hex << 255;
    sim::utils::InfoLog();
    EXPECT_EQ(log.str(), "[LOG LEVEL=1] x\n[LOG LEVEL=0] [ERROR] value 42 ff\n[LOG LEVEL=1] \n");
}

TEST(LogTest, LinesGoToStandardErrorWithoutStream)
{
    ::testing::internal::CaptureStderr();
    sim::utils::InfoLog() << "x";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[LOG LEVEL=1] x\n");
}

TEST(LogTest, FatalExitEndsWithStatus)
{
    // An exit status of -1 is seen as 255, since the status is taken modulo 256.
    EXPECT_EXIT(sim::utils::fatal_exit(-1), ::testing::ExitedWithCode(255), "");
}

}  // namespace
