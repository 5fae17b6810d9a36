// Boxes requested by worker threads: shown once by the GUI thread while only
// the worker waits; after shutdown began they return at once and are logged.
#include "app/QxDialogs.h"
#include "core/GnuGettext.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs fn on a new thread while the GUI thread keeps processing events.
template <class Fn> void RunOnWorker(Fn fn)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        fn();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
}

bool ContainsLine(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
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

// Kept last: shutdown cannot be undone in this process.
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered); // it waits for the GUI thread
    ShutdownMessageBoxes();
    worker.join();
    EXPECT_FALSE(answer);

    bool lateAnswer = true;
    std::thread late([&] { lateAnswer = AskWarning("after shutdown"); });
    late.join(); // returns without the GUI thread's help
    EXPECT_FALSE(lateAnswer);
    std::thread lateError([&] { ShowError("error after shutdown"); });
    lateError.join();

    QCoreApplication::processEvents(); // a request queued before shutdown is not shown afterwards
    EXPECT_EQ(shown, 0);
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_TRUE(ContainsLine(lines, "pending question"));
    EXPECT_TRUE(ContainsLine(lines, "after shutdown"));
    EXPECT_TRUE(ContainsLine(lines, "error after shutdown"));
    SetMessageBoxHandler(previous);
}
