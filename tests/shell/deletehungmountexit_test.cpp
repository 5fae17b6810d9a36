// A delete whose mount stops answering while the job runs, and the end of
// the process: after Cancel in the progress box, or when the application
// quits during the delete, the window closes and the process ends at once,
// its delete worker left behind (core/WorkerThreads.h), while the worker is
// still held; only then is it released. The program runs in a child process
// (this test program again) with the program's own progress box; the worker
// is held by the FUSE server (read only: nothing on it can be deleted) or,
// for an unprivileged user, stalled before its act on a fixture file.
#include "shell/DeleteDialogs.h"
#include "shell/ShellDeleteFiles.h"
#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportDeleteStall.h"
#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportTestChild.h"

#include <QApplication>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

constexpr const char* ChildMode = "QUORVEX_TEST_DELETE_HUNG_CHILD";
constexpr const char* ChildItem = "QUORVEX_TEST_DELETE_HUNG_ITEM";
constexpr const char* ChildHeldLog = "QUORVEX_TEST_DELETE_HUNG_HELD_LOG";
constexpr const char* ChildHangFile = "QUORVEX_TEST_DELETE_HUNG_HANG_FILE";
constexpr const char* ReturnedWhileHeld = "returned while the worker was held";

// Runs this program as a child in AMode (see the child test) and checks
// that its main thread ended, cleanly, while AHolding() still said the
// worker was held; ARelease lets it go.
void ExpectProcessEndsWhileHeld(QProcessEnvironment AEnvironment, const char* AMode,
                                const std::function<bool()>& AHolding, const std::function<void()>& ARelease)
{
    QProcess child;
    AEnvironment.insert(ChildMode, QString::fromLatin1(AMode));
    StartTestChild(child, AEnvironment, QStringLiteral("DeleteOnAHungMountChild.DeletesStopsAndCloses"),
                   QProcess::SeparateChannels);
    ASSERT_TRUE(child.waitForStarted());
    // The process has ended once its main thread has (ProgramEnded).
    while (AHolding() && !ProgramEnded(child))
        child.waitForFinished(10);
    const bool endedWhileHeld = ProgramEnded(child) && AHolding();
    ARelease();
    FinishOrKill(child);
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
class DeleteOnAHungMountExit : public TFuseTest
{
protected:
    void ProcessEndsWhileHeld(const char* AMode)
    {
        FFuse.Hang(MaxHold);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildItem, QString::fromStdString(FFuse.Path("folder/inner.txt")));
        environment.insert(ChildHeldLog, QString::fromStdString(FFuse.HeldLog()));
        environment.insert(ChildHangFile, QString::fromStdString(FFuse.HangFile()));
        WithoutLeakCheck(environment);
        ExpectProcessEndsWhileHeld(
            environment, AMode, [this] { return FFuse.Hanging(); }, [this] { FFuse.Answer(); });
        EXPECT_FALSE(FFuse.HeldRequests().empty()) << "no request of the delete reached the mount";
    }
};

TEST_F(DeleteOnAHungMountExit, TheProcessEndsAfterCancelWithTheWorkerLeftBehind)
{
    ProcessEndsWhileHeld("cancel");
}

TEST_F(DeleteOnAHungMountExit, TheProcessEndsWhenTheApplicationQuitsDuringTheDelete)
{
    ProcessEndsWhileHeld("quit");
}

TEST(DeleteStalledExit, TheProcessEndsWithTheStalledWorkerLeftBehind)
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
        GTEST_SKIP() << "run in a child process by DeleteOnAHungMountExit and DeleteStalledExit";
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
