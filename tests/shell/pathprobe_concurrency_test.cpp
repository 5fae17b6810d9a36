/*
 * Tests for TPathProbe, which answers disk-space reads, folder-exists checks and sub-folder
 * listings through a TGuiThreadQueue, reporting each through OnAnswer or OnSubFolders. The reader,
 * tester and lister passed to the probe stand in for disks, and a TTestGate holds one path's read
 * until the test opens it. While a read is held, the tests check that the GUI thread still handles
 * events, that requests in other lanes still answer, and that a repeated request for a pending
 * path is dropped. The first argument of each request names its lane, which LaneFor derives from
 * the mount table.
 */
#include "core/GuiThreadQueue.h"
#include "shell/PathProbe.h"
#include "tests/support/SupportGate.h"
#include "tests/support/SupportWait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// Reads of "/mnt/nas" hang at the gate like a dead server; "/" answers.
struct TFakeDisks
{
    // Holds every read of "/mnt/nas" until the test opens it.
    TTestGate Gate;
    // Counts the reads of "/mnt/nas" that reached the reader, so a dropped duplicate request shows
    // as a count of one.
    std::atomic<int> NasReads{0};
    // Set if the reader ever runs on the thread that built this object, which is the test's GUI
    // thread.
    std::atomic<bool> ReadOnGuiThread{false};
    std::thread::id GuiThread = std::this_thread::get_id();

    // The lambda keeps this, so the TFakeDisks must outlive every read the probe starts.
    TPathProbe::TSpaceReader Reader()
    {
        return [this](const std::string& path) -> std::optional<TDiskSpace> {
            if (std::this_thread::get_id() == GuiThread)
                ReadOnGuiThread = true;
            if (path == "/mnt/nas") {
                ++NasReads;
                Gate.Wait();
                // The first field is read back as FreeBytes and the second as TotalBytes, as the
                // tests' checks show.
                return TDiskSpace{300, 1000, 300};
            }
            // A failed read still counts as an answer: the probe records it as known, with -1 for
            // free and total bytes.
            if (path == "/broken")
                return std::nullopt;
            return TDiskSpace{25, 100, 25};
        };
    }
};

TEST(PathProbe, AHangingReadLeavesTheGuiThreadAndOtherDrivesFree)
{
    TGuiThreadQueue queue;
    TFakeDisks disks;
    TPathProbe probe(queue, disks.Reader());
    std::vector<std::string> answers;
    probe.OnAnswer = [&](TPathProbe::TKind kind, const std::string& path) {
        EXPECT_EQ(kind, TPathProbe::pkDiskSpace);
        answers.push_back(path);
    };

    probe.RequestDiskSpace("/mnt/nas", "/mnt/nas");
    // Waits until the first read is held at the gate, so the next request meets a pending entry
    // and not a finished one.
    disks.Gate.WaitUntilWaiting(1);
    probe.RequestDiskSpace("/mnt/nas", "/mnt/nas"); // already asked: not queued again
    // Both of these share the "/" lane, which the held "/mnt/nas" lane does not block; the test
    // expects their answers in request order.
    probe.RequestDiskSpace("/", "/");
    probe.RequestDiskSpace("/", "/broken");

    // The GUI thread keeps running events while the read hangs.
    bool timerRan = false;
    // A zero-delay timer runs only if the event loop turns, which proves the GUI thread is not
    // stuck behind the held read.
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return timerRan && answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"/", "/broken"}));
    EXPECT_FALSE(probe.KnownDiskSpace("/mnt/nas").Known);
    // Only the held read is pending; the duplicate request added nothing.
    EXPECT_EQ(probe.PendingCount(), 1);
    const TPathProbe::TSpace root = probe.KnownDiskSpace("/");
    EXPECT_TRUE(root.Known);
    EXPECT_EQ(root.FreeBytes, 25);
    EXPECT_EQ(root.TotalBytes, 100);
    const TPathProbe::TSpace broken = probe.KnownDiskSpace("/broken");
    EXPECT_TRUE(broken.Known) << "a failed read is an answer";
    EXPECT_EQ(broken.FreeBytes, -1);
    EXPECT_EQ(broken.TotalBytes, -1);

    disks.Gate.Open();
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers.back(), "/mnt/nas");
    EXPECT_EQ(probe.KnownDiskSpace("/mnt/nas").TotalBytes, 1000);
    EXPECT_EQ(probe.PendingCount(), 0);
    // One read shows the duplicate request was never queued, and ReadOnGuiThread staying false
    // shows every read ran off the GUI thread.
    EXPECT_EQ(disks.NasReads.load(), 1);
    EXPECT_FALSE(disks.ReadOnGuiThread.load());
}

TEST(PathProbe, AnAnswerReplacesTheLastOneAndFoldersAreTested)
{
    TGuiThreadQueue queue;
    std::atomic<int64_t> free{10};
    std::map<std::string, bool> folders{{"/home/a", true}, {"/gone", false}};
    TPathProbe probe(
        queue,
        [&](const std::string&) {
            return std::optional<TDiskSpace>(TDiskSpace{free.load(), 100, 0});
        },
        [&](const std::string& path) { return folders.at(path); });
    int answers = 0;
    probe.OnAnswer = [&](TPathProbe::TKind, const std::string&) { ++answers; };

    EXPECT_EQ(probe.KnownFolderState("/home/a"), TPathProbe::fsUnknown);
    probe.RequestFolderExists("/home", "/home/a");
    probe.RequestFolderExists("/", "/gone");
    probe.RequestDiskSpace("/", "/");
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers == 3; }));
    EXPECT_EQ(probe.KnownFolderState("/home/a"), TPathProbe::fsExists);
    EXPECT_EQ(probe.KnownFolderState("/gone"), TPathProbe::fsMissing);
    EXPECT_EQ(probe.KnownDiskSpace("/").FreeBytes, 10);

    // A new request reads again; until it answers, the last answer is shown.
    free = 40;
    probe.RequestDiskSpace("/", "/");
    // Until the new read answers, the last answer stays visible, so FreeBytes is still 10 and only
    // becomes 40 after the fourth answer.
    EXPECT_EQ(probe.KnownDiskSpace("/").FreeBytes, 10);
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers == 4; }));
    EXPECT_EQ(probe.KnownDiskSpace("/").FreeBytes, 40);
}

TEST(PathProbe, AProbeDestroyedDuringAHangingReadReportsNothing)
{
    TGuiThreadQueue queue;
    TFakeDisks disks;
    std::atomic<bool> readerReturned{false};
    auto reader = disks.Reader();
    int answers = 0;
    {
        // The wrapper flags the moment the held read returns, after the probe is already gone.
        TPathProbe probe(queue, [&](const std::string& path) {
            auto result = reader(path);
            readerReturned = true;
            return result;
        });
        probe.OnAnswer = [&](TPathProbe::TKind, const std::string&) { ++answers; };
        probe.RequestDiskSpace("/mnt/nas", "/mnt/nas");
        disks.Gate.WaitUntilWaiting(1);
    } // must not wait for the hanging read
    disks.Gate.Open();
    // Waits for the stray read to finish; Drain then runs anything it posted, and the answer count
    // of zero shows nothing reached the destroyed probe.
    ASSERT_TRUE(ProcessEventsUntil([&] { return readerReturned.load(); }));
    queue.Drain();
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST(PathProbe, LaneIsTheMountHoldingThePath)
{
    // Each line is in mountinfo form, whose fifth field is the mount point: "/" and "/mnt/nas".
    const std::vector<TMountEntry> table = ParseMountInfo("27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                          "31 27 0:50 / /mnt/nas rw - nfs4 server:/x rw\n");
    EXPECT_EQ(TPathProbe::LaneFor(table, "/mnt/nas/projects/a"), "/mnt/nas");
    // "/mnt/nas" is a string prefix of "/mnt/nasty" but not a path component of it, so the lane
    // falls back to "/".
    EXPECT_EQ(TPathProbe::LaneFor(table, "/mnt/nasty"), "/");
    // With an empty table, the path itself is its lane.
    EXPECT_EQ(TPathProbe::LaneFor({}, "/home/a"), "/home/a");
}

// Listings are handed over once, with their error, and not kept; a listing
// stuck on one folder holds up no other folder's lane; by default the real
// directory is read.
TEST(PathProbe, ListingsAreHandedOverAndAStuckOneHoldsUpNoOtherLane)
{
    TGuiThreadQueue queue;
    TTestGate gate;
    std::atomic<int> stuckCalls{0};
    // The empty reader and folder tester leave only the lister under test; it reports failure
    // through the error out-parameter.
    TPathProbe probe(queue, {}, {}, [&](const std::string& folder, int& error) {
        error = 0;
        if (folder == "/mnt/nas/x") {
            ++stuckCalls;
            gate.Wait();
            return std::vector<TSubFolderEntry>{{"late", false}};
        }
        if (folder == "/gone") {
            error = ENOENT;
            return std::vector<TSubFolderEntry>{};
        }
        return std::vector<TSubFolderEntry>{{"a", false}, {"to-a", true}};
    });
    std::vector<std::string> answers;
    std::map<std::string, int> errors;
    std::map<std::string, std::vector<std::string>> names;
    // Listings must come only through OnSubFolders, so any OnAnswer call fails the test.
    probe.OnAnswer = [&](TPathProbe::TKind, const std::string& path) { ADD_FAILURE() << path; };
    probe.OnSubFolders = [&](const std::string& folder, std::vector<TSubFolderEntry> folders, int error) {
        answers.push_back(folder);
        errors[folder] = error;
        for (const TSubFolderEntry& entry : folders)
            names[folder].push_back(entry.Name + (entry.IsLink ? "@" : ""));
    };

    probe.RequestSubFolders("/mnt/nas/x", "/mnt/nas/x");
    gate.WaitUntilWaiting(1);
    probe.RequestSubFolders("/mnt/nas/x", "/mnt/nas/x"); // already asked
    probe.RequestSubFolders("/home", "/home");
    probe.RequestSubFolders("/gone", "/gone");
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers.size() == 2; }));
    // "/gone" and "/home" answer from different lanes in either order, so the test sorts them
    // before comparing.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"/gone", "/home"}));
    EXPECT_EQ(errors["/gone"], ENOENT);
    EXPECT_EQ(errors["/home"], 0);
    EXPECT_EQ(names["/home"], (std::vector<std::string>{"a", "to-a@"}));
    // Only the held "/mnt/nas/x" listing is still pending; the repeated request for it was
    // dropped.
    EXPECT_EQ(probe.PendingCount(), 1);

    gate.Open();
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers.back(), "/mnt/nas/x");
    EXPECT_EQ(names["/mnt/nas/x"], std::vector<std::string>{"late"});
    EXPECT_EQ(stuckCalls.load(), 1);
    EXPECT_EQ(probe.PendingCount(), 0);
    // Not kept: a listing asked again is read again.
    probe.RequestSubFolders("/home", "/home");
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers.size() == 4; }));
}

// A probe given only the queue lists the real directory. The temporary folder holds one
// sub-folder, and a missing folder gives an empty list with ENOENT.
TEST(PathProbe, TheDefaultListerReadsTheFolder)
{
    TGuiThreadQueue queue;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    TPathProbe probe(queue);
    std::map<std::string, std::pair<size_t, int>> got; // folder -> count, error
    probe.OnSubFolders = [&](const std::string& folder, std::vector<TSubFolderEntry> folders, int error) {
        got[folder] = {folders.size(), error};
    };
    probe.RequestSubFolders(root, root);
    probe.RequestSubFolders(root + "/none", root + "/none");
    ASSERT_TRUE(ProcessEventsUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[root], std::make_pair(size_t(1), 0));
    EXPECT_EQ(got[root + "/none"], std::make_pair(size_t(0), ENOENT));
}

} // namespace
