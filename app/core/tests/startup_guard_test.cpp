/*
 * Checks the two ways a failed start ends with exit code 1 and readable text: an exception caught
 * by startup::run, and a qFatal raised after installFatalGuard.
 */
#include "app/core/startup_guard.h"

#include <gtest/gtest.h>
#include <stdexcept>

TEST(StartupGuard, AThrownStartIsReportedAndExitsOne)
{
    QString shown;
    testing::internal::CaptureStderr();
    const int code = startup::run([]() -> int { throw std::runtime_error("en/parts.json: not a JSON object"); },
                                  [&](const QString& message) { shown = message; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(shown, "en/parts.json: not a JSON object");
    EXPECT_NE(err.find("start-up failed: en/parts.json: not a JSON object"), std::string::npos) << err;
    // A normal return value passes through unchanged; the empty reporter is not needed, as nothing
    // throws.
    EXPECT_EQ(startup::run([] { return 7; }, {}), 7);
}

TEST(StartupGuardDeathTest, FatalMessageBeforeTheWindowExitsOneWithTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, and its stderr is matched against the pattern.
    EXPECT_EXIT(
        {
            startup::installFatalGuard();
            qFatal("could not load the Qt platform plugin \"nosuch\"");
        },
        testing::ExitedWithCode(1), "clipforge: could not load the Qt platform plugin \"nosuch\"");
}
