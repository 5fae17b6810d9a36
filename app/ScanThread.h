#pragma once

#include "core/DirScan.h"
#include "core/GuiThreadQueue.h"
#include "core/SysUtils.h"
#include "core/TreeTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TDirScanThreadList;

// How a thread runs its scan. The program calls the scanner's StartScan;
// tests substitute a function to hold a scan at a chosen moment or to make it
// fail.
using TDirScanFunction =
    std::function<void(TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options)>;

// One background scan: a TDirScanner over one folder node of the scan tree.
// Threads are created by the pool (Add) and stay owned by it: the main thread
// joins and frees each one after its termination event, so no thread outlives
// the pool and nothing it uses is freed while it runs.
class TDirScanThread
{
public:
    // The termination event; runs in the main thread once the thread has
    // left the pool, with the ended thread as Sender.
    using TTerminateEvent = std::function<void(TDirScanThread* Sender)>;

    ~TDirScanThread();
    TDirScanThread(const TDirScanThread&) = delete;
    TDirScanThread& operator=(const TDirScanThread&) = delete;

    TDirScanner* DirScanner() const { return FDirScanner.get(); }
    // The folder the scanner is working on (read under the scanner's lock).
    std::string CurrentDir() const;

    const TTerminateEvent& OnTerminate() const { return FOnTerminate; }
    void SetOnTerminate(TTerminateEvent Value) { FOnTerminate = std::move(Value); }

    // Runs the thread; called once, after the caller has set OnTerminate.
    void Start();

    // Asks the scan to stop and returns when the thread will not scan or no
    // longer touches its root node, also when the stop arrives between Start
    // and the moment the scanner begins. A thread stopped before it began
    // clears its root's Scanning flag: no scan will reach the node.
    void StopScanning();

    // True once StopAllChildren has stopped this thread: its caller frees the
    // root node right after, so the termination event must not walk from it.
    bool RootNodeReleased() const { return FRootNodeReleased; }

private:
    friend class TDirScanThreadList;

    TDirScanThread(TDirNode* ARootNode, TDirScanThreadList* AOwner, TDirScanFunction AScanFunction);

    // StopScanning; AReleaseRoot: a thread stopped before it began clears
    // its root's Scanning flag (main thread, while the tree lives).
    void Stop(bool AReleaseRoot);
    void ReleaseRootNode();
    void Execute();
    void RunScan();
    void ReportError(const Exception& Error);
    void DoTerminate();

    std::atomic<TDirScanThreadList*> FOwner;
    std::unique_ptr<TDirScanner> FDirScanner;
    TDirScanFunction FScanFunction;
    // Translated by the main thread when the thread is made: workers never translate.
    const std::string FSmallFilesGroupName;
    TTerminateEvent FOnTerminate;   // main thread only
    bool FRootNodeReleased = false; // main thread only
    std::thread FThread;

    // Guards FTerminated and FScanActive, so that a stop either reaches the
    // thread before it begins its scan or waits for that scan to end.
    mutable std::mutex FStateLock;
    bool FTerminated = false;
    bool FScanActive = false;
    bool FBegun = false; // Execute has decided whether it scans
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
// termination event must not destroy the pool that delivers it.
class TDirScanThreadList
{
public:
    explicit TDirScanThreadList(int AMaxThreads, TDirScanFunction AScanFunction = {});
    ~TDirScanThreadList();
    TDirScanThreadList(const TDirScanThreadList&) = delete;
    TDirScanThreadList& operator=(const TDirScanThreadList&) = delete;

    int MaxThreads() const { return FMaxThreads; }

    // A new, not yet started thread for ARootNode, or none when the pool is full.
    TDirScanThread* Add(TDirNode* ARootNode);
    void Remove(TDirScanThread* AThread);
    bool IsEmpty() const;
    bool IsFull() const;
    // Number of threads held.
    int Count() const;
    // The first thread's current folder, empty when the pool is empty.
    std::string GetFirstThreadCurrentDir() const;

    // Stops every thread's scan; returns when every scanner is idle (the
    // threads end on their own afterwards).
    void StopAll();
    // Stops the threads whose root lies strictly below ANode and returns how
    // many it stopped. It marks them (RootNodeReleased), and also the ended
    // ones below ANode whose termination event is still due: the caller frees
    // their root nodes next.
    int StopAllChildren(TGroupNode* ANode);
    // Clears every thread's termination event, stops them and waits until the
    // pool is empty. Used at shutdown; an error box that a thread waits for is
    // cancelled (its message is logged).
    void StopAndWaitFor();

private:
    friend class TDirScanThread;

    // Called by an ending thread: leaves the list and queues the termination event.
    void ThreadEnded(TDirScanThread* AThread);
    // Main thread: joins and frees an ended thread, then runs its event.
    void DeliverTermination(TDirScanThread* AEnded);
    // Waits until Done() holds; cancels the error boxes that threads wait for.
    void WaitCancellingErrorBoxes(const std::function<bool()>& Done, int PollMs);

    const int FMaxThreads;
    TDirScanFunction FScanFunction;

    mutable std::mutex FLock;           // guards FList
    std::vector<TDirScanThread*> FList; // running threads, in the order they were added

    std::vector<std::unique_ptr<TDirScanThread>> FThreads; // every thread not yet freed; main thread only

    // The termination events that are due. An ending thread only posts here,
    // touches nothing of Qt's and never waits for the main thread. Events
    // still queued when the pool goes are dropped with it.
    TGuiThreadQueue FEndedQueue;
};
