// Shutdown of the scan-thread pool while a thread waits for its error box.
// Cancelling the boxes is for good (as at program end), hence a file of its own.
#include "app/QxDialogs.h"
#include "app/ScanThread.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportScanThreads.h"

#include <gtest/gtest.h>

namespace {

int CountLinesWith(const std::vector<std::string>& Lines, const std::string& Text)
{
    int count = 0;
    for (const std::string& line : Lines)
        if (line.find(Text) != std::string::npos)
            ++count;
    return count;
}

// A scan that fails; the main thread does not run its event loop, so the
// thread's error box cannot be shown until shutdown cancels it.
struct TFailingPool
{
    std::atomic<bool> Failed{false};
    TRootPtr Root = MakeRoot("/nonexistent-root");
    TDirScanThreadList Pool{9, [this](TDirScanner&, const std::string&, const TDirScanOptions&) {
                                Failed = true;
                                throw Exception(QStringLiteral("Disk on fire"));
                            }};
    int Events = 0;

    void Start()
    {
        TDirScanThread* thread = Pool.Add(Root.get());
        thread->SetOnTerminate([this](TDirScanThread*) { ++Events; });
        thread->Start();
        ASSERT_TRUE(SleepUntil([this] { return Failed.load(); }));
    }
};

TEST(ScanThreadPoolShutdown, StopAndWaitForReturnsWhileAThreadWaitsForItsErrorBox)
{
    UseTemporarySettings();
    int shown = 0;
    SetMessageBoxHandler([&](TMessageBoxKind, const QString&, const QString&) { return ++shown, false; });
    DebugCapture capture;
    TFailingPool failing;
    failing.Start();
    failing.Pool.StopAndWaitFor();
    EXPECT_TRUE(failing.Pool.IsEmpty());
    // The thread's own error line: the message and the error.
    EXPECT_EQ(CountLinesWith(capture.Lines(), "ERROR Quorvex  - Disk on fire: Disk on fire"), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(failing.Events, 0); // cleared by StopAndWaitFor
    EXPECT_EQ(shown, 0);
}

TEST(ScanThreadPoolShutdown, DestroyingThePoolReturnsWhileAThreadWaitsForItsErrorBox)
{
    UseTemporarySettings();
    DebugCapture capture;
    {
        TFailingPool failing;
        failing.Start();
    }
    EXPECT_EQ(CountLinesWith(capture.Lines(), "ERROR Quorvex  - Disk on fire: Disk on fire"), 1);
}

} // namespace
