// The GUI thread stays free while a scan is stuck in a file system that does
// not answer: after Stop and F5 an event posted to the GUI thread is handled
// while the scan is still stuck, and closing the window ends the process
// while it still is (a child process running this test program, watched from
// outside).
#include "tests/support/SupportTestChild.h"
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportStuckScan.h"

#include "tests/support/SupportGuiTurn.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace {

using namespace std::chrono_literals;

const bool HomeReady = UseTemporaryHome();

class ScanControlStuck : public testing::Test
{
protected:
    void SetUp() override { Window = MakeMainWindow(); }
    void TearDown() override
    {
        Window.reset();
        EXPECT_TRUE(WaitForLeftBehindThreads());
    }
    void Trigger(const char* Action)
    {
        RunUntilIdle();
        ASSERT_TRUE(Window->Action(Action)->isEnabled()) << Action;
        Window->Action(Action)->trigger();
    }

    std::unique_ptr<TFormMain> Window;
};

TEST_F(ScanControlStuck, StopAndF5KeepTheGuiThreadFree)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    tree.Folder("a/dead");
    for (const char* action : {"ActStopScan", "ActRefresh"}) {
        // The scan gives up by itself only so that code that waits for it
        // fails the test instead of hanging it.
        TStuckScan stuck("dead", true, 20s);
        Window->ScanControl().SetScanFunction(stuck.Function());
        Window->ScanControl().ShowPath(tree.Path("a"), true);
        ASSERT_TRUE(ProcessEventsUntil([&] { return stuck.Waiting() == 1; })) << action;
        Trigger(action);
        EXPECT_TRUE(GuiThreadTurnsWhile([&] { return stuck.Waiting() == 1 && !stuck.GaveUp(); })) << action;
        ASSERT_TRUE(WaitForScansEnded(*Window)) << action;
        EXPECT_FALSE(stuck.GaveUp()) << action;
        stuck.Open();
        EXPECT_TRUE(WaitForLeftBehindThreads());
    }
}

// The child: a window whose scan is stuck is closed; the stuck thread stays
// blocked until the process ends.
TEST(ScanControlStuckClose, Child)
{
    if (qEnvironmentVariableIsEmpty("QUORVEX_STUCK_CLOSE_CHILD"))
        GTEST_SKIP() << "runs in the child process of ClosingEndsTheProcessWhileTheScanIsStuck";
    TTempTree tree;
    tree.File("a/f.bin", 10);
    tree.Folder("a/dead");
    auto* stuck = new TStuckScan("dead", false, 1h); // never opened, never freed
    std::unique_ptr<TFormMain> window = MakeMainWindow();
    window->ScanControl().SetScanFunction(stuck->Function());
    window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return stuck->Waiting() == 1; }));
    const QString ini = QString::fromStdString(SettingsFileOfTest());
    QFile::remove(ini);
    std::cout << "QUORVEX-CLOSING" << std::endl;
    window->Action("ActionExitApplication")->trigger();
    window.reset();
    // The settings were saved on the way.
    EXPECT_TRUE(QFile::exists(ini));
    EXPECT_EQ(stuck->Waiting(), 1);
}

// The child's scan never comes back: a process that waited for it would not
// end at all. The limit only keeps such a build from hanging the test.
TEST(ScanControlStuckClose, ClosingEndsTheProcessWhileTheScanIsStuck)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEX_STUCK_CLOSE_CHILD"), QStringLiteral("1"));
    StartTestChild(child, environment, QStringLiteral("ScanControlStuckClose.Child"));
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!output.contains("QUORVEX-CLOSING\n") && std::chrono::steady_clock::now() < limit &&
           child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("QUORVEX-CLOSING\n")) << output.toStdString();
    const bool finished = child.state() == QProcess::NotRunning || child.waitForFinished(60000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    output += child.readAllStandardOutput();
    ASSERT_TRUE(finished) << "the process did not end after the window closed\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
