#include "shell/ShellFileIconThread.h"
#include "shell/ShellFileIcons.h"
#include "shell/ShellUtils.h"
#include "tests/support/SupportGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A lookup that records the paths it is asked for, can hold the first one at
// a gate, and answers from a fixed index (or -1).
class TRecordingLookup
{
public:
    explicit TRecordingLookup(int AAnswer = 11, bool AHoldFirst = false)
        : FAnswer(AAnswer), FHoldFirst(AHoldFirst)
    {
    }
    TShellFileIconThread::TLookupProc Proc()
    {
        return [this](const std::string& APath) {
            bool hold = false;
            {
                std::lock_guard guard(FLock);
                FPaths.push_back(APath);
                hold = FHoldFirst && FPaths.size() == 1;
            }
            if (hold) {
                Reached.Open();
                Release.Wait();
            }
            return FAnswer;
        };
    }
    std::vector<std::string> Paths() const
    {
        std::lock_guard guard(FLock);
        return FPaths;
    }
    TTestGate Reached;
    TTestGate Release;

private:
    const int FAnswer;
    const bool FHoldFirst;
    mutable std::mutex FLock;
    std::vector<std::string> FPaths;
};

} // namespace

// The thread is created suspended, starts at the first request and takes the
// newest waiting request first; every answer carries its request's identifier.
TEST(FileIconThreadConcurrency, NewestRequestFirstAndAnswersCarryIdentifiers)
{
    TGuiThreadQueue queue;
    TRecordingLookup lookup(5, true);
    std::vector<std::pair<int, int>> answers;
    TShellFileIconThread thread(
        queue, [&](int AIndex, int AID) { answers.emplace_back(AIndex, AID); }, lookup.Proc());
    EXPECT_FALSE(thread.Started());

    std::vector<int> ids;
    auto push = [&](const char* APath) {
        auto request = std::make_unique<TSHGetFileInfoProperties>();
        request->SetPath(APath);
        ids.push_back(request->UniqueID());
        thread.Push(std::move(request));
    };
    push("first");
    EXPECT_TRUE(thread.Started());
    lookup.Reached.Wait(); // "first" is being looked up; the rest wait together
    push("A");
    push("B");
    push("C");
    lookup.Release.Open();
    ASSERT_TRUE(DrainUntil(queue, [&] { return answers.size() == 4; }));
    EXPECT_EQ(lookup.Paths(), (std::vector<std::string>{"first", "C", "B", "A"}));
    const std::vector<std::pair<int, int>> expected = {{5, ids[0]}, {5, ids[3]}, {5, ids[2]}, {5, ids[1]}};
    EXPECT_EQ(answers, expected);
}

// Destroying the thread with requests waiting drops them, and answers already
// queued for the GUI thread are not delivered afterwards.
TEST(FileIconThreadConcurrency, DestroyedThreadDeliversNothingMore)
{
    TGuiThreadQueue queue;
    TRecordingLookup lookup(5, true);
    int delivered = 0;
    {
        TShellFileIconThread thread(
            queue, [&](int, int) { ++delivered; }, lookup.Proc());
        auto request = std::make_unique<TSHGetFileInfoProperties>();
        request->SetPath("held");
        thread.Push(std::move(request));
        lookup.Reached.Wait();
        for (int i = 0; i < 3; ++i)
            thread.Push(std::make_unique<TSHGetFileInfoProperties>());
        lookup.Release.Open();
    } // joins: the held answer is queued, the three waiting requests dropped
    queue.Drain();
    EXPECT_EQ(delivered, 0);
    EXPECT_LE(lookup.Paths().size(), 4u);
}

// The whole protocol through the view's front: the first ask files one
// request, asking again files nothing, the answer repaints, the next ask gets
// the index and the request is gone.
TEST(FileIconThreadConcurrency, FirstAskFilesOneRequestAndTheAnswerIsClaimedOnce)
{
    TGuiThreadQueue queue;
    TShellFileIcons icons(queue); // the real lookup by name
    int repaints = 0;
    std::string answered;
    icons.SetOnAnswer([&](const std::string& APath, int) {
        answered = APath;
        ++repaints;
    });
    EXPECT_FALSE(icons.Thread().Started());
    EXPECT_EQ(icons.GetFileIconIndex("/no/such/dir/report.txt"), -1);
    EXPECT_EQ(icons.GetFileIconIndex("/no/such/dir/report.txt"), -1);
    EXPECT_EQ(icons.Requests().Count(), 1);
    ASSERT_TRUE(DrainUntil(queue, [&] { return repaints == 1; }));
    EXPECT_EQ(answered, "/no/such/dir/report.txt");
    EXPECT_EQ(icons.GetFileIconIndex("/no/such/dir/report.txt"), GetShellIconIndex("x.txt"));
    EXPECT_EQ(icons.Requests().Count(), 0);
    EXPECT_EQ(icons.GetFileIconIndex("/no/such/dir/report.txt"), -1); // asked anew
    EXPECT_EQ(icons.Requests().Count(), 1);
}

// An answer of -1 (no icon) leaves the request pending: nothing new is filed
// until the request is purged.
TEST(FileIconThreadConcurrency, NoIconKeepsTheRequestPendingUntilPurged)
{
    TGuiThreadQueue queue;
    TRecordingLookup lookup(-1);
    int64_t now = 1000;
    TShellFileIcons icons(
        queue, [&] { return now; }, lookup.Proc());
    int repaints = 0;
    int answer = 0;
    icons.SetOnAnswer([&](const std::string&, int AIndex) {
        answer = AIndex;
        ++repaints;
    });
    EXPECT_EQ(icons.GetFileIconIndex("/f"), -1);
    ASSERT_TRUE(DrainUntil(queue, [&] { return repaints == 1; }));
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(icons.GetFileIconIndex("/f"), -1);
    EXPECT_EQ(icons.Requests().Count(), 1);
    EXPECT_EQ(lookup.Paths().size(), 1u);

    now += TShellFileIcons::MaxRequestAgeMs; // exactly 10 s old: kept
    EXPECT_EQ(icons.RemoveOutdatedItems(), 0);
    now += 1; // older than 10 s: purged
    EXPECT_EQ(icons.RemoveOutdatedItems(), 1);
    EXPECT_EQ(icons.GetFileIconIndex("/f"), -1); // filed again
    ASSERT_TRUE(DrainUntil(queue, [&] { return repaints == 2; }));
    EXPECT_EQ(lookup.Paths(), (std::vector<std::string>{"/f", "/f"}));
}

// A new scan clears the list: answers to requests made before it change
// nothing, and the same path is asked for anew.
TEST(FileIconThreadConcurrency, ClearedRequestsIgnoreTheirAnswers)
{
    TGuiThreadQueue queue;
    TRecordingLookup lookup(8, true);
    TShellFileIcons icons(queue, MonotonicMilliseconds, lookup.Proc());
    int repaints = 0;
    std::vector<std::string> answered;
    icons.SetOnAnswer([&](const std::string& APath, int) {
        answered.push_back(APath);
        ++repaints;
    });
    EXPECT_EQ(icons.GetFileIconIndex("/old"), -1);
    lookup.Reached.Wait();
    icons.Clear();
    lookup.Release.Open();
    ASSERT_TRUE(DrainUntil(queue, [&] { return repaints == 1; }));
    EXPECT_EQ(icons.Requests().Count(), 0);
    EXPECT_EQ(icons.GetFileIconIndex("/old"), -1); // not 8: the answer was dropped
    ASSERT_TRUE(DrainUntil(queue, [&] { return repaints == 2; }));
    EXPECT_EQ(icons.GetFileIconIndex("/old"), 8);
    // The answer to the cleared request names no path: no row is to repaint.
    EXPECT_EQ(answered, (std::vector<std::string>{"", "/old"}));
}
