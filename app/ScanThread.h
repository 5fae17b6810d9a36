#pragma once

#include "core/DirScan.h"
#include "core/GuiThreadQueue.h"
#include "core/SysUtils.h"
#include "core/TreeTypes.h"
#include "core/WorkerThreads.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TDirScanThreadList;

// How a thread runs its scan. The program calls the scanner's StartScan;
// tests substitute a function to hold a scan at a chosen moment or to make it
// fail.
using TDirScanFunction =
    std::function<void(TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options)>;

// How long a scan may take to end after it was asked to stop before its
// thread is left behind: a listing stuck in a dead mount may never return.
inline constexpr std::chrono::milliseconds LeaveBehindAfter{1000};

// Called on the main thread when a running scan is left behind, before its
// thread can free ARoot: ARoot and its subtree must leave the tree, and every
// view of it, now. The thread frees them when (if) its listing returns.
using TLeaveBehindEvent = std::function<void(TDirNode* ARoot)>;

// One background scan: a TDirScanner over one folder node of the scan tree.
// Threads are created by the pool (Add) and stay owned by it: the main thread
// joins and frees each one after its termination event, so nothing it uses is
// freed while it runs. The one exception is a thread left behind (its scan
// did not end within LeaveBehindAfter of a stop; core/WorkerThreads.h): it
// keeps only its scanner and the subtree it scans, which has left the tree,
// and frees both when it returns; it touches nothing else, neither this
// object, the pool, the settings nor the main thread.
class TDirScanThread
{
public:
    // The termination event; runs in the main thread once the thread has
    // left the pool, with the ended thread as Sender.
    using TTerminateEvent = std::function<void(TDirScanThread* Sender)>;

    ~TDirScanThread();
    TDirScanThread(const TDirScanThread&) = delete;
    TDirScanThread& operator=(const TDirScanThread&) = delete;

    // The thread's scanner; none once the thread was left behind.
    TDirScanner* DirScanner() const;
    // The folder the scanner is working on (read under the scanner's lock);
    // empty once the thread was left behind.
    std::string CurrentDir() const;

    const TTerminateEvent& OnTerminate() const { return FOnTerminate; }
    void SetOnTerminate(TTerminateEvent Value) { FOnTerminate = std::move(Value); }

    // Runs the thread; called once, after the caller has set OnTerminate.
    void Start();

    // Asks the scan to stop and waits, at most AWaitAtMost, until the thread
    // will not scan or no longer touches its root node, also when the stop
    // arrives between Start and the moment the scanner begins. True when it
    // got there; false when the scan still runs. A thread stopped before it
    // began clears its root's Scanning flag: no scan will reach the node.
    bool StopScanning(std::chrono::milliseconds AWaitAtMost = LeaveBehindAfter);
    // Asks the scan to stop and returns at once.
    void RequestStop();

    // True once its root node is no longer the tree's to report on: a
    // StopAllChildren caller frees it right after, or the thread was left
    // behind with it. The termination event must not walk from it.
    bool RootNodeReleased() const { return FRootNodeReleased; }
    // True once the thread was left behind (main thread).
    bool LeftBehind() const { return FLeftBehind; }

private:
    friend class TDirScanThreadList;
    // What the running thread uses: shared by this object and the thread, so
    // that a thread left behind keeps it after this object is gone.
    struct TRun;

    TDirScanThread(TDirNode* ARootNode, TDirScanThreadList* AOwner, TDirScanFunction AScanFunction);

    // Asks the scan to stop; true when it will not scan or its scan is over.
    // AReleaseRoot: a thread stopped before it began clears its root's
    // Scanning flag (main thread, while the tree lives).
    bool AskToStop(bool AReleaseRoot);
    // Waits until the scan is over, or until ADeadline; true when it is.
    bool WaitScanOver(std::chrono::steady_clock::time_point ADeadline) const;
    bool ScanOver() const;
    // Main thread: asked to stop at least AAfter ago.
    bool StopOverdue(std::chrono::milliseconds AAfter) const;
    // Main thread: leaves the thread behind when its scan still runs (the
    // thread is left behind and from then on frees its root when it returns);
    // false when the scan is over, so that the thread ends as usual.
    bool LeaveBehindIfScanning();
    static void Execute(TDirScanThread* AThread, std::shared_ptr<TRun> ARun);
    void ReportError(const Exception& Error);
    void DoTerminate();

    std::atomic<TDirScanThreadList*> FOwner;
    std::shared_ptr<TRun> FRun;     // main thread; none once left behind
    TTerminateEvent FOnTerminate;   // main thread only
    bool FRootNodeReleased = false; // main thread only
    bool FLeftBehind = false;       // main thread only
    // When the first stop was asked for (main thread only).
    std::optional<std::chrono::steady_clock::time_point> FStopAskedAt;
    TWorkerThread FThread;

    // Set while the thread waits for its error box; lets the pool's shutdown
    // cancel the box instead of waiting for the user.
    std::atomic<bool> FInErrorBox{false};
    std::atomic<bool> FFinished{false}; // past its last use of the pool
};

// The pool of scan threads that the scan control owns (at most MaxThreads at
// once). A thread leaves the pool before its termination event runs in the
// main thread, so the event that finds the pool empty is the end of the last
// scan. Every operation is called from the main thread, the one that created
// the pool; termination events reach it through the pool's TGuiThreadQueue. A
// termination event must not destroy the pool that delivers it. No operation
// waits for a thread without limit: a scan that does not end within
// LeaveBehindAfter of a stop is left behind (its thread leaves the pool, its
// termination event runs, OnLeaveBehind takes its root out of the tree).
class TDirScanThreadList
{
public:
    explicit TDirScanThreadList(int AMaxThreads, TDirScanFunction AScanFunction = {});
    ~TDirScanThreadList();
    TDirScanThreadList(const TDirScanThreadList&) = delete;
    TDirScanThreadList& operator=(const TDirScanThreadList&) = delete;

    int MaxThreads() const { return FMaxThreads; }

    // Takes the root of a scan left behind out of the tree (see
    // TLeaveBehindEvent); unset: the root is taken out of its parent's
    // children, and a root without a parent must not be freed by its owner.
    // Never called with the pool's lock held: it may use the pool.
    void SetOnLeaveBehind(TLeaveBehindEvent Value) { FOnLeaveBehind = std::move(Value); }

    // A new, not yet started thread for ARootNode, or none when the pool is
    // full. The thread's path and scan options are taken now.
    TDirScanThread* Add(TDirNode* ARootNode);
    void Remove(TDirScanThread* AThread);
    bool IsEmpty() const;
    bool IsFull() const;
    // Number of threads held.
    int Count() const;
    // The first thread's current folder, empty when the pool is empty.
    std::string GetFirstThreadCurrentDir() const;

    // Asks every thread's scan to stop and returns at once; the threads end
    // on their own afterwards (LeaveBehindOverdue deals with those that do not).
    void StopAll();
    // Leaves behind every thread asked to stop at least AAfter ago whose scan
    // still runs, together with the scans below its root; returns how many.
    int LeaveBehindOverdue(std::chrono::milliseconds AAfter = LeaveBehindAfter);
    // Whether a thread asked to stop is still held (LeaveBehindOverdue may
    // have work later).
    bool HasStoppingThreads() const;
    // Stops the threads whose root lies strictly below ANode and returns how
    // many it stopped; a scan that does not end at once is left behind (its
    // root goes with ANode's children, which the caller frees). It marks them
    // (RootNodeReleased), and also the ended ones below ANode whose
    // termination event is still due: the caller frees their root nodes next.
    int StopAllChildren(TGroupNode* ANode);
    // Clears every thread's termination event, stops them and waits until the
    // pool is empty, leaving behind the scans that do not end within
    // LeaveBehindAfter. Used at shutdown; an error box that a thread waits for
    // is cancelled (its message is logged).
    void StopAndWaitFor();

    // Threads left behind whose listing has not returned yet (all pools).
    static int LeftBehindRunning();

private:
    friend class TDirScanThread;

    // Called by an ending thread: leaves the list and queues the termination event.
    void ThreadEnded(TDirScanThread* AThread);
    // Main thread: joins and frees an ended thread, then runs its event.
    void DeliverTermination(TDirScanThread* AEnded);
    // Waits until Done() holds; cancels the error boxes that threads wait for.
    void WaitCancellingErrorBoxes(const std::function<bool()>& Done, int PollMs);
    // Under FLock: the threads not yet released whose root lies strictly below ANode.
    std::vector<TDirScanThread*> ThreadsBelow(const TGroupNode* ANode) const;
    // Under FLock: leaves AThread behind when its scan still runs, the scans
    // below its root first; the roots that left go to ALeft, in that order.
    void LeaveBehind(TDirScanThread* AThread, std::vector<TDirScanThread*>& ALeft);
    // Without FLock: takes the roots of the threads left behind out of the
    // tree, then queues their termination events.
    void FinishLeavingBehind(const std::vector<TDirScanThread*>& ALeft);

    const int FMaxThreads;
    TDirScanFunction FScanFunction;
    TLeaveBehindEvent FOnLeaveBehind;

    mutable std::mutex FLock;           // guards FList
    std::vector<TDirScanThread*> FList; // running threads, in the order they were added

    std::vector<std::unique_ptr<TDirScanThread>> FThreads; // every thread not yet freed; main thread only

    // The termination events that are due. An ending thread only posts here,
    // touches nothing of Qt's and never waits for the main thread. Events
    // still queued when the pool goes are dropped with it.
    TGuiThreadQueue FEndedQueue;
};
