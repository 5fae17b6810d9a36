// The program's end, in a child process that runs the main window as the
// program does and closes it: with reads of the window still waiting on a
// hung mount, the process ends cleanly (no worker runs beside the static
// objects' destructors, however late the mount answers); with the settings
// lock held by another process, the exit's writes wait for it once, and every
// key is written.
#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportTestChild.h"
#include "tests/support/SupportWindowCloser.h"

#include "app/MainUnit.h"
#include "app/ProgramRun.h"
#include "app/QxIniFile.h"
#include "app/QxSettings.h"
#include "app/TreeViewStates.h"
#include "app/WindowState.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char* ChildMode = "QUORVEX_TEST_EXIT_CHILD";
constexpr const char* ChildFolder = "QUORVEX_TEST_EXIT_FOLDER";
constexpr const char* ChildHeldLog = "QUORVEX_TEST_EXIT_HELD_LOG";
constexpr const char* ChildHangFile = "QUORVEX_TEST_EXIT_HANG_FILE";

// The child keeps the home and settings folder that the test gave it.
const bool HomeReady = qEnvironmentVariableIsSet(ChildMode) || UseTemporaryHome();

// The child: the window as main runs it, closed as soon as it is shown, or,
// with a held-requests log, once the window's reads wait on the hung mount.
// The mount may then answer as the process ends, waking the workers that
// waited on it.
TEST(ProgramExitChild, RunsTheWindowUntilItIsClosed)
{
    if (qgetenv(ChildMode).isEmpty())
        GTEST_SKIP() << "run in a child process by the ProgramExit tests";
    std::vector<std::string> arguments{"quorvex"};
    if (const QByteArray folder = qgetenv(ChildFolder); !folder.isEmpty())
        arguments.push_back(folder.toStdString());
    const std::string heldLog = qgetenv(ChildHeldLog).toStdString();
    const TMainWindowCloser closer([&] { return heldLog.empty() || !ReadHeldRequests(heldLog).empty(); });
    EXPECT_EQ(RunMainWindow(arguments), 0);
    if (const QByteArray hang = qgetenv(ChildHangFile); !hang.isEmpty())
        ::unlink(hang.constData());
}

struct TChildRun
{
    bool Finished = false;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    int Code = -1;
    QByteArray Output;
    QByteArray Errors;
    long long EndedAt = 0;

    // From the window's close to the process's end.
    std::chrono::milliseconds ExitTime() const
    {
        if (EndedAt == 0)
            return std::chrono::milliseconds(-1);
        return std::chrono::milliseconds(MsSinceClosing(Output, EndedAt));
    }
};

TChildRun RunChild(const QProcessEnvironment& AEnvironment)
{
    QProcess child;
    // Its log lines are read: they come on its standard error.
    StartTestChild(child, AEnvironment, QStringLiteral("ProgramExitChild.RunsTheWindowUntilItIsClosed"),
                   QProcess::SeparateChannels);
    TChildRun run;
    run.Finished = FinishOrKill(child);
    run.EndedAt = MonotonicNs();
    run.Status = child.exitStatus();
    run.Code = child.exitCode();
    run.Output = child.readAllStandardOutput();
    run.Errors = child.readAllStandardError();
    return run;
}

class ProgramExit : public TFuseTest
{
};

TEST_F(ProgramExit, AWindowClosedWhileItsReadsWaitOnAHungMountEndsCleanly)
{
    TChildHome home(ChildMode);
    ASSERT_TRUE(home.Valid());
    FFuse.Hang();
    QProcessEnvironment environment = home.Environment();
    environment.insert(ChildFolder, QString::fromStdString(FFuse.Path("folder")));
    environment.insert(ChildHeldLog, QString::fromStdString(FFuse.HeldLog()));
    environment.insert(ChildHangFile, QString::fromStdString(FFuse.HangFile()));

    const TChildRun run = RunChild(environment);

    ASSERT_TRUE(run.Finished) << "the child did not end";
    EXPECT_EQ(run.Status, QProcess::NormalExit) << run.Errors.toStdString();
    EXPECT_EQ(run.Code, 0) << run.Errors.toStdString();
    EXPECT_TRUE(run.Output.contains("[  PASSED  ] 1 test")) << run.Output.toStdString();
    EXPECT_FALSE(FFuse.HeldRequests().empty()) << "no read of the window waited on the mount";
    // The settings were written before the end.
    EXPECT_TRUE(QFile::exists(home.IniFile()));
    std::printf("window closed -> process ended: %lld ms\n", (long long)run.ExitTime().count());
}

// Another process (this one) holds the settings lock while the window
// closes: one wait for it, not one per key, and every key is written.
TEST(ProgramExitLock, AHeldSettingsLockIsWaitedForOnceAndEveryKeyIsWritten)
{
    TChildHome home(ChildMode);
    ASSERT_TRUE(home.Valid());
    ASSERT_TRUE(QDir().mkpath(home.ConfigFolder() + QStringLiteral("/Quorvex")));
    const QByteArray lockPath = QFile::encodeName(home.IniFile() + QStringLiteral(".lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    const TChildRun run = RunChild(home.Environment());
    ::close(lock);

    ASSERT_TRUE(run.Finished) << "the child did not end";
    EXPECT_EQ(run.Status, QProcess::NormalExit) << run.Errors.toStdString();
    EXPECT_EQ(run.Code, 0) << run.Errors.toStdString();
    // Every write that gave up the wait for the lock says so: one wait, not
    // one per key.
    EXPECT_EQ(run.Errors.count("written without its lock"), 1) << run.Errors.toStdString();
    std::printf("window closed -> process ended: %lld ms\n", (long long)run.ExitTime().count());

    QFile file(home.IniFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TQxIniValues ini(file.readAll());
    const QString settings = QString::fromLatin1(SettingsSectionName);
    const QString screen = TSettings::GetScreenSection();
    std::vector<std::pair<QString, QString>> keys = {
        {settings, "GroupSmallFiles"},
        {settings, "GroupFileSize"},
        {settings, "Language"},
        {settings, "TreeViewRefreshRate"},
        {settings, "PaintOptions"},
        {settings, "FileSizeRounding"},
        {settings, "BarChartPainterClass"},
        {settings, "MaxMruItems"},
        {settings, TWindowStateStore::MruDirListKey},
        {screen, "WindowState"},
        {screen, "Position"},
    };
    const TQuorvexTreeviewStates states;
    for (int i = 0; i < states.Count(); ++i) {
        const QString suffix = states.GetItem(i)->KeySuffix();
        keys.push_back({screen, "ColWidths" + suffix});
        keys.push_back({settings, "ColPositions" + suffix});
        keys.push_back({settings, "SortColumn" + suffix});
        keys.push_back({settings, "SortDirection" + suffix});
    }
    for (const auto& [section, key] : keys)
        EXPECT_TRUE(ini.ValueExists(section, key))
            << "[" << section.toStdString() << "] " << key.toStdString();
}

} // namespace
