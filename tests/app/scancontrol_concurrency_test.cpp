// The main window's scan control while scan threads run: stopping and
// restarting, queued requests, rescans of single folders next to other scans,
// the end of the last thread and fixed-drives scans. Scans are held at a
// chosen folder by a gate, so "during a scan" is a fact, not a race.
#include "tests/support/SupportScanWindow.h"

#include "core/QxConsts.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLocale>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace {

const bool HomeReady = UseTemporaryHome();

class ScanControlThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Window = MakeMainWindow(false);
        // After the window has loaded the settings an earlier window saved.
        TSettings::GetInstance()->SetGroupSmallFiles(false);
        Window->ScanControl().SetScanFunction(Gate.Function());
    }
    void TearDown() override
    {
        Gate.Release();
        Window.reset();
        TSettings::GetInstance()->SetGroupSmallFiles(true);
    }

    // A finished scan of Path (the gate is open meanwhile).
    void ScanAndWait(const std::string& Path)
    {
        Gate.Release();
        Window->ScanControl().ShowPath(Path, false);
        ASSERT_TRUE(WaitForScansEnded(*Window));
        Gate.Arm();
    }
    bool WaitAtGate(int Count = 1)
    {
        return ProcessEventsUntil([&] { return Gate.Waiting() == Count; });
    }
    // As the user does: the update handlers run while the application is
    // idle, then the action is triggered.
    void Trigger(const char* Action)
    {
        RunUntilIdle();
        ASSERT_TRUE(Window->Action(Action)->isEnabled()) << Action;
        Window->Action(Action)->trigger();
    }

    TScanGate Gate{"gate"};
    std::unique_ptr<TFormMain> Window;
};

std::vector<const TFileSystemNode*> SelectedNodes(TFormMain& Window)
{
    std::vector<const TFileSystemNode*> nodes;
    for (const TTreeGridRow* row : Window.VirtualFileTree()->SelectedRows())
        nodes.push_back(row->Node);
    return nodes;
}

} // namespace

TEST_F(ScanControlThreads, F5DuringAScanStopsItAndStartsItOnceMore)
{
    TTempTree tree;
    tree.File("a/gate/f.bin", 10);
    tree.File("a/g.bin", 20);
    DebugCapture capture;
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(WaitAtGate());
    Trigger("ActRefresh");
    // The stop has reached the held scan; the restart must not be held.
    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(EndedMainScans(capture), 2);
    EXPECT_EQ(Gate.Reached(), 2);
    EXPECT_EQ(Window->ScanControl().RootNode()->Name(), tree.Path("a"));
    EXPECT_FALSE(Window->ScanControl().RootNode()->ScanCanceled());
    EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 2);
    EXPECT_EQ(Window->ScanControl().RootNode()->Size(), 30);
}

TEST_F(ScanControlThreads, ThreeRequestsDuringAScanStartOnlyTheLastOnce)
{
    TTempTree tree;
    tree.File("a/gate/f.bin", 10);
    for (const char* name : {"b", "c", "d"})
        tree.File(std::string(name) + "/f.bin", 10);
    DebugCapture capture;
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(WaitAtGate());
    Window->ScanControl().ShowPath(tree.Path("b"), false);
    Window->ScanControl().ShowPath(tree.Path("c"), false);
    Window->ScanControl().ScanDir(tree.Path("d"));
    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(EndedMainScans(capture), 2);
    EXPECT_EQ(Window->ScanControl().RootNode()->Name(), tree.Path("d"));
    EXPECT_EQ(Window->ScanControl().LastScanDir(), tree.Path("d"));
    EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 1);
}

TEST_F(ScanControlThreads, RefreshNodeOnAFileRowRescansItsFolderAndMovesTheSelection)
{
    TTempTree tree;
    tree.File("a/x/f.bin", 10);
    tree.File("a/x/g.bin", 10);
    tree.File("a/y/h.bin", 10);
    DebugCapture capture;
    ScanAndWait(tree.Path("a"));
    TRootNode* root = Window->ScanControl().RootNode();
    ASSERT_EQ(root->FileCount(), 3);
    tree.File("a/x/new.bin", 100);

    auto* x = dynamic_cast<TDirNode*>(NodeAt(*Window, tree.Path("a/x")));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/x/f.bin"))), nullptr);
    Gate.Release();
    Trigger("ActRefreshNode");
    EXPECT_EQ(SelectedNodes(*Window), std::vector<const TFileSystemNode*>{x});
    ASSERT_NE(Window->VirtualFileTree()->FocusedRow(), nullptr);
    EXPECT_EQ(Window->VirtualFileTree()->FocusedRow()->Node, x);
    ASSERT_TRUE(WaitForScansEnded(*Window));

    // The folder was listed again in place and its ancestors recalculated.
    EXPECT_EQ(Window->ScanControl().RootNode(), root);
    EXPECT_EQ(EndedMainScans(capture), 1);
    EXPECT_EQ(x->FileCount(), 3);
    EXPECT_EQ(root->FileCount(), 4);
    EXPECT_EQ(root->Size(), 130);
}

TEST_F(ScanControlThreads, RefreshNodeOnAGroupedFileDoesNothing)
{
    TSettings::GetInstance()->SetGroupSmallFiles(true);
    TTempTree tree;
    tree.File("a/x/s1.bin", 10);
    tree.File("a/x/s2.bin", 10);
    ScanAndWait(tree.Path("a"));
    auto* x = dynamic_cast<TDirNode*>(NodeAt(*Window, tree.Path("a/x")));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->SmallFilesGroup(), nullptr);
    TFileSystemNode* grouped = x->SmallFilesGroup()->GetUnlockedChildNode(0);
    tree.File("a/x/new.bin", 10);

    ASSERT_NE(SelectNode(*Window, grouped), nullptr);
    Trigger("ActRefreshNode");
    EXPECT_TRUE(Window->ScanControl().ScanThreads()->IsEmpty());
    EXPECT_FALSE(Window->ScanControl().TimerStatusBar().isActive());
    EXPECT_EQ(SelectedNodes(*Window), std::vector<const TFileSystemNode*>{grouped});
    EXPECT_EQ(x->FileCount(), 2);
    EXPECT_EQ(Gate.Reached(), 0);
}

TEST_F(ScanControlThreads, RefreshNodeOnAScanningFolderDoesNothing)
{
    TTempTree tree;
    tree.File("a/x/gate/f.bin", 10);
    tree.File("a/x/g.bin", 10);
    ScanAndWait(tree.Path("a"));
    TFileSystemNode* x = NodeAt(*Window, tree.Path("a/x"));
    ASSERT_NE(SelectNode(*Window, x), nullptr);
    Trigger("ActRefreshNode");
    ASSERT_TRUE(WaitAtGate());
    Trigger("ActRefreshNode");
    // Neither stopped (a stop ends the hold before the trigger returns) nor
    // started anew (the count at the end tells).
    EXPECT_EQ(Gate.Waiting(), 1);
    EXPECT_EQ(Gate.Reached(), 1);
    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Gate.Reached(), 1);
    EXPECT_FALSE(static_cast<TDirNode*>(x)->ScanCanceled());
    EXPECT_EQ(x->FileCount(), 2);
}

// The scan lists a folder completely before it enters its subfolders. A
// subfolder listed but not yet entered will still be scanned: a rescan of it
// must be refused (a second thread would count its files twice and could
// free nodes the first scan is about to enter), and its row shows a folder
// still to come, not an empty finished one.
TEST_F(ScanControlThreads, RefreshNodeOnAFolderTheScanHasListedButNotEnteredIsRefused)
{
    TTempTree tree;
    for (const char* name : {"p", "q"})
        for (int i = 0; i < 3; ++i)
            tree.File("a/" + std::string(name) + "/f" + std::to_string(i), 1);
    for (int i = 0; i < 12; ++i)
        tree.File("a/r" + std::to_string(i), 1);
    // Holds the first scan at the first folder it enters, whichever that is.
    std::atomic<bool> taken{false}, held{false}, release{false};
    std::string entered;
    Window->ScanControl().SetScanFunction(
        [&](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
            Scanner.SetOnFind([&](const std::string& Found, int) {
                if (taken.exchange(true))
                    return;
                entered = Found;
                held = true;
                while (!release && !Scanner.StopRequested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            Scanner.StartScan(Path, Options);
        });
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return held.load(); }));
    const std::string queuedPath = tree.Path(entered == tree.Path("a/p") ? "a/q" : "a/p");
    auto* queued = dynamic_cast<TDirNode*>(NodeAt(*Window, queuedPath));
    ASSERT_NE(queued, nullptr);
    EXPECT_TRUE(ScanWillReach(queued));
    ASSERT_NE(SelectNode(*Window, queued), nullptr);
    EXPECT_TRUE(RowOf(*Window, queued)->HasChildren);

    Trigger("ActRefreshNode");
    // A rescan started anyway is let finish first, so that what follows is
    // the same every time.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window->ScanControl().ScanThreads()->Count() == 1; }));
    EXPECT_TRUE(ScanWillReach(queued));
    release = true;
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(queued->FileCount(), 3);
    EXPECT_EQ(queued->Size(), 3);
    EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 18);
    EXPECT_EQ(Window->ScanControl().RootNode()->Size(), 18);
    EXPECT_FALSE(ScanWillReach(queued));
}

TEST_F(ScanControlThreads, RefreshNodeOnAFolderAndItsSubfolderRescansTheFolderOnce)
{
    TTempTree tree;
    tree.File("a/x/y/f.bin", 10);
    tree.File("a/x/g.bin", 10);
    ScanAndWait(tree.Path("a"));
    tree.File("a/x/y/new.bin", 10);
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/x"))), nullptr);
    TFileSystemNode* y = NodeAt(*Window, tree.Path("a/x/y"));
    ExpandTo(*Window, y);
    TTreeGrid* grid = Window->VirtualFileTree();
    grid->selectionModel()->select(grid->Model().IndexOf(RowOf(*Window, y)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(grid->SelectedRows().size(), 2u);
    Gate.Release();
    DebugCapture capture;
    Trigger("ActRefreshNode");
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(capture.CountLinesWith({"ScanSubDir: "}), 1);
    EXPECT_EQ(NodeAt(*Window, tree.Path("a/x"))->FileCount(), 3);
    EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 3);
}

// The held rescan of y is stopped before x (holding y) is cleared; its
// termination event then must not reach the freed nodes (the sanitizers
// would report it).
TEST_F(ScanControlThreads, RefreshNodeOnAFolderStopsTheRescanOfItsSubfolderFirst)
{
    TTempTree tree;
    tree.File("a/x/y/gate/f.bin", 10);
    tree.File("a/x/y/g.bin", 10);
    tree.File("a/x/h.bin", 10);
    tree.File("a/k.bin", 10);
    ScanAndWait(tree.Path("a"));
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/x/y"))), nullptr);
    Trigger("ActRefreshNode");
    ASSERT_TRUE(WaitAtGate());

    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/x"))), nullptr);
    Trigger("ActRefreshNode");
    // y's scan was stopped; x's own rescan reaches the gate in y again.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Gate.Reached() == 2 && Gate.Waiting() == 1; }));
    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));

    TFileSystemNode* x = NodeAt(*Window, tree.Path("a/x"));
    ASSERT_NE(x, nullptr);
    EXPECT_FALSE(static_cast<TDirNode*>(x)->ScanCanceled());
    EXPECT_EQ(x->FileCount(), 3);
    EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 4);
    EXPECT_EQ(Window->ScanControl().RootNode()->Size(), 40);
}

TEST_F(ScanControlThreads, TheScanTimeIsShownWhenTheLastThreadEnds)
{
    // Each scan's own time, as its thread leaves it.
    std::mutex timesLock;
    std::map<std::string, double> times;
    Window->ScanControl().SetScanFunction(
        [gate = Gate.Function(), &timesLock, &times](TDirScanner& Scanner, const std::string& Path,
                                                     const TDirScanOptions& Options) {
            gate(Scanner, Path, Options);
            std::lock_guard lock(timesLock);
            times[Path] = Scanner.ScanSeconds();
        });
    auto timeOf = [&](const std::string& Path) {
        std::lock_guard lock(timesLock);
        return times.count(Path) ? times[Path] : -1.0;
    };
    TTempTree tree;
    tree.File("a/x/gate/f.bin", 10);
    tree.File("a/z/g.bin", 10);
    ScanAndWait(tree.Path("a"));
    ASSERT_TRUE(Window->StatusPanelText(1).endsWith(QStringLiteral(" sec.")));
    TRootNode* root = Window->ScanControl().RootNode();
    ASSERT_EQ(root->Size(), 20);

    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/x"))), nullptr);
    Trigger("ActRefreshNode");
    ASSERT_TRUE(WaitAtGate());
    QElapsedTimer held;
    held.start();
    tree.File("a/z/new.bin", 5);
    auto* z = dynamic_cast<TDirNode*>(NodeAt(*Window, tree.Path("a/z")));
    ASSERT_NE(SelectNode(*Window, z), nullptr);
    Trigger("ActRefreshNode");
    // z's rescan ends while x's is held; its termination event recalculates
    // the root, and the scan is not over yet.
    ASSERT_TRUE(ProcessEventsUntil([&] { return root->Size() != 20; }));
    EXPECT_EQ(z->FileCount(), 2);
    EXPECT_TRUE(Window->ScanControl().TimerStatusBar().isActive());
    EXPECT_TRUE(Window->ScanControl().TimerTreeRefresh().isActive());

    // x is held until its time surely differs from z's in the text, then
    // ends last: its time is the one shown.
    const double zTime = timeOf(z->GetFullPathName());
    ASSERT_GE(zTime, 0.0);
    ASSERT_TRUE(SleepUntil([&] { return held.elapsed() > 1000 * zTime + 20; }));
    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_FALSE(Window->ScanControl().TimerTreeRefresh().isActive());
    EXPECT_EQ(Window->StatusPanelText(0), QString());
    const double xTime = timeOf(tree.Path("a/x"));
    ASSERT_GT(xTime, zTime + 0.02);
    EXPECT_EQ(Window->StatusPanelText(1), QLocale().toString(xTime, 'f', 2) + QStringLiteral(" sec."));
}

TEST_F(ScanControlThreads, FixedDrivesAreScannedOneThreadPerDrive)
{
    TTempTree drive1, drive2;
    drive1.File("sub/f.bin", 10);
    drive1.File("g.bin", 10);
    drive2.File("h.bin", 5);
    static std::vector<std::string> drives;
    drives = {drive1.Path(), drive2.Path()};
    Window->ScanControl().SetMakeFixedDrivesNode([] { return new TFixedDrivesNode(drives); });
    DebugCapture capture;

    // Queued behind a running folder scan, then started once.
    TTempTree other;
    other.File("gate/x.bin", 1);
    Window->ScanControl().ShowPath(other.Path(), false);
    ASSERT_TRUE(WaitAtGate());
    Window->ScanControl().ScanFixedDrives();
    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(EndedMainScans(capture), 1);
    TRootNode* root = Window->ScanControl().RootNode();
    ASSERT_EQ(root->FileType(), fstComputer);
    EXPECT_FALSE(root->Scanning());
    EXPECT_EQ(root->FileCount(), 3);
    EXPECT_EQ(root->Size(), 25);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Quorvex - ") + LocalDrivesCaption());
    EXPECT_TRUE(Window->StatusPanelText(1).endsWith(QStringLiteral(" sec.")));

    // Every drive's folders are inside the fixed-drives root.
    Window->ScanControl().ShowPath(drive1.Path("sub"), false);
    EXPECT_TRUE(Window->ScanControl().ScanThreads()->IsEmpty());
    EXPECT_EQ(Window->ScanControl().RootNode(), root);
    EXPECT_EQ(Window->TreeContent().PaintNode()->GetFullPathName(), drive1.Path("sub"));

    // F5 scans the drives again.
    Trigger("ActRefresh");
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->ScanControl().RootNode()->FileType(), fstComputer);
    EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 3);
    EXPECT_EQ(EndedMainScans(capture), 1);
}

TEST_F(ScanControlThreads, AFixedDrivesScanWithoutDrivesEndsByItself)
{
    Window->ScanControl().SetMakeFixedDrivesNode(
        [] { return new TFixedDrivesNode(std::vector<std::string>{}); });
    Window->ScanControl().ScanFixedDrives();
    // No thread will end it: it is over when the call returns.
    EXPECT_TRUE(Window->ScanControl().ScanThreads()->IsEmpty());
    EXPECT_FALSE(Window->ScanControl().TimerStatusBar().isActive());
    EXPECT_FALSE(Window->ScanControl().TimerTreeRefresh().isActive());
    ASSERT_NE(Window->ScanControl().RootNode(), nullptr);
    EXPECT_EQ(Window->ScanControl().RootNode()->FileType(), fstComputer);
    EXPECT_FALSE(Window->ScanControl().RootNode()->Scanning());
    EXPECT_EQ(Window->StatusPanelText(1), QStringLiteral("0.00 sec."));
}

TEST_F(ScanControlThreads, TheStatusBarNamesTheFolderBeingScanned)
{
    TTempTree tree;
    tree.File("a/sub/gate/f.bin", 1);
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(WaitAtGate());
    // The status bar's timer writes the scan thread's folder: the one it is
    // held at, just entered.
    const QString expected = QString::fromStdString(tree.Path("a/sub/gate"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return Window->StatusPanelText(0) == expected; }))
        << Window->StatusPanelText(0).toStdString();
    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->StatusPanelText(0), QString());
}

TEST_F(ScanControlThreads, ARescanIsRefusedWhileAllNineThreadsAreBusy)
{
    std::vector<std::unique_ptr<TTempTree>> drives;
    static std::vector<std::string> paths;
    paths.clear();
    for (int i = 0; i < 9; ++i) {
        drives.push_back(std::make_unique<TTempTree>());
        drives.back()->File("gate/x.bin", 1);
        paths.push_back(drives.back()->Path());
    }
    Window->ScanControl().SetMakeFixedDrivesNode([] { return new TFixedDrivesNode(paths); });
    Window->ScanControl().ScanFixedDrives();
    ASSERT_TRUE(WaitAtGate(9));
    ASSERT_TRUE(Window->ScanControl().ScanThreads()->IsFull());

    // A folder with an earlier result: neither cleared nor scanned.
    TTempTree other;
    other.File("f.bin", 5);
    TRootPtr folder = MakeRoot(other.Path());
    folder->AddChildDir()->SetName("earlier");
    Window->ScanControl().ScanSubDirNode(folder.get());
    EXPECT_FALSE(folder->Scanning());
    EXPECT_NE(folder->FindChildNode("earlier"), nullptr);

    Gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Gate.Reached(), 9);
    EXPECT_EQ(folder->FindChildNode("f.bin"), nullptr);
    EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 9);
}
