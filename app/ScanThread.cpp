#include "app/ScanThread.h"

#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "core/QxLogger.h"
#include "core/RetireList.h"
#include "core/SysUtils.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int StopPollMs = 10;
constexpr int EmptyPollMs = 50;
// "Lower" priority: this much nicer than the starting thread, at most the
// system's nicest.
constexpr int LowerPriorityStep = 5;
constexpr int MaxNice = 19;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// ---------------------------------------------------------------- TDirScanThread

namespace {

// Threads left behind whose listing has not returned yet.
std::atomic<int> LeftBehindCount{0};

} // namespace

struct TDirScanThread::TRun
{
    TRun(TDirNode* ARootNode, TDirScanFunction AScanFunction, std::string APath, TDirScanOptions AOptions)
        : Scanner(ARootNode), ScanFunction(std::move(AScanFunction)), Path(std::move(APath)),
          Options(std::move(AOptions))
    {
    }

    TDirScanner Scanner;
    const TDirScanFunction ScanFunction;
    const std::string Path;
    const TDirScanOptions Options;

    // Guards the flags, so that a stop either reaches the thread before it
    // begins its scan or finds that scan running, and so that a thread is
    // left behind only while its scan runs.
    mutable std::mutex StateLock;
    bool Terminated = false;
    bool ScanActive = false;
    bool Begun = false;      // Execute has decided whether it scans
    bool LeftBehind = false; // the root is the thread's; nothing else is
};

namespace {

// The scan options in force now (main thread: the settings dialog changes
// them there; a change applies to the next scan).
TDirScanOptions CurrentScanOptions()
{
    const TSettings* settings = TSettings::GetInstance();
    TDirScanOptions options;
    options.GroupFileSize = settings->GroupSmallFiles() ? settings->GroupFileSize() : 0;
    options.MaxNumberOfTopItems = settings->MaxMruItems();
    // Translated here: workers never translate.
    options.SmallFilesGroupName = TDirNode::SmallFilesGroupName();
    return options;
}

} // namespace

TDirScanThread::TDirScanThread(TDirNode* ARootNode, TDirScanThreadList* AOwner,
                               TDirScanFunction AScanFunction)
    : FOwner(AOwner),
      // The path is taken while the main thread holds the tree: the thread
      // itself never reads above its root.
      FRun(std::make_shared<TRun>(ARootNode, std::move(AScanFunction), ARootNode->GetFullPathName(),
                                  CurrentScanOptions()))
{
}

TDirScanThread::~TDirScanThread()
{
    // The root node may be gone by now: nothing touches it here. The pool
    // frees a running thread only once its scan is over or it was left
    // behind (then it is detached).
    AskToStop(false);
    if (FThread.Joinable())
        FThread.Join();
}

TDirScanner* TDirScanThread::DirScanner() const
{
    return FRun ? &FRun->Scanner : nullptr;
}

std::string TDirScanThread::CurrentDir() const
{
    return FRun ? FRun->Scanner.CurrentDir() : std::string();
}

void TDirScanThread::Start()
{
    try {
        FThread = TWorkerThread([this, run = FRun]() mutable { Execute(this, std::move(run)); });
    } catch (...) {
        // It never ran: its root is no longer waiting for it, and it still
        // leaves the pool and fires its event, so the pool does not wait for
        // it forever.
        AskToStop(true);
        DoTerminate();
        throw;
    }
}

bool TDirScanThread::StopScanning(std::chrono::milliseconds AWaitAtMost)
{
    return AskToStop(true) || WaitScanOver(std::chrono::steady_clock::now() + AWaitAtMost);
}

void TDirScanThread::RequestStop()
{
    AskToStop(true);
}

bool TDirScanThread::AskToStop(bool AReleaseRoot)
{
    if (!FStopAskedAt)
        FStopAskedAt = std::chrono::steady_clock::now();
    if (!FRun)
        return true; // left behind: nothing of the tree is its any more
    {
        std::lock_guard guard(FRun->StateLock);
        const bool abandoned = !FRun->Begun && !FRun->Terminated;
        FRun->Terminated = true;
        if (!FRun->ScanActive) {
            // It will not scan, or its scan is over. A root that was marked
            // as scanning for this thread is not waiting for it any more
            // (the caller holds the tree, so the node lives).
            if (abandoned && AReleaseRoot) {
                try {
                    FRun->Scanner.RootNode()->SetScanning(false);
                } catch (...) {
                    // Totals that overflow stay as they were; the flag is clear.
                }
            }
            return true;
        }
    }
    // The scan has begun or is about to: the scanner keeps a stop that comes
    // before it starts, so it ends within one entry unless the file system
    // does not answer.
    FRun->Scanner.StopScan();
    return false;
}

bool TDirScanThread::ScanOver() const
{
    if (!FRun)
        return true;
    std::lock_guard guard(FRun->StateLock);
    return !FRun->ScanActive;
}

bool TDirScanThread::WaitScanOver(std::chrono::steady_clock::time_point ADeadline) const
{
    for (;;) {
        if (ScanOver())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= ADeadline)
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(StopPollMs), ADeadline - now));
    }
}

bool TDirScanThread::StopOverdue(std::chrono::milliseconds AAfter) const
{
    return FStopAskedAt && std::chrono::steady_clock::now() - *FStopAskedAt >= AAfter;
}

bool TDirScanThread::LeaveBehindIfScanning()
{
    if (!FRun)
        return false;
    {
        std::lock_guard guard(FRun->StateLock);
        if (!FRun->ScanActive)
            return false;
        FRun->LeftBehind = true;
        LeftBehindCount.fetch_add(1);
    }
    // From here on the thread uses only its run: this object may go first.
    FThread.LeaveBehind();
    FLeftBehind = true;
    FRootNodeReleased = true;
    return true;
}

void TDirScanThread::Execute(TDirScanThread* AThread, std::shared_ptr<TRun> ARun)
{
    // Below the priority of the thread that started it, however nice that one is.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, gettid());
    if (errno == 0)
        setpriority(PRIO_PROCESS, gettid(), std::min(nice + LowerPriorityStep, MaxNice));
    bool scan = false;
    {
        std::lock_guard guard(ARun->StateLock);
        scan = !ARun->Terminated;
        ARun->ScanActive = scan;
        ARun->Begun = true;
    }
    std::optional<Exception> failure;
    bool leftBehind = false;
    if (scan) {
        try {
            if (ARun->ScanFunction)
                ARun->ScanFunction(ARun->Scanner, ARun->Path, ARun->Options);
            else
                ARun->Scanner.StartScan(ARun->Path, ARun->Options);
        } catch (const Exception& e) {
            failure.emplace(e.Message());
        } catch (const std::exception& e) {
            failure.emplace(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            failure.emplace(QStringLiteral("Unknown exception"));
        }
        // From here on the thread no longer touches its root node, unless it
        // was left behind, in which case the root is its own.
        std::lock_guard guard(ARun->StateLock);
        ARun->ScanActive = false;
        leftBehind = ARun->LeftBehind;
    }
    if (leftBehind) {
        // Nobody shows or reaches the subtree any more; the main thread frees
        // it at its next drain. What went wrong concerns nobody now.
        RetiredNodes().RetireNode(ARun->Scanner.RootNode());
        ARun.reset();
        LeftBehindCount.fetch_sub(1);
        return;
    }
    if (failure)
        AThread->ReportError(*failure);
    AThread->DoTerminate();
}

void TDirScanThread::ReportError(const Exception& Error)
{
    // The box is shown by the main thread while this thread waits; at
    // shutdown the pool cancels it. Either way the error is logged once.
    FInErrorBox.store(true);
    try {
        ShowExceptionError(Error);
    } catch (...) {
        // A box that cannot be shown still leaves the log line below.
    }
    FInErrorBox.store(false);
    try {
        Logger().Error(Error.Message(), Error);
    } catch (...) {
        // Nothing is left to tell; the thread still ends normally.
    }
}

void TDirScanThread::DoTerminate()
{
    if (TDirScanThreadList* owner = FOwner.load())
        owner->ThreadEnded(this);
    FFinished.store(true);
}

// ------------------------------------------------------------ TDirScanThreadList

namespace {

// How long StopAllChildren waits for the scans below a folder before it
// leaves them behind: their subtrees are freed anyway, so nothing is lost.
constexpr std::chrono::milliseconds ChildStopGrace{50};

bool IsStrictlyBelow(const TDirNode* ANode, const TGroupNode* AAncestor)
{
    for (const TGroupNode* node = ANode->Parent(); node; node = node->Parent())
        if (node == AAncestor)
            return true;
    return false;
}

} // namespace

TDirScanThreadList::TDirScanThreadList(int AMaxThreads, TDirScanFunction AScanFunction)
    : FMaxThreads(AMaxThreads), FScanFunction(std::move(AScanFunction))
{
}

TDirScanThreadList::~TDirScanThreadList()
{
    // Stop every thread; those whose scan does not end in time are left
    // behind. Then detach the rest from the pool: they end without touching
    // it and are joined here.
    {
        std::lock_guard guard(FLock);
        for (TDirScanThread* thread : FList)
            thread->AskToStop(false);
    }
    const auto deadline = std::chrono::steady_clock::now() + LeaveBehindAfter;
    WaitCancellingErrorBoxes(
        [&] {
            std::lock_guard guard(FLock);
            return std::chrono::steady_clock::now() >= deadline ||
                   std::all_of(FList.begin(), FList.end(), [](TDirScanThread* thread) { return thread->ScanOver(); });
        },
        StopPollMs);
    LeaveBehindOverdue(std::chrono::milliseconds(0));
    {
        std::lock_guard guard(FLock);
        for (const auto& thread : FThreads)
            thread->FOwner.store(nullptr);
        FList.clear();
    }
    WaitCancellingErrorBoxes(
        [this] {
            return std::all_of(FThreads.begin(), FThreads.end(), [](const auto& thread) {
                return !thread->FThread.Joinable() || thread->FFinished.load();
            });
        },
        StopPollMs);
    for (const auto& thread : FThreads)
        if (thread->FThread.Joinable())
            thread->FThread.Join();
    FThreads.clear();
    FEndedQueue.CancelPending();
}

TDirScanThread* TDirScanThreadList::Add(TDirNode* ARootNode)
{
    std::lock_guard guard(FLock);
    if (static_cast<int>(FList.size()) >= FMaxThreads)
        return nullptr;
    auto thread = std::unique_ptr<TDirScanThread>(new TDirScanThread(ARootNode, this, FScanFunction));
    FList.push_back(thread.get());
    FThreads.push_back(std::move(thread));
    return FThreads.back().get();
}

void TDirScanThreadList::Remove(TDirScanThread* AThread)
{
    std::lock_guard guard(FLock);
    const auto it = std::find(FList.begin(), FList.end(), AThread);
    if (it != FList.end())
        FList.erase(it);
}

bool TDirScanThreadList::IsEmpty() const
{
    std::lock_guard guard(FLock);
    return FList.empty();
}

int TDirScanThreadList::Count() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FList.size());
}

bool TDirScanThreadList::IsFull() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FList.size()) >= FMaxThreads;
}

std::string TDirScanThreadList::GetFirstThreadCurrentDir() const
{
    std::lock_guard guard(FLock);
    return FList.empty() ? std::string() : FList.front()->CurrentDir();
}

int TDirScanThreadList::LeftBehindRunning()
{
    return LeftBehindCount.load();
}

void TDirScanThreadList::StopAll()
{
    std::lock_guard guard(FLock);
    for (TDirScanThread* thread : FList)
        thread->RequestStop();
}

bool TDirScanThreadList::HasStoppingThreads() const
{
    std::lock_guard guard(FLock);
    return std::any_of(FList.begin(), FList.end(),
                       [](const TDirScanThread* thread) { return thread->FStopAskedAt.has_value(); });
}

int TDirScanThreadList::LeaveBehindOverdue(std::chrono::milliseconds AAfter)
{
    std::vector<TDirScanThread*> left;
    {
        std::lock_guard guard(FLock);
        // A copy: leaving a thread behind takes it (and those below it) out of the list.
        const std::vector<TDirScanThread*> threads = FList;
        for (TDirScanThread* thread : threads)
            if (!thread->FRootNodeReleased && thread->StopOverdue(AAfter))
                LeaveBehind(thread, left);
    }
    FinishLeavingBehind(left);
    return static_cast<int>(left.size());
}

std::vector<TDirScanThread*> TDirScanThreadList::ThreadsBelow(const TGroupNode* ANode) const
{
    std::vector<TDirScanThread*> below;
    for (const auto& thread : FThreads)
        if (!thread->FRootNodeReleased && thread->FRun && IsStrictlyBelow(thread->FRun->Scanner.RootNode(), ANode))
            below.push_back(thread.get());
    return below;
}

void TDirScanThreadList::LeaveBehind(TDirScanThread* AThread, std::vector<TDirScanThread*>& ALeft)
{
    TDirNode* root = AThread->FRun->Scanner.RootNode();
    // The scans below its root leave with its subtree: they go first, and
    // the ended ones no longer report on their roots.
    for (TDirScanThread* below : ThreadsBelow(root)) {
        if (std::find(FList.begin(), FList.end(), below) != FList.end() && !below->AskToStop(true))
            LeaveBehind(below, ALeft);
        below->FRootNodeReleased = true;
    }
    if (!AThread->LeaveBehindIfScanning())
        return; // its scan ended meanwhile: it ends as usual
    std::erase(FList, AThread);
    ALeft.push_back(AThread);
}

void TDirScanThreadList::FinishLeavingBehind(const std::vector<TDirScanThread*>& ALeft)
{
    for (TDirScanThread* thread : ALeft) {
        // The thread may already have returned and retired its root; only
        // the main thread frees what was retired, so the node still lives.
        TDirNode* root = thread->FRun->Scanner.RootNode();
        const std::string path = thread->FRun->Path;
        thread->FRun.reset();
        Logger().Info(QStringLiteral("Scan left behind, it did not end after a stop: ") +
                      QFile::decodeName(QByteArray::fromStdString(path)));
        if (FOnLeaveBehind) {
            FOnLeaveBehind(root);
        } else if (TGroupNode* parent = root->Parent()) {
            parent->ReplaceChildNode(root, nullptr);
        }
        FEndedQueue.Post([this, thread] { DeliverTermination(thread); });
    }
}

int TDirScanThreadList::StopAllChildren(TGroupNode* ANode)
{
    std::vector<TDirScanThread*> left;
    int stopped = 0;
    {
        std::lock_guard guard(FLock);
        // Threads that ended but whose event is still due are marked as well: the
        // caller frees their root nodes too.
        const std::vector<TDirScanThread*> below = ThreadsBelow(ANode);
        std::vector<TDirScanThread*> running;
        for (TDirScanThread* thread : below)
            if (std::find(FList.begin(), FList.end(), thread) != FList.end()) {
                ++stopped;
                if (!thread->AskToStop(true))
                    running.push_back(thread);
            }
        const auto deadline = std::chrono::steady_clock::now() + ChildStopGrace;
        for (TDirScanThread* thread : running)
            if (!thread->FRootNodeReleased && !thread->WaitScanOver(deadline))
                LeaveBehind(thread, left);
        for (TDirScanThread* thread : below)
            thread->FRootNodeReleased = true;
    }
    FinishLeavingBehind(left);
    return stopped;
}

void TDirScanThreadList::StopAndWaitFor()
{
    {
        std::lock_guard guard(FLock);
        for (TDirScanThread* thread : FList) {
            thread->FOnTerminate = nullptr;
            thread->RequestStop();
        }
    }
    // Scans that end within the time go as usual; the others are left behind.
    const auto deadline = std::chrono::steady_clock::now() + LeaveBehindAfter;
    WaitCancellingErrorBoxes(
        [&] { return IsEmpty() || std::chrono::steady_clock::now() >= deadline; }, StopPollMs);
    LeaveBehindOverdue(std::chrono::milliseconds(0));
    // The rest are past their scan: they end as soon as their boxes are cancelled.
    WaitCancellingErrorBoxes([this] { return IsEmpty(); }, StopPollMs);
}

void TDirScanThreadList::WaitCancellingErrorBoxes(const std::function<bool()>& Done, int PollMs)
{
    // The main thread does not run its event loop while it waits here, so a
    // box that a thread waits for could never be shown: cancel it instead.
    while (!Done()) {
        if (std::any_of(FThreads.begin(), FThreads.end(),
                        [](const auto& thread) { return thread->FInErrorBox.load(); }))
            ShutdownMessageBoxes();
        SleepMs(PollMs);
    }
}

void TDirScanThreadList::ThreadEnded(TDirScanThread* AThread)
{
    {
        std::lock_guard guard(FLock);
        if (AThread->FOwner.load() != this)
            return; // detached by the pool's destruction, which frees it
        const auto it = std::find(FList.begin(), FList.end(), AThread);
        if (it != FList.end())
            FList.erase(it);
    }
    FEndedQueue.Post([this, AThread] { DeliverTermination(AThread); });
}

void TDirScanThreadList::DeliverTermination(TDirScanThread* AEnded)
{
    const auto it = std::find_if(FThreads.begin(), FThreads.end(),
                                 [AEnded](const auto& thread) { return thread.get() == AEnded; });
    if (it == FThreads.end())
        return;
    // Owned here until the event has run; freed afterwards, also when the
    // event throws (the queue keeps the events after it). A thread left
    // behind is detached: there is nothing to join.
    std::unique_ptr<TDirScanThread> thread = std::move(*it);
    FThreads.erase(it);
    if (thread->FThread.Joinable())
        thread->FThread.Join();
    if (thread->FOnTerminate) {
        const TDirScanThread::TTerminateEvent event = thread->FOnTerminate;
        event(thread.get());
    }
}
