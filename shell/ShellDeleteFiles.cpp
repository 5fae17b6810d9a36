#include "shell/ShellDeleteFiles.h"

#include "core/GuiThreadQueue.h"
#include "shell/DeleteDialogs.h"
#include "shell/ShellFileOperation.h"

#include "core/WorkerThreads.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace {

// A worker that has not ended this long after a Cancel (it waits on a mount
// that stopped answering) is left behind, and the window is given back.
constexpr std::chrono::milliseconds LeaveBehindAfter(1000);

// The worker's questions, carried to the GUI thread on the road. The worker
// waits for each answer; progress is posted without waiting, at most one
// post pending at a time (the GUI shows the latest entry). A question that
// can no longer reach the GUI thread is answered as a Cancel.
class TQueuedQuestions : public TDeleteWorkerQuestions
{
public:
    TQueuedQuestions(TGuiThreadRoad& ARoad, TDeleteDialogs& ADialogs, const std::atomic<bool>& ACancel)
        : FRoad(ARoad), FDialogs(ADialogs), FCancel(ACancel)
    {
    }

    void OnItem(const std::string& APath) override
    {
        {
            std::lock_guard guard(FLock);
            FLatest = APath;
            if (FProgressPosted)
                return;
            FProgressPosted = true;
        }
        FRoad.Post([this] {
            std::string latest;
            {
                std::lock_guard guard(FLock);
                latest.swap(FLatest);
                FProgressPosted = false;
            }
            FDialogs.ShowProgress(latest);
        });
    }
    bool AskDeletePermanently(const std::string& APath) override
    {
        return Ask<bool>([this, APath] { return !Cancelled() && FDialogs.AskDeletePermanently(APath); },
                         false);
    }
    TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) override
    {
        return Ask<TDeleteErrorAnswer>(
            [this, APath, ACode] {
                return Cancelled() ? TDeleteErrorAnswer::Cancel : FDialogs.AskOnError(APath, ACode);
            },
            TDeleteErrorAnswer::Cancel);
    }
    // Kept here rather than posted: a long delete ends an item far more often
    // than the GUI thread needs to know, which is only when it gives up.
    void OnItemEnded(size_t AIndex, TDeleteOutcome AOutcome) override
    {
        std::lock_guard guard(FLock);
        if (AIndex == FEnded.size())
            FEnded.push_back(AOutcome);
    }
    // The outcomes of the items that ended, in order (taken once).
    std::vector<TDeleteOutcome> TakeEnded()
    {
        std::lock_guard guard(FLock);
        return std::move(FEnded);
    }

private:
    // Once cancelled, questions still waiting are answered without a dialog.
    bool Cancelled() const { return FCancel.load(std::memory_order_relaxed); }

    // The promise goes with the posted call: a call dropped unrun (the road
    // closed) breaks it, and the worker takes AIfGone.
    template <class T> T Ask(std::function<T()> AQuestion, T AIfGone)
    {
        auto answer = std::make_shared<std::promise<T>>();
        std::future<T> future = answer->get_future();
        if (!FRoad.Post([answer, question = std::move(AQuestion)] { answer->set_value(question()); }))
            return AIfGone;
        try {
            return future.get();
        } catch (const std::future_error&) {
            return AIfGone;
        }
    }

    TGuiThreadRoad& FRoad;
    TDeleteDialogs& FDialogs;
    const std::atomic<bool>& FCancel;
    std::mutex FLock; // guards FLatest, FProgressPosted and FEnded
    std::string FLatest;
    bool FProgressPosted = false;
    std::vector<TDeleteOutcome> FEnded;
};

// What the delete worker uses, owned together by the GUI thread and the
// worker: a worker left behind keeps it alive and touches nothing else.
struct TDeleteWork
{
    TDeleteWork(TGuiThreadQueue& AQueue, TDeleteDialogs& ADialogs, bool AToTrash,
                const TDeleteJobOptions& AOptions)
        : Job({}, AToTrash, AOptions), Road(AQueue), Questions(Road, ADialogs, Cancel)
    {
    }

    TDeleteJob Job; // made on the GUI thread (it reads the environment)
    std::atomic<bool> Cancel{false};
    TGuiThreadRoad Road;
    TQueuedQuestions Questions;
    // The caller's items until the worker has copied them (the GUI thread
    // does not copy a long list); null once copied or given up.
    std::mutex ItemsLock;
    const std::vector<TDeleteItem>* Items = nullptr; // under ItemsLock
};

} // namespace

int ShellDeleteFiles(const std::vector<TDeleteItem>& AItems, bool AAllowUndo, TDeleteDialogs& ADialogs,
                     bool& AAborted, const TDeleteJobOptions& AOptions,
                     std::vector<TDeleteOutcome>* AOutcomes)
{
    AAborted = false;
    // Until the worker tells otherwise, every item stayed.
    if (AOutcomes)
        AOutcomes->assign(AItems.size(), TDeleteOutcome::Stayed);
    if (AItems.empty())
        return 0;
    // Refused by its path: said before any question, and nothing moves.
    std::vector<TNotDeleted> refused;
    std::vector<size_t> refusedAt;
    const TDeleteRefusalFacts facts = CurrentDeleteRefusalFacts();
    for (size_t i = 0; i < AItems.size(); ++i) {
        TNotDeleted entry;
        entry.Refusal = DeleteRefusalOfPath(AItems[i].Path, facts, &entry.MountPoint);
        if (entry.Refusal == TDeleteRefusal::None)
            continue;
        entry.Path = AItems[i].Path;
        entry.Reason = TNotDeletedReason::Refused;
        entry.Code = DeleteRefusalCode(entry.Refusal);
        refused.push_back(std::move(entry));
        refusedAt.push_back(i);
    }
    if (!refused.empty()) {
        // The other items stay too, and the user is told so.
        std::vector<std::string> kept;
        kept.reserve(AItems.size() - refused.size());
        for (size_t i = 0, next = 0; i < AItems.size(); ++i) {
            if (next < refusedAt.size() && refusedAt[next] == i)
                ++next;
            else
                kept.push_back(AItems[i].Path);
        }
        ADialogs.ShowRefused(refused, kept);
        AAborted = true;
        return refused.front().Code;
    }
    if (!ADialogs.ConfirmDelete(AItems, AAllowUndo)) {
        AAborted = true;
        return 0;
    }

    TGuiThreadQueue queue;
    const auto work = std::make_shared<TDeleteWork>(queue, ADialogs, AAllowUndo, AOptions);
    work->Items = &AItems;
    TDeleteJobResult result;
    bool finished = false;
    bool leftBehind = false;
    QEventLoop loop;
    // Started by a Cancel: a worker still running when it fires is left behind.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.setInterval(LeaveBehindAfter);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] {
        leftBehind = true;
        loop.quit();
    });

    // The dialogs may keep the Cancel beyond this call: it then starts nothing.
    ADialogs.BeginProgress(AAllowUndo, [work, timer = QPointer<QTimer>(&giveUp)] {
        work->Cancel.store(true, std::memory_order_relaxed);
        if (timer && !timer->isActive())
            timer->start();
    });
    TWorkerThread worker([work, &result, &finished, &loop] {
        {
            std::lock_guard guard(work->ItemsLock);
            if (work->Items)
                work->Job.SetItems(*work->Items);
            work->Items = nullptr;
        }
        TDeleteJobResult done = work->Job.Run(work->Questions, work->Cancel);
        work->Job.SetItems({}); // freed here too, not on the GUI thread
        // Dropped when the GUI thread has gone on without this worker.
        work->Road.Post([&result, &finished, &loop, done = std::move(done)]() mutable {
            result = std::move(done);
            finished = true;
            loop.quit();
        });
    });
    // The queue runs the worker's calls from this loop; the last one ends it.
    while (!finished && !leftBehind) {
        loop.exec();
        // Left early (the application quits and the loop no longer runs):
        // the work stops and is not waited for.
        if (!finished)
            leftBehind = true;
    }
    bool started = true; // the worker took the items: it may be at the first
    if (!finished) {
        // Given up: nothing more comes from the worker. What it sent is taken
        // (its result, if it came meanwhile); with the Cancel set, its
        // questions are answered without a box.
        work->Cancel.store(true, std::memory_order_relaxed);
        {
            std::lock_guard guard(work->ItemsLock);
            started = work->Items == nullptr;
            work->Items = nullptr;
        }
        work->Road.Close();
        queue.Drain();
    }
    if (finished) {
        // It has posted its last call and only returns.
        worker.Join();
    } else {
        worker.LeaveBehind();
        result.Aborted = true;
        // What ended before counts; the item the worker is at may be gone in
        // part or whole; the items after it stay (it moves nothing more).
        result.Outcomes = work->Questions.TakeEnded();
        if (started && result.Outcomes.size() < AItems.size())
            result.Outcomes.push_back(TDeleteOutcome::Unknown);
        result.Outcomes.resize(AItems.size(), TDeleteOutcome::Stayed);
    }
    giveUp.stop();
    queue.Drain();
    ADialogs.EndProgress();
    // One report of what stayed, unless every item left was named already.
    if (std::any_of(result.NotDeleted.begin(), result.NotDeleted.end(),
                    [](const TNotDeleted& AItem) { return !AItem.Shown; }))
        ADialogs.ShowNotDeleted(result.NotDeleted);
    if (AOutcomes && result.Outcomes.size() == AItems.size())
        *AOutcomes = std::move(result.Outcomes);
    AAborted = result.Aborted;
    return result.Code;
}

int ShellDeleteFiles(const std::vector<TDeleteItem>& AItems, bool AAllowUndo, QWidget* AOwner, bool& AAborted,
                     std::vector<TDeleteOutcome>* AOutcomes)
{
    TDeleteDialogsWidgets dialogs(AOwner);
    return ShellDeleteFiles(AItems, AAllowUndo, dialogs, AAborted, {}, AOutcomes);
}

int ShellFileOperation(int AFunction, const std::vector<std::string>& ASource,
                       const std::vector<std::string>* /*ADestination*/, unsigned AFlags, QWidget* AOwner,
                       bool& AAborted)
{
    AAborted = false;
    if (AFunction != FO_DELETE)
        return ShellErrorFromErrno(ENOSYS);
    return ShellDeleteFiles(DeleteItemsOfPaths(ASource), (AFlags & FOF_ALLOWUNDO) != 0, AOwner, AAborted);
}
