// Boxes requested by worker threads: shown once by the GUI thread while only
// the worker waits; after shutdown began they return at once and are logged.
#include "app/QxDialogs.h"
#include "core/GnuGettext.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportQStringPrinter.h"
#include "tests/support/SupportWait.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs fn on a new thread while the GUI thread keeps processing events. A
// worker still waiting after the limit fails the test and is released by a
// shutdown of the boxes, so a broken build fails instead of hanging.
template <class Fn> void RunOnWorker(Fn fn)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        fn();
        done = true;
    });
    if (!ProcessEventsUntil([&] { return done.load(); })) {
        ADD_FAILURE() << "the worker's box was never answered";
        ShutdownMessageBoxes();
        ResetMessageBoxShutdown();
    }
    worker.join();
}

} // namespace

// The box's caption is translated there too: workers never translate.
TEST(QxDialogsConcurrency, WorkerBoxIsShownOnceByTheGuiThread)
{
    const size_t translationsOffGui = TranslationsOffGuiThread();
    std::atomic<int> shown = 0;
    std::atomic<bool> onGuiThread = false;
    QString caption, msg;
    const TMessageBoxHandler previous =
        SetMessageBoxHandler([&](TMessageBoxKind kind, const QString& c, const QString& m) {
            ++shown;
            onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            caption = c;
            msg = m;
            return kind == mbkWarning;
        });
    bool answer = false;
    RunOnWorker([&] { answer = AskWarning("from a scan thread"); });
    EXPECT_TRUE(answer);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(caption, "Warning");
    EXPECT_EQ(msg, "from a scan thread");

    RunOnWorker([&] { ShowError("scan failed"); });
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(msg, "scan failed");

    RunOnWorker([&] { answer = AskConfirmation("sure?"); });
    EXPECT_FALSE(answer);
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(caption, "Confirmation");
    EXPECT_EQ(TranslationsOffGuiThread(), translationsOffGui);
    SetMessageBoxHandler(previous);
}

TEST(QxDialogsConcurrency, PendingAndLaterWorkerBoxesReturnAtShutdown)
{
    std::atomic<int> shown = 0;
    const TMessageBoxHandler previous =
        SetMessageBoxHandler([&](TMessageBoxKind, const QString&, const QString&) {
            ++shown;
            return true;
        });
    DebugCapture capture;

    // A worker waits for its box while the GUI thread, busy elsewhere, never
    // gets to it; shutdown releases the worker with "No".
    std::atomic<bool> answered = false;
    bool answer = true;
    std::thread worker([&] {
        answer = AskConfirmation("pending question");
        answered = true;
    });
    const bool queued = SleepUntil([] { return PendingWorkerBoxCount() == 1; });
    EXPECT_TRUE(queued);
    EXPECT_FALSE(answered); // it waits for the GUI thread
    ShutdownMessageBoxes();
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(PendingWorkerBoxCount(), 0);

    bool lateAnswer = true;
    std::thread late([&] { lateAnswer = AskWarning("after shutdown"); });
    late.join(); // returns without the GUI thread's help
    EXPECT_FALSE(lateAnswer);
    std::thread lateError([&] { ShowError("error after shutdown"); });
    lateError.join();

    QCoreApplication::processEvents(); // a request queued before shutdown is not shown afterwards
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(capture.HasLineWith("pending question"));
    EXPECT_TRUE(capture.HasLineWith("after shutdown"));
    EXPECT_TRUE(capture.HasLineWith("error after shutdown"));
    SetMessageBoxHandler(previous);
    ResetMessageBoxShutdown(); // the next test, or the next repeat, starts afresh
}
