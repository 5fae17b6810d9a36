#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

// The one road from worker threads to the GUI thread.
//
// Threads: the queue is created, drained and destroyed on the GUI thread (the
// thread whose event loop runs the calls). Post() may be called from any
// thread and never blocks on the GUI thread: it appends under a short lock and
// wakes the event loop through an eventfd. Calls run in posting order.
//
// Lifetime: the owner makes sure that no worker posts once the queue is gone
// (it joins or detaches its workers first). Calls still pending when the queue
// is destroyed, or when CancelPending() runs, are dropped without running.
//
// Why an eventfd and not QCoreApplication::postEvent: Qt's posted-event list
// is guarded by locks that ThreadSanitizer cannot see, so a post from a worker
// looks like a race; the eventfd and our own mutex are visible to it.
class TGuiThreadQueue
{
public:
    using TCall = std::function<void()>;

    TGuiThreadQueue();
    ~TGuiThreadQueue();
    TGuiThreadQueue(const TGuiThreadQueue&) = delete;
    TGuiThreadQueue& operator=(const TGuiThreadQueue&) = delete;

    // Any thread: queues ACall to run on the GUI thread.
    void Post(TCall ACall);
    // GUI thread: runs every call queued so far (also called by the event
    // loop when the eventfd signals). A call may post again; that one runs in
    // the next round. When a call throws, the exception leaves Drain and the
    // calls after it stay queued, ahead of later posts.
    void Drain();
    // Any thread: drops the calls not yet run.
    void CancelPending();
    // Any thread: number of calls waiting.
    size_t PendingCount() const;

private:
    int FWakeFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    mutable std::mutex FLock;
    std::deque<TCall> FCalls;
};

// A worker's road to a queue that its owner may stop listening to: once the
// owner has closed it (it goes on without the worker, or leaves the worker
// behind), posts are dropped, so a worker that outlives its owner never
// touches the owner's queue.
//
// Threads: Post from any thread; Close on the queue's (GUI) thread. The road
// is shared between owner and worker (it outlives the queue only closed).
class TGuiThreadRoad
{
public:
    explicit TGuiThreadRoad(TGuiThreadQueue& AQueue) : FQueue(&AQueue) {}
    TGuiThreadRoad(const TGuiThreadRoad&) = delete;
    TGuiThreadRoad& operator=(const TGuiThreadRoad&) = delete;

    // Queues ACall unless the road is closed; false (ACall dropped) then.
    bool Post(TGuiThreadQueue::TCall ACall)
    {
        std::lock_guard guard(FLock);
        if (!FQueue)
            return false;
        FQueue->Post(std::move(ACall));
        return true;
    }
    // No post reaches the queue from now on.
    void Close()
    {
        std::lock_guard guard(FLock);
        FQueue = nullptr;
    }

private:
    std::mutex FLock;
    TGuiThreadQueue* FQueue; // under FLock; null once closed
};
