// The save command beside a mount that answers lookups but holds the
// creation of every file (tests/support/SupportFuseServer.h): the file is
// written on a worker, so the window keeps handling its events while the
// server holds the creation; after a while a box offers Cancel, which gives
// the window back at once, as the window's close does; once the server
// answers, the worker that was left behind leaves no file.
// Not a concurrency test: a FUSE mount makes Qt's own pooled threads (not
// instrumented) look racy to ThreadSanitizer; tests/app/exportfilewrite_concurrency_test.cpp
// holds the worker without a mount for that.
#include "tests/support/SupportScanWindow.h"

#include "app/ExportFileWrite.h"
#include "core/GuiThreadQueue.h"
#include "core/WorkerThreads.h"
#include "shell/MessageText.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportGolden.h"
#include "tests/support/SupportHungMountWindow.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportQStringPrinter.h"
#include "tests/support/SupportShownBoxes.h"
#include "tests/support/SupportStuckScan.h"
#include "tests/support/SupportWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

const bool HomeReady = UseTemporaryHome();

using namespace std::chrono_literals;

bool Has(const std::vector<std::string>& ALines, const std::string& APrefix)
{
    for (const std::string& line : ALines)
        if (line.compare(0, APrefix.size(), APrefix) == 0)
            return true;
    return false;
}

// Whether a file was renamed onto the mount's ATarget ("/result.csv"). The
// server's own renames of a file removed while still open (to a
// ".fuse_hidden" name, when its release comes after the unlink) are not.
bool RenamedOnto(const std::vector<std::string>& ALines, const std::string& ATarget)
{
    const std::string ending = " " + ATarget;
    for (const std::string& line : ALines)
        if (line.compare(0, 7, "rename ") == 0 && line.size() >= ending.size() &&
            line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

// Lets the server answer after a long while should the test not have done
// so: a GUI thread that waits in the creation (a regression) then gets its
// answer, and the test fails on the order of events instead of hanging.
class TReleaseAtTheLatest
{
public:
    explicit TReleaseAtTheLatest(TFuseServer& AFuse)
        : FThread([this, &AFuse] {
              std::unique_lock lock(FLock);
              if (!FWake.wait_for(lock, 30s, [this] { return FDone; }))
                  AFuse.ReleaseCreations();
          })
    {
    }
    ~TReleaseAtTheLatest()
    {
        {
            std::lock_guard lock(FLock);
            FDone = true;
        }
        FWake.notify_all();
        FThread.join();
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FDone = false;
    std::thread FThread;
};

// Runs AAction on the GUI thread once the box of a waiting save shows.
void OnSavingBox(std::function<void(QProgressDialog*)> AAction, bool& AShown)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, AAction = std::move(AAction), &AShown] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(widget);
            if (box == nullptr || !box->isVisible() || box->objectName() != TExportFileWrite::BoxName)
                continue;
            timer->stop();
            timer->deleteLater();
            AShown = true;
            AAction(box);
            return;
        }
    });
    timer->start();
}

class ExportHeldCreation : public TFuseCreationTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HomeReady);
        TFuseCreationTest::SetUp();
        if (IsSkipped())
            return;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Window = MakeMainWindow();
        Tree.File("data/sub/f.bin", 10);
        Window->ScanControl().ShowPath(Tree.Path("data"), false);
        ASSERT_TRUE(WaitForScansEnded(*Window));
        Target = FFuse.Path("result.csv");
    }
    void TearDown() override
    {
        FFuse.ReleaseCreations();
        Window.reset();
        TFuseCreationTest::TearDown();
    }

    // Saves as CSV into the mount (the dialog's look at the file is a
    // lookup, which the server answers).
    void Save()
    {
        OnSaveDialog([this](TSaveFileDialog* d) {
            SaveAs(d, 0, QFile::decodeName(QByteArray::fromStdString(FFuse.Path("result"))));
        });
        Window->ActSaveScanResultExecute();
    }

    bool CreationHeld() const
    {
        for (const THeldRequest& request : FFuse.HeldRequests())
            if (request.Operation == "create")
                return true;
        return false;
    }

    // The files the mount holds beside its fixed tree.
    QStringList MadeFiles() const
    {
        QStringList files =
            QDir(QString::fromStdString(FFuse.MountPoint())).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral("file.txt"));
        return files;
    }

    TTempTree Tree;
    std::unique_ptr<TFormMain> Window;
    std::string Target;
};

} // namespace

// A call posted to the GUI thread runs while the server still holds the
// file's creation; only then is the server let go, and the file is written.
TEST_F(ExportHeldCreation, TheWindowHandlesItsEventsWhileTheFileIsCreated)
{
    TGuiThreadQueue queue;
    std::atomic<bool> handled{false};
    bool heldWhenHandled = false;
    TReleaseAtTheLatest latest(FFuse);
    std::thread watcher([&] {
        if (!SleepUntil([&] { return CreationHeld(); }))
            return;
        queue.Post([&] {
            heldWhenHandled = FFuse.CreationsHeld() && !Has(FFuse.FinishedChanges(), "create ");
            handled = true;
            FFuse.ReleaseCreations();
        });
    });
    Save();
    watcher.join();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(heldWhenHandled) << "the GUI thread waited for the server";
    const std::vector<std::string> changes = FFuse.FinishedChanges();
    EXPECT_TRUE(Has(changes, "rename ")) << "the file was not written";
    EXPECT_EQ(MadeFiles(), QStringList{QStringLiteral("result.csv")});
    EXPECT_TRUE(ReadFileBytes(QString::fromStdString(Target))
                    .startsWith(QByteArray::fromStdString(Tree.Path("data") + ",")));
    EXPECT_TRUE(Window->isEnabled());
}

// The box comes while the creation is held; the server answers then, and the
// box goes with the written file.
TEST_F(ExportHeldCreation, TheBoxGoesWhenTheFileIsWritten)
{
    TReleaseAtTheLatest latest(FFuse);
    bool shown = false;
    bool blockedByModal = true;
    bool windowEnabled = true;
    OnSavingBox(
        [&](QProgressDialog* box) {
            EXPECT_EQ(box->labelText(), QStringLiteral("The file \"%1\" is being saved.")
                                            .arg(NameInSentence(QString::fromStdString(Target))));
            // Nothing modal: the window still hears of its close.
            blockedByModal = QApplication::activeModalWidget() != nullptr;
            windowEnabled = Window->isEnabled();
            FFuse.ReleaseCreations();
        },
        shown);
    Save();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(blockedByModal);
    EXPECT_FALSE(windowEnabled) << "the window took input while the box showed";
    EXPECT_TRUE(Has(FFuse.FinishedChanges(), "rename "));
    EXPECT_EQ(MadeFiles(), QStringList{QStringLiteral("result.csv")});
    EXPECT_TRUE(Window->isEnabled());
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->objectName() == TExportFileWrite::BoxName && widget->isVisible());
}

// Cancel in the box, or the window's close: the command returns while the
// server still holds the creation; once the worker left behind returns, no
// file and no part of one is there.
TEST_F(ExportHeldCreation, CancelOrTheWindowsCloseGiveTheWindowBackAtOnce)
{
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "the window's close" : "Cancel");
        if (closeWindow) {
            // A fresh server: the first case's creation has been let go.
            FFuse.Stop();
            std::string why;
            ASSERT_TRUE(FFuse.StartHoldingCreations(why)) << why;
            Target = FFuse.Path("result.csv");
            if (!Window->isVisible())
                Window->show();
        }
        TReleaseAtTheLatest latest(FFuse);
        bool shown = false;
        OnSavingBox(
            [&](QProgressDialog* box) {
                if (closeWindow)
                    Window->close();
                else
                    QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
            },
            shown);
        Save();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(FFuse.CreationsHeld()) << "the command waited for the server";
        EXPECT_TRUE(Window->isEnabled());
        EXPECT_EQ(Window->isVisible(), !closeWindow);
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(widget->objectName() == TExportFileWrite::BoxName && widget->isVisible());

        // The worker left behind makes its file once the server answers,
        // renames nothing onto the target and removes it.
        FFuse.ReleaseCreations();
        ASSERT_TRUE(SleepUntil([&] { return Has(FFuse.FinishedChanges(), "unlink "); }));
        EXPECT_TRUE(SleepUntil([] { return LeftBehindWorkersRunning() == 0; }));
        EXPECT_FALSE(RenamedOnto(FFuse.FinishedChanges(), "/result.csv"));
        EXPECT_EQ(MadeFiles(), QStringList());
    }
}

namespace {

// The server answers by itself after this long, only so that a regression
// that waits on the mount fails the test instead of hanging it.
constexpr auto HangLimit = 20s;

// The whole-tree scans of the folder holding the mount are held at its
// folder "held" once the gate is armed, so that one still runs when Save is
// pressed.
class ExportWhileTheWaitingScanRuns : public THungMountWindowTest
{
protected:
    void WindowMade() override
    {
        Gate.Release();
        Window->ScanControl().SetScanFunction(Gate.Function());
    }
    void TearDown() override
    {
        Gate.Release();
        THungMountWindowTest::TearDown();
    }
    // The server answered: the rescan left behind returns.
    void AfterWindowWent() override { EXPECT_TRUE(WaitForLeftBehindThreads()); }

    void Trigger(const char* AAction)
    {
        RunUntilIdle();
        ASSERT_TRUE(Window->Action(AAction)->isEnabled()) << AAction;
        Window->Action(AAction)->trigger();
    }

    TScanGate Gate{"held"};
};

} // namespace

// A rescan of the mount waits in it and F5 waits for that rescan; the save
// dialog opens (only a rescan runs). While it is open the rescan is given up
// after a second and the whole-tree scan starts; Save is pressed while that
// scan runs: no file, and a box says why. Once it has ended, a save writes
// the whole tree.
TEST_F(ExportWhileTheWaitingScanRuns, SaveWritesNothingAndSaysWhy)
{
    TTempTree out;
    const QString result = QString::fromStdString(out.Path("result"));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(FFuse.Folder() + "/held")));
    Window->ScanControl().ShowPath(FFuse.Folder(), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    TFileSystemNode* mount = NodeAt(*Window, FFuse.MountPoint());
    ASSERT_NE(mount, nullptr);

    FFuse.Hang(HangLimit);
    Gate.Arm();
    ASSERT_NE(SelectNode(*Window, mount), nullptr);
    Trigger("ActRefreshNode");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !FFuse.HeldRequests().empty(); }));
    Trigger("ActRefresh");
    ASSERT_EQ(Window->ScanControl().WaitingScan(), TScanControl::wsFolder);
    ASSERT_FALSE(Window->ScanControl().IsMainScanRunning());

    TShownBoxes boxes;
    bool runningAtSave = false;
    OnSaveDialog([&](TSaveFileDialog* d) {
        EXPECT_TRUE(ProcessEventsUntil([&] { return Gate.Waiting() == 1; }));
        runningAtSave = Window->ScanControl().IsMainScanRunning();
        SaveAs(d, 0, result);
    });
    Trigger("ActSaveScanResult");
    EXPECT_TRUE(runningAtSave);
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_EQ(QDir(QString::fromStdString(out.Path())).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(boxes.Messages(), QStringList{QStringLiteral("The scan result was not saved, because a new scan "
                                                           "started while the dialog was open. Please save "
                                                           "again when the scan has ended.")});

    // The user saves again once the scan has ended.
    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    OnSaveDialog([&](TSaveFileDialog* d) { SaveAs(d, 0, result); });
    Trigger("ActSaveScanResult");
    const QByteArray written = ReadFileBytes(result + QStringLiteral(".csv"));
    EXPECT_TRUE(written.startsWith(QByteArray::fromStdString(FFuse.Folder() + ",")));
    EXPECT_TRUE(written.contains(QByteArray::fromStdString(FFuse.MountPoint() + ","))) << written.toStdString();
    EXPECT_EQ(boxes.Messages().size(), 1);
}
