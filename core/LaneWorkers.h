#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TGuiThreadQueue;
struct TMountEntry;

// One-off reads that may hang (stat, statvfs, a content sniff on a network
// mount whose server is gone) on worker threads, with their answers on the
// GUI thread.
//
// A job runs on the worker of its lane (callers pass the mount point of the
// path, LaneFor): one thread per lane while it has jobs, so a hung mount holds
// up only its own lane. The job returns the answer, a call that the GUI
// thread queue runs later, unless the workers have gone meanwhile.
//
// Threads: Run, PendingCount and the destructor are for the GUI thread; the
// jobs run on workers and must be thread-safe; the answers run on the GUI
// thread. The queue must outlive this object. A worker still blocked when the
// object goes is left behind (core/WorkerThreads.h); its answer is dropped.
class TLaneWorkers
{
public:
    using TAnswer = std::function<void()>;
    using TJob = std::function<TAnswer()>;

    explicit TLaneWorkers(TGuiThreadQueue& AQueue);
    ~TLaneWorkers();
    TLaneWorkers(const TLaneWorkers&) = delete;
    TLaneWorkers& operator=(const TLaneWorkers&) = delete;

    // The lane of a path: the mount point of the file system holding it (the
    // path itself when the mount table knows none). Reads the mount table,
    // which never blocks.
    static std::string LaneFor(const std::string& APath);
    // The same with a mount table already read.
    static std::string LaneFor(const std::vector<TMountEntry>& ATable, const std::string& APath);

    // Queues AJob on ALane's worker.
    void Run(const std::string& ALane, TJob AJob);
    // Jobs queued or running whose answer has not run yet.
    int PendingCount() const;

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
};
