// The GUI thread stays free while a scan is stuck in a file system that does
// not answer: Stop and F5 leave no gap of a second between the ticks of a
// GUI-thread queue (a thread that waited for the scan would show the scan's
// whole 3 s hold; the second leaves room for slow sanitizer builds), and closing the window ends the process within 2 s (in a
// child process running this test program, which it measures from outside).
#include "tests/support/SupportTestChild.h"
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportStuckScan.h"

#include "core/GuiThreadQueue.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const bool HomeReady = UseTemporaryHome();

// A worker posts a tick to the GUI thread every few milliseconds; the GUI
// thread notes the longest time between two ticks it ran.
class TGuiTicker
{
public:
    TGuiTicker()
        : FWorker([this] {
              while (!FStop.load()) {
                  FQueue.Post([this] { Tick(); });
                  std::this_thread::sleep_for(2ms);
              }
          })
    {
    }
    ~TGuiTicker()
    {
        FStop = true;
        FWorker.join();
    }
    // GUI thread: measures from now on.
    void Reset()
    {
        FLast = std::chrono::steady_clock::now();
        FLongest = {};
    }
    std::chrono::milliseconds LongestGap() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(FLongest);
    }

private:
    void Tick()
    {
        const auto now = std::chrono::steady_clock::now();
        FLongest = std::max(FLongest, now - FLast);
        FLast = now;
    }

    TGuiThreadQueue FQueue;
    std::atomic<bool> FStop{false};
    std::chrono::steady_clock::time_point FLast = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration FLongest{};
    std::thread FWorker;
};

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
        // Code that waits for the stuck scan waits 3 s and fails.
        TStuckScan stuck("dead", true, 3s);
        Window->ScanControl().SetScanFunction(stuck.Function());
        Window->ScanControl().ShowPath(tree.Path("a"), true);
        ASSERT_TRUE(ProcessEventsUntil([&] { return stuck.Waiting() == 1; })) << action;
        TGuiTicker ticker;
        RunUntilIdle();
        ticker.Reset();
        Trigger(action);
        ASSERT_TRUE(WaitForScansEnded(*Window)) << action;
        EXPECT_LT(ticker.LongestGap(), 1s) << action;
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
        GTEST_SKIP() << "runs in the child process of ClosingEndsTheProcessWithinTwoSeconds";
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

TEST(ScanControlStuckClose, ClosingEndsTheProcessWithinTwoSeconds)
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
    const auto closing = std::chrono::steady_clock::now();
    const bool finished = child.waitForFinished(10000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    output += child.readAllStandardOutput();
    ASSERT_TRUE(finished) << "the process did not end after the window closed\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_LE(took, 2000ms);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
