// The scan control and the grid content without a window: what the scan
// control reports through its signals and what it tells the grid.
#include "tests/support/SupportScanWindow.h"

#include "app/ScanControl.h"
#include "app/TreeGridContent.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

const bool HomeReady = UseTemporaryHome();

class ScanControlRoom : public testing::Test
{
protected:
    void SetUp() override { TSettings::GetInstance()->SetGroupSmallFiles(false); }

    bool WaitForEnd()
    {
        return ProcessEventsUntil([&] {
            return Scan.ScanThreads()->IsEmpty() && !Scan.TimerStatusBar().isActive() &&
                   Scan.WaitingScan() == TScanControl::wsNone;
        });
    }

    QWidget Host;
    TTreeGridContent Content{&Host};
    TScanControl Scan{Content};
};

} // namespace

// A new scan: the old tree's caption goes, the scan starts, reports its folder
// while it runs and ends once with its time; the grid shows the new root.
TEST_F(ScanControlRoom, ANewScanIsReportedFromStartToEnd)
{
    TTempTree tree;
    tree.File("a/b/f.bin", 10);
    TScanGate gate("b");
    Scan.SetScanFunction(gate.Function());
    QSignalSpy replaced(&Scan, &TScanControl::TreeReplaced);
    QSignalSpy started(&Scan, &TScanControl::ScanStarted);
    QSignalSpy folder(&Scan, &TScanControl::CurrentFolderChanged);
    QSignalSpy ended(&Scan, &TScanControl::ScanEnded);
    QSignalSpy threadEnded(&Scan, &TScanControl::ScanThreadEnded);

    QElapsedTimer total;
    total.start();
    Scan.ShowPath(tree.Path("a"), false);
    ASSERT_EQ(replaced.count(), 1);
    EXPECT_TRUE(replaced.at(0).at(0).toString().endsWith(QStringLiteral("/a")));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(Content.PaintNode(), Scan.RootNode());
    ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
    // The status timer names the folder the scan is in.
    ASSERT_TRUE(ProcessEventsUntil([&] { return folder.count() > 0; }));
    EXPECT_TRUE(folder.last().at(0).toString().contains(QStringLiteral("/a")));
    EXPECT_EQ(ended.count(), 0);

    // The scan is held at the gate for a while: its time covers that hold
    // and nothing from before the scan started or after it ended.
    QElapsedTimer held;
    held.start();
    QTest::qWait(300);
    const double heldSeconds = double(held.elapsed()) / 1000;
    gate.Release();
    ASSERT_TRUE(WaitForEnd());
    const double totalSeconds = double(total.elapsed()) / 1000;
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(threadEnded.count(), 1);
    const double seconds = ended.at(0).at(0).toDouble();
    EXPECT_GE(seconds, heldSeconds - 0.002);
    EXPECT_LE(seconds, totalSeconds + 0.002);
    ASSERT_NE(Scan.RootNode(), nullptr);
    EXPECT_EQ(Scan.RootNode()->GetSize(), 10);
}

// A folder of a finished tree is shown from it: no scan, no new tree.
TEST_F(ScanControlRoom, AFolderOfAFinishedTreeIsShownWithoutAScan)
{
    TTempTree tree;
    tree.File("a/b/f.bin", 10);
    Scan.ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(WaitForEnd());
    TRootNode* root = Scan.RootNode();
    QSignalSpy shown(&Scan, &TScanControl::FolderShown);
    QSignalSpy started(&Scan, &TScanControl::ScanStarted);
    QSignalSpy wanted(&Scan, &TScanControl::TreeGridWanted);

    Scan.ShowPath(tree.Path("a/b"), false);
    EXPECT_EQ(wanted.count(), 1);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_TRUE(shown.at(0).at(0).toString().endsWith(QStringLiteral("/a/b")));
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(Scan.RootNode(), root);
    ASSERT_NE(Content.PaintNode(), nullptr);
    EXPECT_EQ(Content.PaintNode()->GetFullPathName(), tree.Path("a/b"));
}

// A request during a scan waits, stops the scan and starts once the scan's
// termination event has run, through the deferred start.
TEST_F(ScanControlRoom, ARequestDuringAScanStartsAfterItsEnd)
{
    TTempTree tree;
    tree.File("a/b/f.bin", 10);
    tree.File("c/g.bin", 20);
    TScanGate gate("b");
    Scan.SetScanFunction(gate.Function());
    Scan.ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
    QSignalSpy replaced(&Scan, &TScanControl::TreeReplaced);

    Scan.ScanDir(tree.Path("c"));
    EXPECT_EQ(Scan.WaitingScan(), TScanControl::wsFolder);
    EXPECT_EQ(replaced.count(), 0) << "the old tree stays until its scan has ended";
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(replaced.count(), 1);
    ASSERT_NE(Scan.RootNode(), nullptr);
    EXPECT_EQ(Scan.RootNode()->Name(), tree.Path("c"));
    EXPECT_EQ(Scan.RootNode()->GetSize(), 20);
}
