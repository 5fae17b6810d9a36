// A delete whose mount stops answering while the job runs: Cancel in the
// progress box gives the caller (the window) back while the worker still
// waits. "Never blocks" is shown by the order of events: the GUI thread
// handles a posted event and the call returns while the worker is still
// held; only then is it released. The worker is held by the FUSE server (a
// mount that stopped answering; read only, so nothing on it can be deleted)
// or, where FUSE cannot be mounted (an unprivileged user), by a stall of the
// job right before its act on a fixture file. No widget is shown (Qt's own
// threads would blind the thread sanitizer); the process's end is tested in
// deletehungmountexit_test.cpp.
#include "shell/ShellDeleteFiles.h"

#include "core/WorkerThreads.h"
#include "shell/ShellFileOperation.h"
#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportDeleteQuestions.h"
#include "tests/support/SupportDeleteStall.h"
#include "tests/support/SupportFixtureHome.h"
#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Dialogs without widgets: Yes to the confirmation, the progress's Cancel kept.
class TScriptedDialogs : public TDeleteDialogs
{
public:
    std::function<void()> Cancel;
    int ProgressEnded = 0;
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override { return true; }
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override { return TDeleteErrorAnswer::Cancel; }
    void BeginProgress(bool, std::function<void()> ACancel) override { Cancel = std::move(ACancel); }
    void ShowProgress(const std::string&) override {}
    void EndProgress() override { ++ProgressEnded; }
};

// Deletes AItem, pressing the progress's Cancel in a posted event once
// AHeld(); checks that the call returned while AHolding() still said the
// worker was held.
void ExpectCancelReturnsWhileHeld(const std::string& AItem, bool AToTrash, const TDeleteJobOptions& AOptions,
                                  const std::function<bool()>& AHeld, const std::function<bool()>& AHolding)
{
    TScriptedDialogs dialogs;
    bool handledWhileHeld = false;
    const TWhenHeld cancel(AHeld, [&] {
        handledWhileHeld = AHolding();
        ASSERT_TRUE(dialogs.Cancel);
        dialogs.Cancel();
    });
    bool aborted = false;
    const int code = ShellDeleteFiles(DeleteItemsOfPaths({AItem}), AToTrash, dialogs, aborted, AOptions);
    const bool returnedWhileHeld = AHolding();

    EXPECT_TRUE(handledWhileHeld) << "the GUI thread handled no event while the worker was held";
    EXPECT_TRUE(returnedWhileHeld) << "the delete returned only once the worker was let go";
    EXPECT_TRUE(aborted);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dialogs.ProgressEnded, 1);
}

// One test per case: each has a server of its own, so a worker left behind
// by one case cannot wait in the next one's log.
class DeleteOnAHungMount : public TFuseTest
{
protected:
    void CancelWhileHeld(bool AToTrash)
    {
        ASSERT_FALSE(FixtureHome().empty());
        FFuse.Hang(MaxHold);
        ExpectCancelReturnsWhileHeld(
            FFuse.Path("folder/inner.txt"), AToTrash, {}, [this] { return !FFuse.HeldRequests().empty(); },
            [this] { return FFuse.Hanging(); });
        // The request held is the worker's, not this thread's.
        const std::vector<THeldRequest> held = FFuse.HeldRequests();
        EXPECT_FALSE(held.empty());
        for (const THeldRequest& request : held)
            EXPECT_NE(request.Thread, ::gettid()) << request.Operation << " " << request.Path;
    }
};

TEST_F(DeleteOnAHungMount, CancelGivesTheCallerBackWhileAMoveToTheTrashWaits)
{
    CancelWhileHeld(true);
}

TEST_F(DeleteOnAHungMount, CancelGivesTheCallerBackWhileADeleteForGoodWaits)
{
    CancelWhileHeld(false);
}

// The same with the worker stalled before its act on a fixture file (no
// FUSE needed).
TEST(DeleteStalled, CancelGivesTheCallerBackWhileTheWorkerIsHeld)
{
    for (const bool toTrash : {true, false}) {
        SCOPED_TRACE(toTrash ? "to the trash" : "for good");
        ASSERT_FALSE(FixtureHome().empty());
        TDeleteFixtureTree tree("quorvex-stalled");
        const auto stall = std::make_shared<TStalledWorker>();
        TDeleteJobOptions options;
        options.BeforeAct = stall->Hook();
        ExpectCancelReturnsWhileHeld(
            tree.File("kept"), toTrash, options, [stall] { return stall->Arrived(); },
            [stall] { return stall->Holding(); });
        stall->Open();
    }
}

// A Cancel that comes while the job's checks wait (the window was given
// back meanwhile) stops the job before anything moves, when it wakes.
TEST(DeleteStalled, ACancelDuringTheChecksStopsTheJobBeforeItActs)
{
    for (const bool toTrash : {true, false}) {
        SCOPED_TRACE(toTrash ? "to the trash" : "for good");
        TDeleteFixtureTree tree("quorvex-stalled");
        const std::string file = tree.File("kept");
        std::atomic<bool> cancel{false};
        int trashCalls = 0;
        TDeleteJobOptions options;
        options.BeforeAct = [&cancel](const std::string&) { cancel.store(true); };
        options.Trash = [&trashCalls](const std::string&) {
            ++trashCalls;
            return 0;
        };
        TDeleteJob job(DeleteItemsOfPaths({file}), toTrash, options);
        TNoQuestions questions;
        const TDeleteJobResult result = job.Run(questions, cancel);
        EXPECT_TRUE(PathExists(file));
        EXPECT_EQ(trashCalls, 0);
        EXPECT_TRUE(result.Aborted);
        EXPECT_EQ(questions.Asked, 0);
    }
}

// Given up on while held at the second of three items: the first, which
// ended before, is told gone, the second unknown (it may be gone in part or
// whole), the third untouched; let go, the worker moves nothing more.
TEST(DeleteStalled, AGiveUpTellsWhatEndedBeforeAndTheItemAtHandAsUnknown)
{
    for (const bool toTrash : {true, false}) {
        SCOPED_TRACE(toTrash ? "to the trash" : "for good");
        TDeleteFixtureTree tree("quorvex-stalled");
        const std::string trash = tree.Dir("trash");
        const std::vector<std::string> paths{tree.File("first"), tree.File("second"), tree.File("third")};
        const auto stall = std::make_shared<TStalledWorker>();
        TDeleteJobOptions options;
        options.BeforeAct = [stall, held = paths[1]](const std::string& APath) {
            if (APath == held)
                stall->Wait();
        };
        options.Trash = [trash](const std::string& APath) {
            const std::string to = trash + APath.substr(APath.rfind('/'));
            return ::rename(APath.c_str(), to.c_str()) == 0 ? 0 : ShellErrorFromErrno(errno);
        };
        TScriptedDialogs dialogs;
        const TWhenHeld cancel([stall] { return stall->Arrived(); }, [&] { dialogs.Cancel(); });
        bool aborted = false;
        std::vector<TDeleteOutcome> outcomes;
        ShellDeleteFiles(DeleteItemsOfPaths(paths), toTrash, dialogs, aborted, options, &outcomes);
        const bool returnedWhileHeld = stall->Holding();
        stall->Open();

        EXPECT_TRUE(returnedWhileHeld);
        EXPECT_TRUE(aborted);
        EXPECT_EQ(outcomes, (std::vector<TDeleteOutcome>{TDeleteOutcome::Gone, TDeleteOutcome::Unknown,
                                                         TDeleteOutcome::Stayed}));
        EXPECT_TRUE(SleepUntil([] { return LeftBehindWorkersRunning() == 0; }));
        EXPECT_FALSE(PathExists(paths[0]));
        EXPECT_TRUE(PathExists(paths[1]));
        EXPECT_TRUE(PathExists(paths[2]));
    }
}

} // namespace
