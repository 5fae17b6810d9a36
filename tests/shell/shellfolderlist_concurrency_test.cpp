#include "shell/ShellFolderList.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace {

// Lookups of a pretend desktop: documents and pictures exist, favourites do
// not; paths under /mnt have icon 40, others none. The path lookup of
// AHeldPath waits at Release after opening Reached.
struct TFakeDesktop
{
    std::string HeldPath;
    TTestGate Reached;
    TTestGate Release;

    TShellFolderLookups Lookups()
    {
        TShellFolderLookups lookups;
        lookups.SpecialFolderPath = [](int ACSIDL) -> std::string {
            switch (ACSIDL) {
            case 5:
                return "/home/u/Documents";
            case 39:
                return "/home/u/Pictures";
            default:
                return "";
            }
        };
        lookups.SpecialFolderIcon = [](int ACSIDL) { return 100 + ACSIDL; };
        lookups.PathIcon = [this](const std::string& APath) {
            if (APath == HeldPath) {
                Reached.Open();
                Release.Wait();
            }
            return APath.rfind("/mnt/", 0) == 0 ? 40 : -1;
        };
        return lookups;
    }
};

std::vector<std::tuple<int, std::string, int>> Contents(const TSimpleShellFolderList& AList)
{
    std::vector<std::tuple<int, std::string, int>> result;
    for (int i = 0; i < AList.Count(); ++i)
        result.emplace_back(AList.GetItem(i).CSIDL(), AList.GetItem(i).Path(), AList.GetItem(i).IconIndex());
    return result;
}

} // namespace

// The folders are looked up on the thread and handed over on the GUI thread:
// paths first (given a trailing "/"), then the special folders; a folder
// without a path or icon stays with its number, empty path and -1.
TEST(ShellFolderListConcurrency, HandOverFillsTheListAndRaisesOnPopulate)
{
    TGuiThreadQueue queue;
    TFakeDesktop desktop;
    TShellFolderList list(queue, desktop.Lookups());
    EXPECT_GE(list.GetClosedFolderIcon().IconIndex, 0);
    EXPECT_GE(list.GetOpenFolderIcon().IconIndex, 0);
    EXPECT_NE(list.GetClosedFolderIcon().IconIndex, list.GetOpenFolderIcon().IconIndex);
    int populated = 0;
    list.OnPopulate = [&](TShellFolderList& ASender) {
        EXPECT_EQ(&ASender, &list);
        ++populated;
    };
    DebugCapture capture;
    list.Initialize({"/mnt/a", "/srv/missing/"}, {5, 6, 39});
    EXPECT_EQ(list.GetSysIconIndex("/mnt/a"), -1); // nothing before the hand-over
    EXPECT_FALSE(list.Populated());
    ASSERT_TRUE(DrainUntil(queue, [&] { return populated == 1; }));
    EXPECT_TRUE(list.Populated());
    const std::vector<std::tuple<int, std::string, int>> expected = {
        {-1, "/mnt/a/", 40}, {-1, "/srv/missing/", -1},      {5, "/home/u/Documents/", 105},
        {6, "", -1},         {39, "/home/u/Pictures/", 139},
    };
    EXPECT_EQ(Contents(list), expected);
    EXPECT_EQ(list.GetSysIconIndex("/mnt/a"), 40);
    EXPECT_EQ(list.GetSysIconIndex("/mnt/a/"), 40);
    EXPECT_EQ(list.GetSysIconIndex("/home/u/Documents"), 105);
    EXPECT_EQ(list.GetSysIconIndex("/MNT/a"), -1); // bytes compare exactly
    EXPECT_EQ(list.GetSysIconIndex(""), -1);
    bool traced = false;
    for (const std::string& line : capture.Lines())
        traced = traced || line.rfind("TShellSpecialFolderThread: ", 0) == 0;
    EXPECT_TRUE(traced);
}

TEST(ShellFolderListConcurrency, EmptyRequestStillPopulates)
{
    TGuiThreadQueue queue;
    TFakeDesktop desktop;
    TShellFolderList list(queue, desktop.Lookups());
    list.Initialize({"/mnt/x"}, {});
    int populated = 0;
    list.OnPopulate = [&](TShellFolderList&) { ++populated; };
    ASSERT_TRUE(DrainUntil(queue, [&] { return populated == 1; }));
    EXPECT_EQ(list.Count(), 1);
    list.Initialize({}, {});
    ASSERT_TRUE(DrainUntil(queue, [&] { return populated == 2; }));
    EXPECT_EQ(list.Count(), 0);
}

// A second Initialize while the first lookup runs: the latest wins, the first
// lookup stops and hands nothing over, in whatever order the threads end.
TEST(ShellFolderListConcurrency, LatestInitializeWins)
{
    TGuiThreadQueue queue;
    TFakeDesktop desktop;
    desktop.HeldPath = "/mnt/first/";
    std::atomic<int> populated{0};
    std::vector<std::tuple<int, std::string, int>> seen;
    {
        TShellFolderList list(queue, desktop.Lookups());
        list.OnPopulate = [&](TShellFolderList& ASender) {
            ++populated;
            seen = Contents(ASender);
        };
        list.Initialize({"/mnt/first", "/mnt/first-2"}, {});
        desktop.Reached.Wait();
        list.Initialize({"/mnt/second"}, {});
        ASSERT_TRUE(DrainUntil(queue, [&] { return populated == 1; }));
        desktop.Release.Open();
    } // the destructor waits for both threads
    queue.Drain();
    EXPECT_EQ(populated, 1);
    const std::vector<std::tuple<int, std::string, int>> expected = {{-1, "/mnt/second/", 40}};
    EXPECT_EQ(seen, expected);
}

// An earlier lookup's result already waiting in the queue when Initialize is
// called again is dropped: only the latest request fills the list.
TEST(ShellFolderListConcurrency, EarlierResultWaitingInTheQueueIsDropped)
{
    TGuiThreadQueue queue;
    TFakeDesktop desktop;
    TShellFolderList list(queue, desktop.Lookups());
    int populated = 0;
    list.OnPopulate = [&](TShellFolderList&) { ++populated; };
    list.Initialize({"/mnt/first"}, {});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (queue.PendingCount() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(queue.PendingCount(), 1u);
    list.Initialize({"/mnt/second"}, {5});
    ASSERT_TRUE(DrainUntil(queue, [&] { return populated >= 1 && queue.PendingCount() == 0; }));
    EXPECT_EQ(populated, 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetSysIconIndex("/mnt/second"), 40);
    EXPECT_EQ(list.GetSysIconIndex("/mnt/first"), -1);
}

// A list destroyed while its lookup runs, or after the lookup posted its
// result, receives nothing (a freed list would be written to otherwise).
TEST(ShellFolderListConcurrency, DestroyedListReceivesNothing)
{
    TGuiThreadQueue queue;
    std::atomic<int> populated{0};
    {
        TFakeDesktop desktop;
        desktop.HeldPath = "/mnt/held/";
        TShellFolderList list(queue, desktop.Lookups());
        list.OnPopulate = [&](TShellFolderList&) { ++populated; };
        list.OnDestroy = [&](TShellFolderList&) { desktop.Release.Open(); };
        list.Initialize({"/mnt/held", "/mnt/after"}, {5});
        desktop.Reached.Wait();
    } // the gate opens as the destructor starts: the lookup may still finish and post
    queue.Drain();
    EXPECT_EQ(populated, 0);
    {
        TFakeDesktop desktop;
        TShellFolderList list(queue, desktop.Lookups());
        list.OnPopulate = [&](TShellFolderList&) { ++populated; };
        list.Initialize({"/mnt/done"}, {});
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (queue.PendingCount() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_EQ(queue.PendingCount(), 1u); // the result waits in the queue
    }
    queue.Drain();
    EXPECT_EQ(populated, 0);
}

TEST(ShellFolderList, SimpleListAssignCopiesInOrderAndChecksIndexes)
{
    TSimpleShellFolderList source;
    source.Add(std::make_unique<TShellFolder>(-1, "/a/"));
    auto special = std::make_unique<TShellFolder>(5, "/d/");
    special->SetIconIndex(3);
    EXPECT_EQ(source.Add(std::move(special)), 1);
    TSimpleShellFolderList copy;
    copy.Add(std::make_unique<TShellFolder>(7, "/old/"));
    copy.Assign(source);
    EXPECT_EQ(Contents(copy), Contents(source));
    EXPECT_NE(&copy.GetItem(0), &source.GetItem(0));
    EXPECT_THROW(copy.GetItem(2), std::out_of_range);
    EXPECT_THROW(copy.GetItem(-1), std::out_of_range);
}
