// The main window's scan control with a scan stuck in a file system that does
// not answer: Stop, F5, Ctrl+F5 and closing never wait for it. The stuck scan
// is left behind, its folder stays in the tree as a marked folder without
// content, and the thread frees its own subtree when it returns.
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportStuckScan.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

const bool HomeReady = UseTemporaryHome();

class ScanControlLeaveBehind : public testing::Test
{
protected:
    void SetUp() override
    {
        Window = MakeMainWindow(false);
        TSettings::GetInstance()->SetGroupSmallFiles(false);
    }
    void TearDown() override
    {
        Window.reset();
        TSettings::GetInstance()->SetGroupSmallFiles(true);
        Stuck.Open();
        EXPECT_TRUE(WaitForLeftBehindThreads());
        EXPECT_FALSE(Stuck.GaveUp()) << "something waited for the stuck scan";
    }

    // A finished scan of Path, the file system answering.
    void ScanAndWaitOpen(const std::string& Path)
    {
        Window->ScanControl().ShowPath(Path, false);
        ASSERT_TRUE(WaitForScansEnded(*Window));
    }
    void UseStuckScans() { Window->ScanControl().SetScanFunction(Stuck.Function()); }
    bool WaitStuck(int Count = 1)
    {
        return ProcessEventsUntil([&] { return Stuck.Waiting() == Count; });
    }
    TDirNode* Folder(const std::string& Path) { return dynamic_cast<TDirNode*>(NodeAt(*Window, Path)); }

    // Only the first scan that comes to "dead" is stuck.
    TStuckScan Stuck{"dead", true};
    std::unique_ptr<TFormMain> Window;
};

TEST_F(ScanControlLeaveBehind, StopLeavesAStuckScanBehindAndMarksItsFolder)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    tree.Folder("a/dead");
    UseStuckScans();
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(WaitStuck());
    TRootNode* scanned = Window->ScanControl().RootNode();

    Window->ScanControl().StopAll();
    EXPECT_TRUE(Window->ScanControl().IsScanRunning()); // not yet given up
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 1);
    // The window shows the folder as stopped, with the error, in a new root.
    TRootNode* root = Window->ScanControl().RootNode();
    EXPECT_NE(root, scanned);
    ExpectMarkedFolder(root, tree.Path("a"));
    EXPECT_EQ(Window->TreeContent().PaintNode(), root);
    ASSERT_NE(Window->VirtualFileTree()->Model().RootRow(), nullptr);
    EXPECT_EQ(Window->VirtualFileTree()->Model().RootRow()->Node, root);

    // F5 scans the folder anew; this time the file system answers.
    Window->ScanControl().Refresh();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->ScanControl().RootNode()->Size(), 10);
    EXPECT_EQ(Window->ScanControl().RootNode()->ErrorCode(), 0);
}

TEST_F(ScanControlLeaveBehind, F5AndANewFolderStartOnceTheStuckScanIsLeftBehind)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    tree.File("a/x/g.bin", 5);
    tree.Folder("a/dead");
    tree.File("b/h.bin", 7);
    UseStuckScans();
    DebugCapture capture;
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(WaitStuck());
    Window->ScanControl().Refresh(); // queued; the stuck scan is asked to stop
    EXPECT_EQ(Window->ScanControl().WaitingScan(), TScanControl::wsFolder);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(EndedMainScans(capture), 2);
    EXPECT_EQ(Window->ScanControl().RootNode()->Size(), 15);
    EXPECT_EQ(Window->ScanControl().RootNode()->ErrorCode(), 0);
    EXPECT_FALSE(Window->ScanControl().RootNode()->ScanCanceled());

    // The same with another folder while a scan is stuck again.
    TStuckScan again("dead");
    Window->ScanControl().SetScanFunction(again.Function());
    Window->ScanControl().ShowPath(tree.Path("a"), true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return again.Waiting() == 1; }));
    Window->ScanControl().ShowPath(tree.Path("b"), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->ScanControl().RootNode()->GetFullPathName(), tree.Path("b"));
    EXPECT_EQ(Window->ScanControl().RootNode()->Size(), 7);
    again.Open();
    Stuck.Open();
    EXPECT_TRUE(WaitForLeftBehindThreads());
    EXPECT_FALSE(again.GaveUp());
}

TEST_F(ScanControlLeaveBehind, AStuckFolderRescanIsReplacedByAMarkedFolderAndItsParentRecalculated)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    tree.File("a/x/g.bin", 5);
    tree.File("a/x/h.bin", 6);
    ScanAndWaitOpen(tree.Path("a"));
    TRootNode* root = Window->ScanControl().RootNode();
    ASSERT_EQ(root->Size(), 21);
    tree.Folder("a/x/dead");
    UseStuckScans();
    TDirNode* x = Folder(tree.Path("a/x"));
    ASSERT_NE(SelectNode(*Window, x), nullptr);
    Window->ScanControl().RescanFolders({x});
    ASSERT_TRUE(WaitStuck());

    Window->ScanControl().StopAll();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->ScanControl().RootNode(), root); // the tree stays
    TDirNode* marked = Folder(tree.Path("a/x"));
    EXPECT_NE(marked, x);
    ExpectMarkedFolder(marked, tree.Path("a/x"));
    EXPECT_EQ(root->Size(), 10); // what x held left with it
    EXPECT_EQ(root->FileCount(), 1);
    EXPECT_FALSE(Window->ScanControl().WillReach(marked));

    // The marked folder can be rescanned; now it answers.
    Window->ScanControl().RescanFolders({marked});
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(root->Size(), 21);
    EXPECT_EQ(Folder(tree.Path("a/x"))->ErrorCode(), 0);
}

TEST_F(ScanControlLeaveBehind, RescanningTheParentOfAStuckRescanDoesNotWaitForIt)
{
    TTempTree tree;
    tree.File("a/x/y/g.bin", 5);
    tree.File("a/x/h.bin", 6);
    ScanAndWaitOpen(tree.Path("a"));
    tree.Folder("a/x/y/dead");
    UseStuckScans();
    TDirNode* y = Folder(tree.Path("a/x/y"));
    Window->ScanControl().RescanFolders({y});
    ASSERT_TRUE(WaitStuck());

    Window->ScanControl().RescanFolders({Folder(tree.Path("a/x"))});
    EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 1);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->ScanControl().RootNode()->Size(), 11);
    EXPECT_EQ(Folder(tree.Path("a/x/y"))->ErrorCode(), 0);
}

TEST_F(ScanControlLeaveBehind, ClosingTheWindowDoesNotWaitForAStuckScan)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    tree.Folder("a/dead");
    UseStuckScans();
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(WaitStuck());
    Window.reset();
    EXPECT_FALSE(Stuck.GaveUp());
    EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 1);
}

} // namespace
