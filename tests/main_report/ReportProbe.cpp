#include <gtest/gtest.h>

// Two scenarios for checking the self-checking executable's entry point on an
// executable of its own: its report when a scenario fails, and googletest's
// filter choosing the scenarios that run.

TEST(ReportProbe, Passes)
{
    SUCCEED();
}

TEST(ReportProbe, Fails)
{
    ADD_FAILURE() << "a scenario that fails on purpose";
}
