/*
 * Checks the basic logging set-up, with no configuration file in force: each level reaches the
 * diagnostic channel in one fixed line layout, an error given an exception gets the exception's
 * message after a colon, and InitLogging on a folder without log.cfg leaves that output in place.
 */
#include "core/QxLogger.h"
#include "tests/support/SupportDebugCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>

TEST(Logger, WritesEveryLevelInTheBasicLayoutToTheDiagnosticChannel)
{
    DebugCapture capture;
    Logger().Debug("first");
    Logger().Info("second");
    Logger().Error("third", std::runtime_error("cause"));
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    // "%r [%t] %p %c %x - %m%n": milliseconds, thread, level, logger, empty context.
    const std::regex layout(R"(^\d+ \[\d+\] (DEBUG|INFO|ERROR) Quorvex  - (.*)$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, layout)) << lines[0];
    EXPECT_EQ(match[1], "DEBUG");
    EXPECT_EQ(match[2], "first");
    ASSERT_TRUE(std::regex_match(lines[1], match, layout)) << lines[1];
    EXPECT_EQ(match[1], "INFO");
    ASSERT_TRUE(std::regex_match(lines[2], match, layout)) << lines[2];
    EXPECT_EQ(match[2], "third: cause");
}

TEST(Logger, MissingConfigFileKeepsTheBasicConfiguration)
{
    QTemporaryDir dir;
    InitLogging(dir.path());
    // The capture starts after InitLogging, so exactly one line, the later message, is expected.
    DebugCapture capture;
    Logger().Debug("still here");
    ASSERT_EQ(capture.Lines().size(), 1u);
}
