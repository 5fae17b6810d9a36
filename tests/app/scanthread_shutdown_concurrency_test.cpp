// Shutdown of the scan-thread pool while a thread waits for its error box.
// Cancelling the boxes is for good at program end; each test undoes it.
#include "app/QxDialogs.h"
#include "app/ScanThread.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportScanThreads.h"

#include <gtest/gtest.h>

namespace {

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
        ASSERT_TRUE(SleepUntil([] { return PendingWorkerBoxCount() == 1; })); // its box is queued
        ASSERT_TRUE(Failed);
    }
};

class ScanThreadPoolShutdown : public testing::Test
{
protected:
    void SetUp() override
    {
        UseTemporarySettings();
        FPrevious = SetMessageBoxHandler([this](TMessageBoxKind, const QString&, const QString&) {
            ++Shown;
            return false;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHandler(std::move(FPrevious));
        ResetMessageBoxShutdown();
    }

    std::atomic<int> Shown{0};

private:
    TMessageBoxHandler FPrevious;
};

TEST_F(ScanThreadPoolShutdown, StopAndWaitForReturnsWhileAThreadWaitsForItsErrorBox)
{
    DebugCapture capture;
    TFailingPool failing;
    failing.Start();
    failing.Pool.StopAndWaitFor();
    EXPECT_TRUE(failing.Pool.IsEmpty());
    // The thread's own error line: the message and the error.
    EXPECT_EQ(capture.CountLinesWith({"ERROR Quorvex  - Disk on fire: Disk on fire"}), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(failing.Events, 0); // cleared by StopAndWaitFor
    EXPECT_EQ(Shown, 0);
}

TEST_F(ScanThreadPoolShutdown, DestroyingThePoolReturnsWhileAThreadWaitsForItsErrorBox)
{
    DebugCapture capture;
    {
        TFailingPool failing;
        failing.Start();
    }
    EXPECT_EQ(capture.CountLinesWith({"ERROR Quorvex  - Disk on fire: Disk on fire"}), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown, 0);
}

} // namespace
