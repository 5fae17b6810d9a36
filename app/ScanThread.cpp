#include "app/ScanThread.h"

#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "core/QxLogger.h"
#include "core/SysUtils.h"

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

TDirScanThread::TDirScanThread(TDirNode* ARootNode, TDirScanThreadList* AOwner,
                               TDirScanFunction AScanFunction)
    : FOwner(AOwner), FDirScanner(std::make_unique<TDirScanner>(ARootNode)),
      FScanFunction(std::move(AScanFunction)), FSmallFilesGroupName(TDirNode::SmallFilesGroupName())
{
}

TDirScanThread::~TDirScanThread()
{
    // The root node may be gone by now: nothing touches it here.
    Stop(false);
    if (FThread.joinable())
        FThread.join();
}

std::string TDirScanThread::CurrentDir() const
{
    return FDirScanner->CurrentDir();
}

void TDirScanThread::Start()
{
    try {
        FThread = std::thread([this] { Execute(); });
    } catch (...) {
        // It never ran: its root is no longer waiting for it, and it still
        // leaves the pool and fires its event, so the pool does not wait for
        // it forever.
        Stop(true);
        DoTerminate();
        throw;
    }
}

void TDirScanThread::StopScanning()
{
    Stop(true);
}

void TDirScanThread::Stop(bool AReleaseRoot)
{
    {
        std::lock_guard guard(FStateLock);
        const bool abandoned = !FBegun && !FTerminated;
        FTerminated = true;
        if (!FScanActive) {
            // It will not scan, or its scan is over. A root that was marked
            // as scanning for this thread is not waiting for it any more
            // (the caller holds the tree, so the node lives).
            if (abandoned && AReleaseRoot)
                ReleaseRootNode();
            return;
        }
    }
    // The scan has begun or is about to: the scanner keeps a stop that comes
    // before it starts, so this wait ends within one entry either way.
    FDirScanner->StopScan();
    for (;;) {
        {
            std::lock_guard guard(FStateLock);
            if (!FScanActive)
                return;
        }
        SleepMs(StopPollMs);
    }
}

void TDirScanThread::ReleaseRootNode()
{
    try {
        FDirScanner->RootNode()->SetScanning(false);
    } catch (...) {
        // Totals that overflow stay as they were; the flag is clear.
    }
}

void TDirScanThread::Execute()
{
    // Below the priority of the thread that started it, however nice that one is.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, gettid());
    if (errno == 0)
        setpriority(PRIO_PROCESS, gettid(), std::min(nice + LowerPriorityStep, MaxNice));
    bool scan = false;
    {
        std::lock_guard guard(FStateLock);
        scan = !FTerminated;
        FScanActive = scan;
        FBegun = true;
    }
    if (scan)
        RunScan();
    DoTerminate();
}

void TDirScanThread::RunScan()
{
    std::optional<Exception> failure;
    try {
        // Read once, at the start: the settings dialog may change them while
        // the scan runs; the change applies to the next scan.
        const TSettings* settings = TSettings::GetInstance();
        TDirScanOptions options;
        options.GroupFileSize = settings->GroupSmallFiles() ? settings->GroupFileSize() : 0;
        options.MaxNumberOfTopItems = settings->MaxMruItems();
        options.SmallFilesGroupName = FSmallFilesGroupName;
        const std::string path = FDirScanner->RootNode()->GetFullPathName();
        if (FScanFunction)
            FScanFunction(*FDirScanner, path, options);
        else
            FDirScanner->StartScan(path, options);
    } catch (const Exception& e) {
        failure.emplace(e.Message());
    } catch (const std::exception& e) {
        failure.emplace(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        failure.emplace(QStringLiteral("Unknown exception"));
    }
    {
        // From here on the thread no longer touches its root node.
        std::lock_guard guard(FStateLock);
        FScanActive = false;
    }
    if (failure)
        ReportError(*failure);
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

TDirScanThreadList::TDirScanThreadList(int AMaxThreads, TDirScanFunction AScanFunction)
    : FMaxThreads(AMaxThreads), FScanFunction(std::move(AScanFunction))
{
}

TDirScanThreadList::~TDirScanThreadList()
{
    // Detach every thread and stop it; the threads then end without touching
    // the pool. They are joined here, so none outlives the pool.
    {
        std::lock_guard guard(FLock);
        for (const auto& thread : FThreads)
            thread->FOwner.store(nullptr);
        for (TDirScanThread* thread : FList)
            thread->Stop(false);
        FList.clear();
    }
    WaitCancellingErrorBoxes(
        [this] {
            return std::all_of(FThreads.begin(), FThreads.end(), [](const auto& thread) {
                return !thread->FThread.joinable() || thread->FFinished.load();
            });
        },
        StopPollMs);
    for (const auto& thread : FThreads)
        if (thread->FThread.joinable())
            thread->FThread.join();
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

void TDirScanThreadList::StopAll()
{
    std::lock_guard guard(FLock);
    for (TDirScanThread* thread : FList)
        thread->StopScanning();
}

int TDirScanThreadList::StopAllChildren(TGroupNode* ANode)
{
    std::lock_guard guard(FLock);
    int stopped = 0;
    // Threads that ended but whose event is still due are marked as well: the
    // caller frees their root nodes too.
    for (const auto& thread : FThreads) {
        if (thread->FRootNodeReleased)
            continue;
        bool below = false;
        for (const TGroupNode* node = thread->FDirScanner->RootNode()->Parent(); node; node = node->Parent())
            if (node == ANode) {
                below = true;
                break;
            }
        if (!below)
            continue;
        if (std::find(FList.begin(), FList.end(), thread.get()) != FList.end()) {
            thread->StopScanning();
            ++stopped;
        }
        thread->FRootNodeReleased = true;
    }
    return stopped;
}

void TDirScanThreadList::StopAndWaitFor()
{
    {
        std::lock_guard guard(FLock);
        for (TDirScanThread* thread : FList) {
            thread->FOnTerminate = nullptr;
            thread->StopScanning();
        }
    }
    WaitCancellingErrorBoxes([this] { return IsEmpty(); }, EmptyPollMs);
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
    // event throws (the queue keeps the events after it).
    std::unique_ptr<TDirScanThread> thread = std::move(*it);
    FThreads.erase(it);
    if (thread->FThread.joinable())
        thread->FThread.join();
    if (thread->FOnTerminate) {
        const TDirScanThread::TTerminateEvent event = thread->FOnTerminate;
        event(thread.get());
    }
}
