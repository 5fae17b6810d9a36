#include "shell/ShellDeleteFiles.h"

#include "core/GuiThreadQueue.h"
#include "shell/DeleteDialogs.h"
#include "shell/ShellFileOperation.h"

#include <QEventLoop>

#include <algorithm>
#include <cerrno>
#include <future>
#include <mutex>
#include <thread>

namespace {

// The worker's questions, carried to the GUI thread through the queue. The
// worker waits for each answer; progress is posted without waiting, at most
// one post pending at a time (the GUI shows the latest entry).
class TQueuedQuestions : public TDeleteWorkerQuestions
{
public:
    TQueuedQuestions(TGuiThreadQueue& AQueue, TDeleteDialogs& ADialogs, const std::atomic<bool>& ACancel)
        : FQueue(AQueue), FDialogs(ADialogs), FCancel(ACancel)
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
        FQueue.Post([this] {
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
        return Ask<bool>([this, &APath] { return !Cancelled() && FDialogs.AskDeletePermanently(APath); });
    }
    TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) override
    {
        return Ask<TDeleteErrorAnswer>([this, &APath, ACode] {
            return Cancelled() ? TDeleteErrorAnswer::Cancel : FDialogs.AskOnError(APath, ACode);
        });
    }

private:
    // Once cancelled, questions still waiting are answered without a dialog.
    bool Cancelled() const { return FCancel.load(std::memory_order_relaxed); }

    template <class T> T Ask(std::function<T()> AQuestion)
    {
        std::promise<T> answer;
        std::future<T> future = answer.get_future();
        FQueue.Post([&answer, &AQuestion] { answer.set_value(AQuestion()); });
        return future.get();
    }

    TGuiThreadQueue& FQueue;
    TDeleteDialogs& FDialogs;
    const std::atomic<bool>& FCancel;
    std::mutex FLock; // guards FLatest and FProgressPosted
    std::string FLatest;
    bool FProgressPosted = false;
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

    // Made here (it reads the environment); the worker copies the items.
    TDeleteJob job({}, AAllowUndo, AOptions);
    std::atomic<bool> cancel{false};
    TGuiThreadQueue queue;
    TQueuedQuestions questions(queue, ADialogs, cancel);
    TDeleteJobResult result;
    bool finished = false;
    QEventLoop loop;

    ADialogs.BeginProgress(AAllowUndo, [&cancel] { cancel.store(true, std::memory_order_relaxed); });
    std::thread worker([&] {
        job.SetItems(AItems);
        TDeleteJobResult done = job.Run(questions, cancel);
        job.SetItems({}); // freed here too, not on the GUI thread
        queue.Post([&, done = std::move(done)]() mutable {
            result = std::move(done);
            finished = true;
            loop.quit();
        });
    });
    // The queue runs the worker's calls from this loop; the last one ends it.
    while (!finished) {
        loop.exec();
        // Left early (the application quits and the loop no longer runs):
        // stop the work and carry its calls here until it has ended.
        if (!finished) {
            cancel.store(true, std::memory_order_relaxed);
            queue.Drain();
        }
    }
    worker.join();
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
