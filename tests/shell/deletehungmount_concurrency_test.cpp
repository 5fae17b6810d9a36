// A delete whose mount stops answering while the job runs: Cancel in the
// progress box gives the caller (the window) back while the worker still
// waits, and the process then ends at once, the worker left behind. "Never
// blocks" is shown by the order of events: the GUI thread handles a posted
// event and the call returns while the worker is still held; only then is
// it released. The worker is held by the FUSE server (a mount that stopped
// answering; read only, so nothing on it can be deleted) or, where FUSE
// cannot be mounted (an unprivileged user), by a stall of the job right
// before its act on a fixture file.
#include "core/WorkerThreads.h"
#include "shell/DeleteDialogs.h"
#include "shell/ShellDeleteFiles.h"
#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportFixtureHome.h"
#include "tests/support/SupportFuseServer.h"

#include <QApplication>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// A held worker is let go by itself after this long, so that a delete that
// waits for it fails its test instead of hanging; a sound one has returned
// long before.
constexpr std::chrono::seconds MaxHold(30);

constexpr const char* ChildMode = "QUORVEX_TEST_DELETE_HUNG_CHILD";
constexpr const char* ChildItem = "QUORVEX_TEST_DELETE_HUNG_ITEM";
constexpr const char* ChildHeldLog = "QUORVEX_TEST_DELETE_HUNG_HELD_LOG";
constexpr const char* ChildHangFile = "QUORVEX_TEST_DELETE_HUNG_HANG_FILE";
constexpr const char* ReturnedWhileHeld = "returned while the worker was held";
constexpr const char* LetGoByItself = "the stalled worker was let go by itself";

// The state letter of /proc/APID/stat ('Z': its main thread has ended);
// '?' when there is none.
char ProcessState(qint64 APid)
{
    std::ifstream in("/proc/" + std::to_string(APid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Holds the delete worker right before its act, as a mount that stopped
// answering holds it in a system call, until Open() or MaxHold. Shared with
// the worker, which may outlive the test that made it.
class TStalledWorker : public std::enable_shared_from_this<TStalledWorker>
{
public:
    // The job's BeforeAct.
    std::function<void(const std::string&)> Hook()
    {
        return [self = shared_from_this()](const std::string&) { self->Wait(); };
    }
    void Wait()
    {
        std::unique_lock lock(FLock);
        FArrived = true;
        if (!FChanged.wait_for(lock, MaxHold, [this] { return FOpen; })) {
            std::printf("%s\n", LetGoByItself);
            std::fflush(stdout);
        }
        FOpen = true;
    }
    bool Arrived()
    {
        std::lock_guard lock(FLock);
        return FArrived;
    }
    bool Holding()
    {
        std::lock_guard lock(FLock);
        return FArrived && !FOpen;
    }
    void Open()
    {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArrived = false;
    bool FOpen = false;
};

// Dialogs without widgets: Yes to the confirmation, the progress's Cancel kept.
class TScriptedDialogs : public TDeleteDialogs
{
public:
    std::function<void()> Cancel;
    int ProgressEnded = 0;
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override { return true; }
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override { return TDeleteErrorAnswer::Cancel; }
    void BeginProgress(bool, std::function<void()> ACancel) override { Cancel = std::move(ACancel); }
    void ShowProgress(const std::string&) override {}
    void EndProgress() override { ++ProgressEnded; }
};

// Calls AThen once on the GUI thread, from a posted event, as soon as
// AHeld() says the worker is held (polled from the event loop, which keeps
// running).
class TWhenHeld
{
public:
    TWhenHeld(std::function<bool()> AHeld, std::function<void()> AThen)
        : FHeld(std::move(AHeld)), FThen(std::move(AThen))
    {
        FPoll.setInterval(10);
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            if (!FHeld())
                return;
            FPoll.stop();
            QMetaObject::invokeMethod(qApp, FThen, Qt::QueuedConnection);
        });
        FPoll.start();
    }

private:
    std::function<bool()> FHeld;
    std::function<void()> FThen;
    QTimer FPoll;
};

// Deletes AItem, pressing the progress's Cancel in a posted event once
// AHeld(); checks that the call returned while AHolding() still said the
// worker was held.
void ExpectCancelReturnsWhileHeld(const std::string& AItem, bool AToTrash, const TDeleteJobOptions& AOptions,
                                  const std::function<bool()>& AHeld, const std::function<bool()>& AHolding)
{
    TScriptedDialogs dialogs;
    bool handledWhileHeld = false;
    const TWhenHeld cancel(AHeld, [&] {
        handledWhileHeld = AHolding();
        ASSERT_TRUE(dialogs.Cancel);
        dialogs.Cancel();
    });
    bool aborted = false;
    const int code = ShellDeleteFiles(DeleteItemsOfPaths({AItem}), AToTrash, dialogs, aborted, AOptions);
    const bool returnedWhileHeld = AHolding();

    EXPECT_TRUE(handledWhileHeld) << "the GUI thread handled no event while the worker was held";
    EXPECT_TRUE(returnedWhileHeld) << "the delete returned only once the worker was let go";
    EXPECT_TRUE(aborted);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dialogs.ProgressEnded, 1);
}

// Runs this program as a child in AMode (see the child test) and checks
// that its main thread ended, cleanly, while AHolding() still said the
// worker was held; ARelease lets it go.
void ExpectProcessEndsWhileHeld(QProcessEnvironment AEnvironment, const char* AMode,
                                const std::function<bool()>& AHolding, const std::function<void()>& ARelease)
{
    QProcess child;
    AEnvironment.insert(ChildMode, QString::fromLatin1(AMode));
    AEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(AEnvironment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DeleteOnAHungMountChild.DeletesStopsAndCloses")});
    ASSERT_TRUE(child.waitForStarted());
    // A thread in a request the FUSE server has read cannot die before the
    // answer (not even by SIGKILL): the process has ended once its main
    // thread has, the rest of it waiting only for the kernel.
    while (AHolding() && child.state() == QProcess::Running && ProcessState(child.processId()) != 'Z')
        child.waitForFinished(10);
    const bool endedWhileHeld =
        (child.state() != QProcess::Running || ProcessState(child.processId()) == 'Z') && AHolding();
    ARelease();
    if (!child.waitForFinished(100000)) {
        child.kill();
        child.waitForFinished();
    }
    const std::string output = child.readAllStandardOutput().toStdString();
    const std::string errors = child.readAllStandardError().toStdString();
    EXPECT_TRUE(endedWhileHeld) << "the process ended only once the worker was let go";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(child.exitCode(), 0) << output << errors;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find(ReturnedWhileHeld), std::string::npos) << output;
    EXPECT_EQ(output.find(LetGoByItself), std::string::npos) << output;
}

// One test per case: each has a server of its own, so a worker left behind
// by one case cannot wait in the next one's log.
class DeleteOnAHungMount : public TFuseTest
{
protected:
    void CancelWhileHeld(bool AToTrash)
    {
        ASSERT_FALSE(FixtureHome().empty());
        FFuse.Hang(MaxHold);
        ExpectCancelReturnsWhileHeld(
            FFuse.Path("folder/inner.txt"), AToTrash, {}, [this] { return !FFuse.HeldRequests().empty(); },
            [this] { return FFuse.Hanging(); });
        // The request held is the worker's, not this thread's.
        const std::vector<THeldRequest> held = FFuse.HeldRequests();
        EXPECT_FALSE(held.empty());
        for (const THeldRequest& request : held)
            EXPECT_NE(request.Thread, ::gettid()) << request.Operation << " " << request.Path;
    }

    void ProcessEndsWhileHeld(const char* AMode)
    {
        FFuse.Hang(MaxHold);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildItem, QString::fromStdString(FFuse.Path("folder/inner.txt")));
        environment.insert(ChildHeldLog, QString::fromStdString(FFuse.HeldLog()));
        environment.insert(ChildHangFile, QString::fromStdString(FFuse.HangFile()));
        ExpectProcessEndsWhileHeld(
            environment, AMode, [this] { return FFuse.Hanging(); }, [this] { FFuse.Answer(); });
        EXPECT_FALSE(FFuse.HeldRequests().empty()) << "no request of the delete reached the mount";
    }
};

TEST_F(DeleteOnAHungMount, CancelGivesTheCallerBackWhileAMoveToTheTrashWaits)
{
    CancelWhileHeld(true);
}

TEST_F(DeleteOnAHungMount, CancelGivesTheCallerBackWhileADeleteForGoodWaits)
{
    CancelWhileHeld(false);
}

TEST_F(DeleteOnAHungMount, TheProcessEndsAfterCancelWithTheWorkerLeftBehind)
{
    ProcessEndsWhileHeld("cancel");
}

TEST_F(DeleteOnAHungMount, TheProcessEndsWhenTheApplicationQuitsDuringTheDelete)
{
    ProcessEndsWhileHeld("quit");
}

// The same with the worker stalled before its act on a fixture file (no
// FUSE needed).
TEST(DeleteStalled, CancelGivesTheCallerBackWhileTheWorkerIsHeld)
{
    for (const bool toTrash : {true, false}) {
        SCOPED_TRACE(toTrash ? "to the trash" : "for good");
        ASSERT_FALSE(FixtureHome().empty());
        TDeleteFixtureTree tree("quorvex-stalled");
        const auto stall = std::make_shared<TStalledWorker>();
        TDeleteJobOptions options;
        options.BeforeAct = stall->Hook();
        ExpectCancelReturnsWhileHeld(
            tree.File("kept"), toTrash, options, [stall] { return stall->Arrived(); },
            [stall] { return stall->Holding(); });
        stall->Open();
    }
}

// Questions of a job run by the test itself: none is expected.
class TNoQuestions : public TDeleteWorkerQuestions
{
public:
    int Asked = 0;
    void OnItem(const std::string&) override {}
    bool AskDeletePermanently(const std::string&) override
    {
        ++Asked;
        return false;
    }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override
    {
        ++Asked;
        return TDeleteErrorAnswer::Cancel;
    }
};

// A Cancel that comes while the job's checks wait (the window was given
// back meanwhile) stops the job before anything moves, when it wakes.
TEST(DeleteStalled, ACancelDuringTheChecksStopsTheJobBeforeItActs)
{
    for (const bool toTrash : {true, false}) {
        SCOPED_TRACE(toTrash ? "to the trash" : "for good");
        TDeleteFixtureTree tree("quorvex-stalled");
        const std::string file = tree.File("kept");
        std::atomic<bool> cancel{false};
        int trashCalls = 0;
        TDeleteJobOptions options;
        options.BeforeAct = [&cancel](const std::string&) { cancel.store(true); };
        options.Trash = [&trashCalls](const std::string&) {
            ++trashCalls;
            return 0;
        };
        TDeleteJob job(DeleteItemsOfPaths({file}), toTrash, options);
        TNoQuestions questions;
        const TDeleteJobResult result = job.Run(questions, cancel);
        EXPECT_TRUE(PathExists(file));
        EXPECT_EQ(trashCalls, 0);
        EXPECT_TRUE(result.Aborted);
        EXPECT_EQ(questions.Asked, 0);
    }
}

TEST(DeleteStalled, TheProcessEndsWithTheStalledWorkerLeftBehind)
{
    for (const char* mode : {"cancel-stalled", "quit-stalled"}) {
        SCOPED_TRACE(mode);
        TDeleteFixtureTree tree("quorvex-stalled");
        const std::string file = tree.File("kept");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildItem, QString::fromStdString(file));
        // The stall is inside the child: it holds until the child is gone.
        ExpectProcessEndsWhileHeld(
            environment, mode, [] { return true; }, [] {});
        EXPECT_TRUE(PathExists(file));
    }
}

// The child: a window that deletes the item for good with the program's
// progress box, from its event loop. Once the worker is held (by the hung
// mount, or stalled before its act in the "-stalled" modes), the progress
// box's Cancel is pressed ("cancel") or the application quits ("quit"); the
// delete returns, the window closes, and the test main ends the process as
// the program's main does (EndWorkerThreads).
TEST(DeleteOnAHungMountChild, DeletesStopsAndCloses)
{
    const std::string mode = qgetenv(ChildMode).toStdString();
    if (mode.empty())
        GTEST_SKIP() << "run in a child process by DeleteOnAHungMount and DeleteStalled";
    // The program's progress box; Yes to the confirmation and Cancel to any
    // error, without a box.
    class TConfirmedDialogs : public TDeleteDialogsWidgets
    {
    public:
        using TDeleteDialogsWidgets::TDeleteDialogsWidgets;
        bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override { return true; }
        bool AskDeletePermanently(const std::string&) override { return false; }
        TDeleteErrorAnswer AskOnError(const std::string&, int) override { return TDeleteErrorAnswer::Cancel; }
    };
    QWidget window;
    window.show();
    TConfirmedDialogs dialogs(&window);
    const bool stalled = mode.ends_with("-stalled");
    const std::string heldLog = qgetenv(ChildHeldLog).toStdString();
    const std::string hangFile = qgetenv(ChildHangFile).toStdString();
    const auto stall = std::make_shared<TStalledWorker>();
    TDeleteJobOptions options;
    if (stalled)
        options.BeforeAct = stall->Hook();
    const auto held = [&] { return stalled ? stall->Arrived() : !ReadHeldRequests(heldLog).empty(); };
    const auto holding = [&] { return stalled ? stall->Holding() : ::access(hangFile.c_str(), F_OK) == 0; };
    const TWhenHeld stop(held, [&] {
        if (mode.starts_with("quit")) {
            QCoreApplication::quit();
            return;
        }
        // The progress box's Cancel button, clicked.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible())
                for (QPushButton* button : progress->findChildren<QPushButton*>())
                    button->click();
    });
    bool aborted = false;
    bool returned = false;
    QTimer::singleShot(0, [&] {
        ShellDeleteFiles(DeleteItemsOfPaths({qgetenv(ChildItem).toStdString()}), false, dialogs, aborted,
                         options);
        returned = true;
        if (holding())
            std::printf("%s\n", ReturnedWhileHeld);
        std::fflush(stdout);
        // The last window's close ends the event loop.
        window.close();
    });
    QApplication::exec();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(aborted);
}

} // namespace
