/*
 * Tests of the scan thread pool, TDirScanThreadList, covering its nine-thread capacity, its
 * termination events, the options and priority a thread starts with, StopAll and StopAllChildren,
 * current-folder reporting, failing scans and destruction. Each test adds threads for root nodes,
 * sets an OnTerminate callback, starts them, then waits. ProcessEventsUntil pumps the event loop
 * so queued termination events run. SleepUntil waits without pumping, so work queued for the main
 * thread stays pending. The fixture installs a message box handler that records each box under a
 * mutex instead of showing it, and TearDown puts the previous handler back.
 */
#include "app/QxDialogs.h"
#include "app/ScanThread.h"
#include "core/GnuGettext.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportScanThreads.h"
#include "tests/support/SupportStuckScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Shared fixture. Settings live in a temporary store, and every box a test causes is kept in
// FBoxes for Boxes() to read.
class ScanThreadPool : public testing::Test
{
protected:
    void SetUp() override
    {
        UseTemporarySettings();
        // The old handler is kept so TearDown can restore it. Without that, later tests would
        // still write into this fixture's vector after it is gone.
        FPreviousHandler =
            SetMessageBoxHandler([this](TMessageBoxKind Kind, const QString&, const QString& Msg) {
                // The same lock guards Boxes(), so a reader never sees the vector in the middle of
                // a push_back.
                std::lock_guard lock(FBoxLock);
                FBoxes.push_back({Kind, Msg});
                return false;
            });
    }
    void TearDown() override { SetMessageBoxHandler(std::move(FPreviousHandler)); }

    struct TBox
    {
        TMessageBoxKind Kind;
        QString Msg;
    };
    // Returns a copy taken under the lock, so callers can inspect it after the lock is released.
    std::vector<TBox> Boxes()
    {
        std::lock_guard lock(FBoxLock);
        return FBoxes;
    }

    // Set when the fixture is built on the thread that runs the test body. Termination callbacks
    // compare their own thread id against it.
    const std::thread::id FMainThread = std::this_thread::get_id();

private:
    TMessageBoxHandler FPreviousHandler;
    std::mutex FBoxLock;
    std::vector<TBox> FBoxes;
};

// Ten roots go into a pool of nine. Nine Adds get a thread, the tenth gets nullptr, and each of
// the nine scans exactly its own folder.
TEST_F(ScanThreadPool, TenAddsOnAPoolOfNineGiveNineThreadsThatScanAndEnd)
{
    TTempTree tree;
    std::vector<TRootPtr> roots;
    for (int i = 0; i < 10; ++i) {
        tree.File("f" + std::to_string(i) + "/data", 100 + i);
        roots.push_back(MakeRoot(tree.Path("f" + std::to_string(i))));
    }
    TDirScanThreadList pool(9);
    EXPECT_EQ(pool.MaxThreads(), 9);
    int ended = 0;
    std::vector<TDirScanThread*> threads;
    for (const TRootPtr& root : roots) {
        // IsFull must be false while fewer than nine threads were added. On loop pass 9 the vector
        // already holds nine, so IsFull must be true.
        EXPECT_EQ(pool.IsFull(), threads.size() == 9);
        threads.push_back(pool.Add(root.get()));
    }
    for (int i = 0; i < 9; ++i)
        ASSERT_NE(threads[i], nullptr) << i;
    EXPECT_EQ(threads[9], nullptr);
    EXPECT_TRUE(pool.IsFull());
    EXPECT_FALSE(pool.IsEmpty());

    for (int i = 0; i < 9; ++i) {
        // No atomic is needed for ended: the callback runs from the event loop on the main thread,
        // as the next test checks.
        threads[i]->SetOnTerminate([&](TDirScanThread*) { ++ended; });
        threads[i]->Start();
    }
    // Every started thread must deliver its event, and the pool must be empty once all nine have
    // run.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended == 9; }));
    EXPECT_TRUE(pool.IsEmpty());
    for (int i = 0; i < 9; ++i) {
        // Root i holds one file of 100 + i bytes, so root 3 must report 103.
        EXPECT_EQ(roots[i]->Size(), 100 + i) << i;
        EXPECT_EQ(roots[i]->FileCount(), 1) << i;
    }
    EXPECT_FALSE(roots[9]->HasChildren()); // nothing was made for the tenth
}

// A single thread scans a tree of three files, one of them in a nested folder. Its one event must
// run on the main thread, with the pool already empty and the scanner finished.
TEST_F(ScanThreadPool, IsEmptyIsAlreadyTrueInsideTheOnlyThreadsTerminationEvent)
{
    TTempTree tree;
    tree.File("a/one", 10);
    tree.File("a/b/two", 20);
    tree.File("three", 30);
    TRootPtr root = MakeRoot(tree.Path());
    TDirScanThreadList pool(9);
    TDirScanThread* thread = pool.Add(root.get());
    ASSERT_NE(thread, nullptr);

    int events = 0;
    bool emptyInEvent = false, onMainThread = false, scanOver = false;
    TDirScanThread* sender = nullptr;
    int64_t sizeInEvent = -1;
    thread->SetOnTerminate([&](TDirScanThread* Sender) {
        ++events;
        sender = Sender;
        emptyInEvent = pool.IsEmpty();
        onMainThread = std::this_thread::get_id() == FMainThread;
        // A positive ScanSeconds shows the scanner recorded its time before the event ran.
        scanOver = !Sender->DirScanner()->Scanning() && Sender->DirScanner()->ScanSeconds() > 0;
        sizeInEvent = root->Size();
    });
    thread->Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return events > 0; }));
    EXPECT_EQ(events, 1);
    EXPECT_EQ(sender, thread);
    EXPECT_TRUE(emptyInEvent);
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(scanOver);
    // 10 + 20 + 30 = 60: both levels of nesting and the top-level file are counted.
    EXPECT_EQ(sizeInEvent, 60);
    EXPECT_EQ(root->FileCount(), 3);
}

// The scan function is replaced by a recorder, so no disk is read. Each case sets the shared
// settings and checks what options and path the thread hands to the scan.
TEST_F(ScanThreadPool, AThreadReadsTheScanOptionsAtItsStartAndRunsBelowNormalPriority)
{
    struct TCase
    {
        bool GroupSmallFiles;
        int64_t GroupFileSize;
        uint16_t MaxMruItems;
        int64_t ExpectedGroupFileSize;
    };
    // In the second case grouping is off, so the group size must reach the scan as 0 even though
    // 1234 is set.
    const std::vector<TCase> cases = {{true, 1234, 17, 1234}, {false, 1234, 30, 0}};
    TSettings* settings = TSettings::GetInstance();
    const bool oldGroup = settings->GroupSmallFiles();
    const int64_t oldSize = settings->GroupFileSize();
    const uint16_t oldMru = settings->MaxMruItems();
    const int mainNice = getpriority(PRIO_PROCESS, 0);
    for (const TCase& tc : cases) {
        settings->SetGroupSmallFiles(tc.GroupSmallFiles);
        settings->SetGroupFileSize(tc.GroupFileSize);
        settings->SetMaxMruItems(tc.MaxMruItems);
        TDirScanOptions seen;
        std::string seenPath;
        int nice = -100;
        TRootPtr root = MakeRoot("/some/folder");
        TDirScanThreadList pool(9,
                                [&](TDirScanner&, const std::string& Path, const TDirScanOptions& Options) {
                                    seen = Options;
                                    seenPath = Path;
                                    // getpriority may legitimately return -1, so errno is cleared
                                    // before the call.
                                    errno = 0;
                                    // gettid names the scanning thread itself, so this reads that
                                    // thread's own nice value, not the process's.
                                    nice = getpriority(PRIO_PROCESS, gettid());
                                });
        TDirScanThread* thread = pool.Add(root.get());
        bool ended = false;
        thread->SetOnTerminate([&](TDirScanThread*) { ended = true; });
        thread->Start();
        ASSERT_TRUE(ProcessEventsUntil([&] { return ended; }));
        EXPECT_EQ(seen.GroupFileSize, tc.ExpectedGroupFileSize);
        EXPECT_EQ(seen.MaxNumberOfTopItems, tc.MaxMruItems);
        EXPECT_EQ(seenPath, "/some/folder");
        // The thread runs five nice steps below the main thread, capped at 19. Main nice 0 gives
        // 5; main nice 17 gives 19.
        EXPECT_EQ(nice, std::min(mainNice + 5, 19));
    }
    // The settings object is a shared singleton, so the old values are put back for later tests.
    settings->SetGroupSmallFiles(oldGroup);
    settings->SetGroupFileSize(oldSize);
    settings->SetMaxMruItems(oldMru);
}

TEST_F(ScanThreadPool, StopAllReturnsAtOnceOnAnEmptyPoolAndOnThreadsPastTheirScan)
{
    // An empty pool has nothing to wait for.
    TDirScanThreadList empty(9);
    empty.StopAll();
    EXPECT_TRUE(empty.IsEmpty());

    // Both threads fail and then wait for their error box, which only the
    // main thread can show: StopAll must not wait for them.
    TTempTree tree;
    TRootPtr first = MakeRoot(tree.Path()), second = MakeRoot(tree.Path());
    std::atomic<int> failed{0};
    // Both scans throw. failed is atomic because it is raised on the scan threads.
    TDirScanThreadList pool(9, [&](TDirScanner&, const std::string&, const TDirScanOptions&) {
        ++failed;
        throw Exception(QStringLiteral("Disk on fire"));
    });
    int ended = 0;
    for (TRootDirNode* root : {first.get(), second.get()}) {
        TDirScanThread* thread = pool.Add(root);
        thread->SetOnTerminate([&](TDirScanThread*) { ++ended; });
        thread->Start();
    }
    // SleepUntil pumps no events, so the box and termination work queued for the main thread is
    // still pending when StopAll runs.
    ASSERT_TRUE(SleepUntil([&] { return failed == 2; }));
    pool.StopAll();
    EXPECT_FALSE(pool.IsEmpty()); // their boxes are still to be shown
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended == 2; }));
    EXPECT_TRUE(pool.IsEmpty());
    // One box for each failed thread.
    EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(ScanThreadPool, StopAllChildrenStopsAndMarksOnlyScansBelowTheFolder)
{
    // root/a/b: scans of a and b run until stopped. Named by letter, as each
    // case has a tree of its own: a scan that a slow machine does not end
    // within the grace is left behind, and its node leaves the tree.
    struct TCase
    {
        std::string Scans;
        char Folder;
        int Stopped;
        std::vector<bool> StoppedScans;
    };
    // Stopped is the count StopAllChildren returns. StoppedScans tells, per scan in order, whether
    // that thread's root is marked released. For {"ab", 'a', 1, {false, true}}, the scan of a
    // itself keeps running, and only the scan of b, below a, is stopped and counted.
    const std::vector<TCase> cases = {
        {"a", 'a', 0, {false}},         // the folder's own rescan
        {"ab", 'a', 1, {false, true}},  // a rescan of its subfolder
        {"b", 'r', 1, {true}},          // below, but not directly
        {"b", 'b', 0, {false}},         // again the folder itself
        {"ab", 'b', 0, {false, false}}, // an ancestor's scan is not below
        {"ab", 'r', 2, {true, true}},   // everything below the root
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const TCase& tc = cases[c];
        // The scan function never reads the path, so the root need not exist on disk.
        TRootPtr root = MakeRoot("/nonexistent-root");
        TDirNode* a = root->AddChildDir();
        a->SetName("a");
        TDirNode* b = a->AddChildDir();
        b->SetName("b");
        // Any letter other than a or b, such as 'r', stands for the root.
        const auto node = [&](char ALetter) -> TDirNode* {
            return ALetter == 'a' ? a : ALetter == 'b' ? b : root.get();
        };
        std::vector<TDirNode*> scans;
        for (const char letter : tc.Scans)
            scans.push_back(node(letter));

        std::mutex lock;
        std::map<TDirNode*, bool> running;
        // running is keyed by the scanner's root. It turns true on entry and false once
        // HoldUntilStopped returns, which shows whether that scan was really stopped.
        TDirScanThreadList pool(9, [&](TDirScanner& Scanner, const std::string&, const TDirScanOptions&) {
            {
                std::lock_guard guard(lock);
                running[Scanner.RootNode()] = true;
            }
            HoldUntilStopped(Scanner);
            std::lock_guard guard(lock);
            running[Scanner.RootNode()] = false;
        });
        std::vector<TDirScanThread*> threads;
        int ended = 0;
        for (TDirNode* scanned : scans) {
            threads.push_back(pool.Add(scanned));
            threads.back()->SetOnTerminate([&](TDirScanThread*) { ++ended; });
            threads.back()->Start();
        }
        const auto isRunning = [&](TDirNode* AScanned) {
            std::lock_guard guard(lock);
            return running[AScanned];
        };
        // Every scan must have entered before the stop, or a late start would be missed.
        ASSERT_TRUE(SleepUntil([&] {
            std::lock_guard guard(lock);
            return running.size() == scans.size();
        }));
        EXPECT_EQ(pool.StopAllChildren(node(tc.Folder)), tc.Stopped) << "case " << c;
        for (size_t i = 0; i < threads.size(); ++i) {
            EXPECT_EQ(threads[i]->RootNodeReleased(), tc.StoppedScans[i]) << "case " << c << " scan " << i;
            if (tc.StoppedScans[i])
                EXPECT_TRUE(SleepUntil([&] { return !isRunning(scans[i]); }))
                    << "case " << c << " scan " << i;
            else
                EXPECT_TRUE(isRunning(scans[i])) << "case " << c << " scan " << i;
        }
        // Ends the scans StopAllChildren left running, so ended can reach the case's scan count.
        pool.StopAll();
        ASSERT_TRUE(ProcessEventsUntil([&] { return ended == static_cast<int>(scans.size()); }));
        // A scan left behind still holds this case's lock and map.
        ASSERT_TRUE(WaitForLeftBehindThreads()) << "case " << c;
    }
}

// A thread whose scan did nothing has ended, but its termination event has not yet run.
// StopAllChildren on an ancestor counts it as nothing to stop, yet still marks its root released,
// and the event must see that mark.
TEST_F(ScanThreadPool, StopAllChildrenMarksAnEndedThreadWhoseEventIsStillDue)
{
    TRootPtr root = MakeRoot("/nonexistent-root");
    TDirNode* a = root->AddChildDir();
    a->SetName("a");
    TDirNode* b = a->AddChildDir();
    b->SetName("b");
    TDirScanThreadList pool(9, [](TDirScanner&, const std::string&, const TDirScanOptions&) {});
    TDirScanThread* thread = pool.Add(b);
    bool releasedInEvent = false;
    int ended = 0;
    thread->SetOnTerminate([&](TDirScanThread* Sender) {
        ++ended;
        releasedInEvent = Sender->RootNodeReleased();
    });
    thread->Start();
    // The pool empties when the thread ends. SleepUntil does not run the queued event, so the
    // callback has not fired yet.
    ASSERT_TRUE(SleepUntil([&] { return pool.IsEmpty(); })); // ended, event not yet run
    EXPECT_EQ(pool.StopAllChildren(a), 0);                   // nothing left to stop ...
    EXPECT_TRUE(thread->RootNodeReleased());                 // ... but its root is gone with a's children
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended == 1; }));
    EXPECT_TRUE(releasedInEvent);
}

// The pool reports only the first thread's current folder, and an empty string when no thread is
// present.
TEST_F(ScanThreadPool, GetFirstThreadCurrentDirFollowsTheFirstThreadOnly)
{
    TDirScanThreadList pool(
        9, [](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
            // A real scan starts and is then held, so each thread's CurrentDir stays on its one
            // subfolder.
            Scanner.StartScan(Path, Options);
            HoldUntilStopped(Scanner);
        });
    EXPECT_EQ(pool.GetFirstThreadCurrentDir(), "");

    TTempTree first, second;
    first.Folder("first");
    second.Folder("second");
    TRootPtr firstRoot = MakeRoot(first.Path()), secondRoot = MakeRoot(second.Path());
    int ended = 0;
    std::vector<TDirScanThread*> threads;
    for (TRootDirNode* root : {firstRoot.get(), secondRoot.get()}) {
        threads.push_back(pool.Add(root));
        threads.back()->SetOnTerminate([&](TDirScanThread*) { ++ended; });
        threads.back()->Start();
    }
    ASSERT_TRUE(
        SleepUntil([&] { return !threads[0]->CurrentDir().empty() && !threads[1]->CurrentDir().empty(); }));
    // The second thread reports its own folder, yet the pool still follows the first.
    EXPECT_EQ(threads[1]->CurrentDir(), second.Path("second"));
    EXPECT_EQ(pool.GetFirstThreadCurrentDir(), first.Path("first"));
    pool.StopAll();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended == 2; }));
    // Once both threads have ended, the pool has no first thread and reports empty again.
    EXPECT_EQ(pool.GetFirstThreadCurrentDir(), "");
}

TEST_F(ScanThreadPool, AFailingScanShowsOneBoxLogsOneLineAndStillEnds)
{
    struct TCase
    {
        std::function<void()> Fail;
        std::string Message;
    };
    // Three kinds of exception. Each must surface its own text both in the error box and in the
    // log.
    const std::vector<TCase> cases = {
        {[] { throw Exception(QStringLiteral("Disk on fire")); }, "Disk on fire"},
        {[] { throw std::runtime_error("Out of luck"); }, "Out of luck"},
        {[] { throw EIntOverflow(); }, "Integer overflow"},
    };
    for (const TCase& tc : cases) {
        TTempTree tree;
        TRootPtr root = MakeRoot(tree.Path());
        TDirScanThreadList pool(9,
                                [&](TDirScanner&, const std::string&, const TDirScanOptions&) { tc.Fail(); });
        // The fixture's box list grows across cases, so only the box this case adds is checked.
        const size_t boxesBefore = Boxes().size();
        // The capture is created before the thread starts, so the thread's log line falls inside
        // it.
        DebugCapture capture;
        TDirScanThread* thread = pool.Add(root.get());
        int events = 0;
        bool emptyInEvent = false;
        thread->SetOnTerminate([&](TDirScanThread*) {
            ++events;
            emptyInEvent = pool.IsEmpty();
        });
        thread->Start();
        ASSERT_TRUE(ProcessEventsUntil([&] { return events > 0; })) << tc.Message;
        const std::vector<TBox> boxes = Boxes();
        ASSERT_EQ(boxes.size(), boxesBefore + 1) << tc.Message;
        EXPECT_EQ(boxes.back().Kind, mbkError);
        EXPECT_EQ(boxes.back().Msg.toStdString(), tc.Message);
        // Counts the lines holding both ERROR and the message. A second logging of the same
        // failure would make it 2.
        EXPECT_EQ(capture.CountLinesWith({"ERROR", tc.Message}), 1) << tc.Message;
        EXPECT_EQ(events, 1);
        EXPECT_TRUE(emptyInEvent);
    }
}

TEST_F(ScanThreadPool, AStopRightAfterStartLeavesTheTreeUntouched)
{
    // The scan of a tree with a file; the root still holds an earlier result.
    TTempTree tree;
    tree.File("new", 5);
    TRootPtr root = MakeRoot(tree.Path());
    root->AddChildDir()->SetName("earlier");
    // The tree keeps its name, its one child "earlier" and no "new" file.
    auto untouched = [&] {
        return root->Name() == tree.Path() && root->InterlockedChildCount() == 1 &&
               root->FindChildNode("earlier") != nullptr && root->FindChildNode("new") == nullptr;
    };

    // The thread has passed its own check, but its scanner has not begun; it
    // begins only once the stop is requested.
    std::atomic<bool> entered{false}, stopReturned{false}, stopReturnedBeforeTheScan{false};
    // The scan function signals entry, waits for the stop, records whether StopScanning had
    // already returned, and only then calls StartScan. The test needs StopScanning to still be
    // pending at that point, and StartScan after the stop must leave the tree untouched.
    TDirScanThreadList pool(
        9, [&](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
            entered = true;
            HoldUntilStopped(Scanner);
            stopReturnedBeforeTheScan = stopReturned.load();
            Scanner.StartScan(Path, Options);
        });
    TDirScanThread* thread = pool.Add(root.get());
    int events = 0;
    thread->SetOnTerminate([&](TDirScanThread*) { ++events; });
    thread->Start();
    ASSERT_TRUE(SleepUntil([&] { return entered.load(); }));

    // The stop comes from another thread while the main thread blocks in join. It must therefore
    // finish without the main event loop.
    std::thread stopper([&] {
        thread->StopScanning();
        stopReturned = true;
    });
    stopper.join();
    EXPECT_FALSE(stopReturnedBeforeTheScan) << "the stop returned while the scan could still start";
    // Checked both before and after the termination event, so neither the scan nor the event may
    // alter the tree.
    EXPECT_TRUE(untouched());
    ASSERT_TRUE(ProcessEventsUntil([&] { return events == 1; }));
    EXPECT_TRUE(untouched());
}

TEST_F(ScanThreadPool, AThreadStoppedBeforeItRunsSkipsItsScanAndStillEnds)
{
    TTempTree tree;
    tree.File("new", 5);
    TRootPtr root = MakeRoot(tree.Path());
    root->SetScanning(true); // as the main window marks a folder it rescans
    TDirScanThreadList pool(9);
    TDirScanThread* thread = pool.Add(root.get());
    int events = 0;
    thread->SetOnTerminate([&](TDirScanThread*) { ++events; });
    thread->StopScanning(); // returns at once: nothing runs yet
    // No scan will reach the folder now: it must not stay "scanning" for ever
    // (which would refuse every later rescan of it).
    EXPECT_FALSE(ScanWillReach(root.get()));
    // Starting a thread that was already stopped still ends it with exactly one event.
    thread->Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return events == 1; }));
    EXPECT_TRUE(pool.IsEmpty());
    // The scan was skipped, so the one-file folder gains no child and no size.
    EXPECT_FALSE(root->HasChildren());
    EXPECT_EQ(root->Size(), 0);
}

// Translation belongs to the GUI thread (a language switch changes the
// environment under it): the small-files group name is handed to the scan
// and the error box gets its caption on the GUI thread.
TEST_F(ScanThreadPool, ScanThreadsNeverTranslate)
{
    TSettings* settings = TSettings::GetInstance();
    const bool oldGroup = settings->GroupSmallFiles();
    const int64_t oldSize = settings->GroupFileSize();
    // With grouping on at 1000 bytes, the files of 1 and 2 bytes both fall into the small-files
    // group.
    settings->SetGroupSmallFiles(true);
    settings->SetGroupFileSize(1000);
    TTempTree tree;
    tree.File("s1", 1);
    tree.File("s2", 2);
    TRootPtr scanned = MakeRoot(tree.Path());
    TRootPtr failing = MakeRoot(tree.Path());
    // A counter of translations made off the GUI thread. It must not move while both threads run.
    const size_t before = TranslationsOffGuiThread();
    TDirScanThreadList pool(
        9, [&](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
            // The second root fails, so an error box must be captioned without translating on the
            // scan thread.
            if (Scanner.RootNode() == failing.get())
                throw Exception(QStringLiteral("Disk on fire"));
            Scanner.StartScan(Path, Options);
        });
    int events = 0;
    for (TRootDirNode* root : {scanned.get(), failing.get()}) {
        TDirScanThread* thread = pool.Add(root);
        thread->SetOnTerminate([&](TDirScanThread*) { ++events; });
        thread->Start();
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return events == 2; }));
    EXPECT_EQ(TranslationsOffGuiThread(), before);
    ASSERT_NE(scanned->SmallFilesGroup(), nullptr);
    // The group's name must equal TDirNode::SmallFilesGroupName as produced on the GUI thread.
    EXPECT_EQ(scanned->SmallFilesGroup()->Name(), TDirNode::SmallFilesGroupName());
    EXPECT_EQ(Boxes().size(), 1u);
    settings->SetGroupSmallFiles(oldGroup);
    settings->SetGroupFileSize(oldSize);
    DrainRetiredNodes();
}

// Leaving the pool's scope must stop all three running scans and wait for them. The thread that
// was added but never started must not block that.
TEST_F(ScanThreadPool, DestroyingThePoolStopsAndJoinsItsThreads)
{
    TRootPtr root = MakeRoot("/nonexistent-root");
    std::atomic<int> running{0}, stopped{0};
    int events = 0;
    {
        TDirScanThreadList pool(9, [&](TDirScanner& Scanner, const std::string&, const TDirScanOptions&) {
            ++running;
            HoldUntilStopped(Scanner);
            ++stopped;
        });
        for (int i = 0; i < 3; ++i) {
            TDirScanThread* thread = pool.Add(root.get());
            thread->SetOnTerminate([&](TDirScanThread*) { ++events; });
            thread->Start();
        }
        // The pool has room for nine, so this Add succeeds, but the thread is never started.
        pool.Add(root.get()); // never started
        ASSERT_TRUE(SleepUntil([&] { return running == 3; }));
    }
    // Read right after the destructor: all three scan functions have returned by then.
    EXPECT_EQ(stopped, 3);
    QCoreApplication::processEvents();
    // Pumping events after destruction runs no callbacks, so events stays 0.
    EXPECT_EQ(events, 0); // the pool is gone: its detached threads fire nothing
}

} // namespace

namespace {

// Twenty rounds of nine real scans over 20 folders of 10 files each. Even rounds are stopped after
// 200 × round microseconds: 0 in round 0, 3600 in round 18. Odd rounds run to their end. Every
// round must end with all its events and an empty pool.
TEST_F(ScanThreadPool, RoundsOfRealScansStoppedAtRandomMomentsAllEndWithTheirEvents)
{
    TTempTree tree;
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 10; ++f)
            tree.File("d" + std::to_string(d) + "/s/f" + std::to_string(f), f);
    std::vector<TRootPtr> roots;
    for (int i = 0; i < 9; ++i)
        roots.push_back(MakeRoot(tree.Path()));
    TDirScanThreadList pool(9);
    int started = 0, ended = 0;
    for (int round = 0; round < 20; ++round) {
        for (const TRootPtr& root : roots) {
            TDirScanThread* thread = pool.Add(root.get());
            ASSERT_NE(thread, nullptr);
            thread->SetOnTerminate([&](TDirScanThread*) {
                ++ended;
                // Calling GetFirstThreadCurrentDir inside the event and in the wait loop queries
                // the pool while its threads are ending.
                pool.GetFirstThreadCurrentDir();
            });
            thread->Start();
            ++started;
        }
        if (round % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
            pool.StopAll();
        }
        ASSERT_TRUE(ProcessEventsUntil([&] {
            pool.GetFirstThreadCurrentDir();
            return ended == started;
        }));
        // The pool must be empty again before the next round reuses all nine slots.
        EXPECT_TRUE(pool.IsEmpty());
    }
    // The last round ran to its end.
    for (const TRootPtr& root : roots)
        EXPECT_EQ(root->FileCount(), 200);
}

} // namespace
