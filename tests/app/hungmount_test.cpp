// The window on a mount that stops answering: opening a folder on it, the
// grid's icons and date of its rows, and the context menus of its tile and
// rows keep the GUI thread free, and show what is known until the answer
// comes. The mount is the FUSE test file system: while it holds the
// program's requests, an event posted to the GUI thread is handled, and only
// then does the test let the server answer.
#include "tests/support/SupportDeleteStall.h"
#include "tests/support/SupportGuiTurn.h"
#include "tests/support/SupportHungMountWindow.h"
#include "tests/support/SupportScanWindow.h"

#include "app/FileCommands.h"
#include "app/TreeGridIcons.h"
#include "core/RootNode.h"
#include "core/WorkerThreads.h"
#include "shell/ShellBrowseForFolder.h"
#include "shell/ShellDeleteFiles.h"
#include "tests/support/SupportWait.h"

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using namespace std::chrono_literals;

const bool HomeReady = UseTemporaryHome();

// The server answers by itself after this long, only so that a GUI thread
// that waits on the mount fails its test instead of hanging it: the tests
// let the server answer themselves, long before.
constexpr auto HangLimit = 20s;

class HungMount : public THungMountWindowTest
{
protected:
    // The server holds a request of the program now (runs the event loop
    // until one comes).
    bool WaitForAHeldRequest()
    {
        return ProcessEventsUntil([&] { return !FFuse.HeldRequests().empty(); });
    }
    // An event posted to the GUI thread now is handled while the server
    // still holds every request.
    testing::AssertionResult GuiThreadTurnsWhileTheMountHangs()
    {
        return GuiThreadTurnsWhile([&] { return FFuse.Hanging(); });
    }
};

TEST_F(HungMount, OpeningAFolderShowsTheRootWithoutDateOrFreeSpaceUntilTheyAreRead)
{
    FFuse.Hang(HangLimit);
    Window->ScanControl().ShowPath(FFuse.Path("folder"), false);
    ASSERT_TRUE(WaitForAHeldRequest());
    EXPECT_TRUE(GuiThreadTurnsWhileTheMountHangs());

    auto* root = dynamic_cast<TRootDirNode*>(Window->ScanControl().RootNode());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->Timestamp().IsMissing());
    EXPECT_EQ(root->FreeDiskSize(), -1);

    // Still held: the GUI thread did not wait for the mount's limit since.
    EXPECT_TRUE(FFuse.Hanging());
    FFuse.Answer();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window->ScanControl().PendingRootReads() == 0; }));
    EXPECT_EQ(root->Timestamp(), TTimestamp(1700000000));
    EXPECT_EQ(root->FreeDiskSize(), 400 * 4096);
}

std::vector<TContextMenuCommand> CommandsOf(const TContextMenuModel& AModel)
{
    std::vector<TContextMenuCommand> commands;
    for (const TContextMenuEntry& entry : AModel.Entries)
        commands.push_back(entry.Command);
    return commands;
}

using C = TContextMenuCommand;

} // namespace

// A tile's menu opens at once, saying it is checking; once the server
// answers, a name with a wildcard is that one item, and a missing one says so.
TEST_F(HungMount, ATilesMenuOpensAtOnceAndAMissingPathGetsNoFileCommands)
{
    TContextMenuModel shown;
    bool waitForFacts = false;
    TFileCommands::TLayers layers;
    layers.MenuSources.FileManagerHasProperties = [] { return false; };
    layers.ExecMenu = [&](QMenu&, const TContextMenuModel& AModel, const QPoint&) -> QAction* {
        if (waitForFacts) {
            EXPECT_TRUE(ProcessEventsUntil([&] { return AModel.Kind != TContextMenuItemKind::Unknown; }));
        } else {
            // The menu is open while the path's check waits in the mount.
            EXPECT_TRUE(WaitForAHeldRequest());
            EXPECT_TRUE(GuiThreadTurnsWhileTheMountHangs());
        }
        shown = AModel;
        return nullptr;
    };
    Window->FileCommands().SetLayers(layers);

    FFuse.Hang(HangLimit);
    Window->FileCommands().ShowPathMenu(FFuse.Path("folder"), QPoint(10, 10));
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_EQ(CommandsOf(shown), (std::vector<C>{C::Checking, C::Separator, C::CopyPath}));
    FFuse.Answer();

    waitForFacts = true;
    Window->FileCommands().ShowPathMenu(FFuse.Path("data?"), QPoint(10, 10));
    EXPECT_EQ(shown.Paths, std::vector<std::string>{FFuse.Path("data?")});
    EXPECT_EQ(shown.Kind, TContextMenuItemKind::Folder);
    Window->FileCommands().ShowPathMenu(FFuse.Path("fold?r"), QPoint(10, 10));
    EXPECT_EQ(shown.Paths, std::vector<std::string>{FFuse.Path("fold?r")});
    EXPECT_EQ(CommandsOf(shown), (std::vector<C>{C::Missing, C::Separator, C::CopyPath}));
}

// With a tree of the mount: a row's menu, Open in File Manager and the grid's
// icons of unpainted rows read nothing on the GUI thread.
TEST_F(HungMount, RowMenuFileManagerAndIconsKeepTheGuiThreadFree)
{
    Window->ScanControl().ShowPath(FFuse.Path("folder"), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    TFileSystemNode* file = NodeAt(*Window, FFuse.Path("folder/inner.txt"));
    TFileSystemNode* sub = NodeAt(*Window, FFuse.Path("folder/sub"));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(sub, nullptr);
    std::vector<QStringList> started;
    auto previous = SetExploreStartDetachedProc([&](const QString&, const QStringList& AArguments) {
        started.push_back(AArguments);
        return true;
    });
    TContextMenuModel shown;
    TFileCommands::TLayers layers;
    layers.ExecMenu = [&](QMenu&, const TContextMenuModel& AModel, const QPoint&) -> QAction* {
        EXPECT_TRUE(GuiThreadTurnsWhileTheMountHangs());
        shown = AModel;
        return nullptr;
    };
    Window->FileCommands().SetLayers(layers);

    FFuse.Hang(HangLimit);
    ASSERT_NE(SelectNode(*Window, file), nullptr);
    Window->FileCommands().ShowGridMenu(QPoint(10, 10));
    EXPECT_EQ(shown.Kind, TContextMenuItemKind::File);
    EXPECT_EQ(shown.Entries.front().Command, C::Open);

    ASSERT_NE(SelectNode(*Window, sub), nullptr);
    Window->ActOpenInExplorerExecute();

    // Rows not painted yet: their folder test goes to a worker.
    Window->ScanControl().RootNode()->SetImageIndex(-1);
    sub->SetImageIndex(-1);
    Window->VirtualFileTree()->viewport()->repaint();
    // What Open in File Manager and the icons read waits in the mount.
    ASSERT_TRUE(WaitForAHeldRequest());
    EXPECT_TRUE(GuiThreadTurnsWhileTheMountHangs());

    EXPECT_TRUE(FFuse.Hanging());
    FFuse.Answer();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !started.empty(); }));
    SetExploreStartDetachedProc(previous);
    EXPECT_EQ(started.front(), QStringList{LocalPathToFileUri(FFuse.Path("folder/sub"))});
}

// The folder that holds the mount: the mount shows as a stub, which is a
// folder and opens itself with nothing read. A link to a folder of the mount
// is read on a worker while the mount hangs, and opens itself once it answers.
TEST_F(HungMount, OpenInFileManagerOpensAStubAndALinkToAFolderOfTheMount)
{
    const std::string link = FFuse.Folder() + "/to-folder";
    ASSERT_EQ(symlink(FFuse.Path("folder").c_str(), link.c_str()), 0);
    Window->ScanControl().ShowPath(FFuse.Folder(), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    TFileSystemNode* stub = NodeAt(*Window, FFuse.MountPoint());
    TFileSystemNode* linkNode = NodeAt(*Window, link);
    ASSERT_NE(stub, nullptr);
    ASSERT_NE(linkNode, nullptr);
    ASSERT_TRUE(stub->IsSymLink()) << "the mount is a stub";
    std::vector<QStringList> started;
    auto previous = SetExploreStartDetachedProc([&](const QString&, const QStringList& AArguments) {
        started.push_back(AArguments);
        return true;
    });

    FFuse.Hang(HangLimit);
    ASSERT_NE(SelectNode(*Window, stub), nullptr);
    Window->ActOpenInExplorerExecute();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], QStringList{LocalPathToFileUri(FFuse.MountPoint())});

    ASSERT_NE(SelectNode(*Window, linkNode), nullptr);
    Window->ActOpenInExplorerExecute();
    // The read of the link's target waits in the mount.
    ASSERT_TRUE(WaitForAHeldRequest());
    EXPECT_TRUE(GuiThreadTurnsWhileTheMountHangs());
    EXPECT_EQ(started.size(), 1u) << "nothing opens before the link's target is known";

    EXPECT_TRUE(FFuse.Hanging());
    FFuse.Answer();
    EXPECT_TRUE(ProcessEventsUntil([&] { return Window->FileCommands().ExploreReadsPending() == 0; }));
    SetExploreStartDetachedProc(previous);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], QStringList{LocalPathToFileUri(link)});
}

namespace {

// The delete's dialogs: Yes, Skip at every error, and the mount stops
// answering once the delete's worker has answered (the progress ends after
// the worker's last word).
class THangAfterTheWorker : public TDeleteDialogs
{
public:
    explicit THangAfterTheWorker(TFuseServer& AFuse) : FFuse(AFuse) {}
    std::vector<std::string> Errors;
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override { return true; }
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string& APath, int) override
    {
        Errors.push_back(APath);
        return TDeleteErrorAnswer::Skip;
    }
    void BeginProgress(bool, std::function<void()>) override {}
    void ShowProgress(const std::string&) override {}
    void EndProgress() override { FFuse.Hang(HangLimit); }

private:
    TFuseServer& FFuse;
};

} // namespace

// A delete for good on the mount fails (it is read-only), and the mount
// stops answering right after the delete's worker has answered: the tree's
// update asks the mount nothing on the GUI thread. The server holds every
// request from then on; an event posted after the command runs, and no
// request of the GUI thread is held; only then does the server answer.
TEST_F(HungMount, AFailedDeleteUpdatesTheTreeWithoutAskingTheMount)
{
    Window->ScanControl().ShowPath(FFuse.Path("folder"), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    TFileSystemNode* file = NodeAt(*Window, FFuse.Path("folder/inner.txt"));
    ASSERT_NE(file, nullptr);
    THangAfterTheWorker dialogs(FFuse);
    TFileCommands::TLayers layers;
    layers.ShiftDown = [] { return true; };
    layers.DeleteFiles = [&dialogs](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                                    std::vector<TDeleteOutcome>& AOutcomes) {
        return ShellDeleteFiles(AItems, AAllowUndo, dialogs, AAborted, {}, &AOutcomes);
    };
    Window->FileCommands().SetLayers(layers);
    ASSERT_NE(SelectNode(*Window, file), nullptr);
    const pid_t guiThread = ::gettid();

    Window->FileCommands().DeleteSelected();
    ASSERT_EQ(dialogs.Errors, std::vector<std::string>{FFuse.Path("folder/inner.txt")});
    bool posted = false;
    QTimer::singleShot(0, Window.get(), [&posted] { posted = true; });
    ASSERT_TRUE(ProcessEventsUntil([&posted] { return posted; }));
    for (const THeldRequest& request : FFuse.HeldRequests())
        EXPECT_NE(request.Thread, guiThread) << request.Operation << " " << request.Path;
    EXPECT_EQ(NodeAt(*Window, FFuse.Path("folder/inner.txt")), file);
    FFuse.Answer();
}

namespace {

// The window beside a writable FUSE server that holds nothing until told
// (Hang), and the delete's dialogs: Yes, the progress's Cancel kept.
class HungMountDelete : public TFuseCreationTest, public TDeleteDialogs
{
protected:
    void SetUp() override
    {
        TFuseCreationTest::SetUp();
        if (IsSkipped())
            return;
        FFuse.ReleaseCreations();
        Window = MakeMainWindow();
    }
    void TearDown() override
    {
        FFuse.Answer();
        if (Window) {
            EXPECT_TRUE(WaitForScansEnded(*Window));
        }
        Window.reset();
        TFuseCreationTest::TearDown();
    }
    // A file made on the mount with ASize bytes.
    testing::AssertionResult Make(const std::string& ARelative, size_t ASize)
    {
        std::ofstream(FFuse.Path(ARelative), std::ios::binary) << std::string(ASize, 'x');
        struct stat st;
        if (::stat(FFuse.Path(ARelative).c_str(), &st) != 0 || st.st_size != static_cast<off_t>(ASize))
            return testing::AssertionFailure() << "not made: " << ARelative;
        return testing::AssertionSuccess();
    }

    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override { return true; }
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override { return TDeleteErrorAnswer::Cancel; }
    void BeginProgress(bool, std::function<void()> ACancel) override { Cancel = std::move(ACancel); }
    void ShowProgress(const std::string&) override {}
    void EndProgress() override {}

    std::unique_ptr<TFormMain> Window;
    std::function<void()> Cancel;
};

} // namespace

// Shift+Del on folder/first.bin and data?/second.bin; the mount stops
// answering as the worker comes to the second, Cancel, and the worker is
// given up on while the mount holds it. The first, removed before, leaves
// the tree at once; the folder of the second, whose fate the worker did not
// tell, is read again (its scan waits on the mount, the window does not).
// Once the mount answers, the worker sees the Cancel and leaves the second,
// and the tree and its totals are the disk's.
TEST_F(HungMountDelete, WhatWasRemovedBeforeAGiveUpLeavesTheTree)
{
    ASSERT_TRUE(Make("folder/first.bin", 5000));
    ASSERT_TRUE(Make("data?/second.bin", 700));
    Window->ScanControl().ShowPath(FFuse.MountPoint(), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    ASSERT_TRUE(Make("data?/late.bin", 30));
    TRootNode* root = Window->ScanControl().RootNode();
    ASSERT_NE(root, nullptr);
    TFileSystemNode* first = NodeAt(*Window, FFuse.Path("folder/first.bin"));
    TFileSystemNode* second = NodeAt(*Window, FFuse.Path("data?/second.bin"));
    TFileSystemNode* data = NodeAt(*Window, FFuse.Path("data?"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const int64_t rootSize = root->GetSize();

    // The server stops answering once the worker is at the second.
    const auto atSecond = std::make_shared<TTestGate>();
    const auto worker = std::make_shared<std::atomic<pid_t>>(0);
    const std::string secondPath = FFuse.Path("data?/second.bin");
    TDeleteJobOptions options;
    options.BeforeAct = [atSecond, worker, secondPath](const std::string& APath) {
        if (APath != secondPath)
            return;
        worker->store(::gettid());
        if (!atSecond->WaitFor(HangLimit))
            atSecond->Open();
    };
    const TWhenHeld hang([atSecond] { return atSecond->Arrived(); },
                         [&] {
                             FFuse.Hang(HangLimit);
                             atSecond->Open();
                         });
    bool heldAtCancel = false;
    // Once the worker's own request is held.
    const TWhenHeld cancel(
        [&] {
            const std::vector<THeldRequest> held = FFuse.HeldRequests();
            return std::any_of(held.begin(), held.end(), [&](const THeldRequest& ARequest) {
                return ARequest.Thread == worker->load();
            });
        },
        [&] {
            heldAtCancel = FFuse.Hanging();
            ASSERT_TRUE(Cancel);
            Cancel();
        });
    TFileCommands::TLayers layers;
    layers.ShiftDown = [] { return true; };
    layers.DeleteFiles = [&](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                             std::vector<TDeleteOutcome>& AOutcomes) {
        return ShellDeleteFiles(AItems, AAllowUndo, *this, AAborted, options, &AOutcomes);
    };
    Window->FileCommands().SetLayers(layers);
    TTreeGrid* grid = Window->VirtualFileTree();
    grid->selectionModel()->clearSelection();
    for (TFileSystemNode* node : {first, second}) {
        ExpandTo(*Window, node);
        ASSERT_NE(RowOf(*Window, node), nullptr);
        grid->selectionModel()->setCurrentIndex(grid->Model().IndexOf(RowOf(*Window, node)),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    Window->FileCommands().DeleteSelected();

    // Given back while the mount holds the worker.
    EXPECT_TRUE(heldAtCancel);
    ASSERT_TRUE(FFuse.Hanging());
    EXPECT_EQ(NodeAt(*Window, FFuse.Path("folder/first.bin")), nullptr);
    EXPECT_TRUE(Window->ScanControl().WillReach(data));
    for (const THeldRequest& request : FFuse.HeldRequests())
        EXPECT_NE(request.Thread, ::gettid()) << request.Operation << " " << request.Path;

    FFuse.Answer();
    ASSERT_TRUE(ProcessEventsUntil([] { return LeftBehindWorkersRunning() == 0; }));
    ASSERT_TRUE(WaitForScansEnded(*Window));
    struct stat st;
    ASSERT_EQ(::stat(FFuse.Path("folder/first.bin").c_str(), &st), -1);
    ASSERT_EQ(::stat(secondPath.c_str(), &st), 0) << "the worker moved on after the Cancel";
    EXPECT_NE(NodeAt(*Window, secondPath), nullptr);
    EXPECT_NE(NodeAt(*Window, FFuse.Path("data?/late.bin")), nullptr);
    EXPECT_EQ(root->GetSize(), rootSize - 5000 + 30);
}

// Without FUSE: the root's date follows a link to its folder.
namespace {

class RootFacts : public testing::Test
{
protected:
    void SetUp() override { Window = MakeMainWindow(); }
    void TearDown() override { Window.reset(); }
    std::unique_ptr<TFormMain> Window;
};

void SetModified(const std::string& APath, time_t ATime)
{
    const struct timeval times[2] = {{ATime, 0}, {ATime, 0}};
    ASSERT_EQ(::lutimes(APath.c_str(), times), 0) << APath;
}

} // namespace

TEST_F(RootFacts, TheRootDateIsThatOfTheFolderALinkLeadsTo)
{
    TTempTree tree;
    tree.File("real/f.bin", 10);
    const std::string link = tree.Path("link");
    ASSERT_EQ(::symlink(tree.Path("real").c_str(), link.c_str()), 0);
    SetModified(tree.Path("real"), 1500000000);
    SetModified(link, 1600000000);

    Window->ScanControl().ShowPath(link, false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window->ScanControl().PendingRootReads() == 0; }));
    EXPECT_EQ(Window->ScanControl().RootNode()->Timestamp(), TTimestamp(1500000000));
}
