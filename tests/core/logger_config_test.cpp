/*
 * Writes a log4cplus property file into a temporary folder, points InitLogging at that folder and
 * checks where three messages of different levels end up. DEBUG is dropped because the Quorvex
 * logger is raised to INFO, INFO and ERROR reach the file through the pattern "%p %c %m%n", and
 * ImmediateFlush lets the file be read back at once without closing anything.
 */
#include "core/QxLogger.h"
#include "tests/support/SupportDebugCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A "log.cfg" beside the executable replaces the appenders and can raise the
// level of the program's logger.
TEST(LoggerConfig, LogCfgChangesLevelsAndAppenders)
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath("out.log");
    QFile cfg(dir.filePath("log.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("log4cplus.rootLogger=DEBUG, F\n"
              "log4cplus.logger.Quorvex=INFO\n"
              "log4cplus.appender.F=log4cplus::FileAppender\n"
              "log4cplus.appender.F.File=" +
              QFile::encodeName(logFile) +
              "\n"
              "log4cplus.appender.F.ImmediateFlush=true\n"
              "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
              "log4cplus.appender.F.layout.ConversionPattern=%p %c %m%n\n");
    cfg.close();

    DebugCapture capture;
    InitLogging(dir.path());
    Logger().Debug("hidden");
    Logger().Info("shown");
    Logger().Error("failed");

    // Empty because the file's appenders took the place of the output that DebugCapture watches.
    EXPECT_TRUE(capture.Lines().empty());
    QFile out(logFile);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "INFO Quorvex shown\nERROR Quorvex failed\n");
}
