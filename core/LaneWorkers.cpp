#include "core/LaneWorkers.h"

#include "core/GuiThreadQueue.h"
#include "core/MountTable.h"
#include "core/WorkerThreads.h"

#include <deque>
#include <map>
#include <mutex>

struct TLaneWorkers::TShared
{
    struct TLane
    {
        std::deque<TJob> Jobs;
        bool Running = false;
        TWorkerThread Thread;
    };

    std::mutex Lock;
    TGuiThreadQueue* Queue = nullptr;   // under Lock; null once the owner is gone
    std::map<std::string, TLane> Lanes; // under Lock (the thread objects: GUI thread)

    // GUI thread only.
    bool Alive = true;
    int Pending = 0;

    static void Work(const std::shared_ptr<TShared>& AShared, const std::string& ALane);
};

void TLaneWorkers::TShared::Work(const std::shared_ptr<TShared>& AShared, const std::string& ALane)
{
    TShared& shared = *AShared;
    for (;;) {
        TJob job;
        {
            std::lock_guard lock(shared.Lock);
            TLane& lane = shared.Lanes[ALane];
            if (lane.Jobs.empty() || !shared.Queue) {
                lane.Running = false;
                return;
            }
            job = std::move(lane.Jobs.front());
            lane.Jobs.pop_front();
        }
        TAnswer answer;
        try {
            answer = job();
        } catch (...) {
            // A read that fails answers nothing; the counter still drops.
        }
        std::lock_guard lock(shared.Lock);
        if (shared.Queue)
            shared.Queue->Post([AShared, answer = std::move(answer)] {
                if (!AShared->Alive)
                    return;
                --AShared->Pending;
                if (answer)
                    answer();
            });
    }
}

TLaneWorkers::TLaneWorkers(TGuiThreadQueue& AQueue) : FShared(std::make_shared<TShared>())
{
    FShared->Queue = &AQueue;
}

TLaneWorkers::~TLaneWorkers()
{
    FShared->Alive = false;
    std::lock_guard lock(FShared->Lock);
    FShared->Queue = nullptr;
    for (auto& [name, lane] : FShared->Lanes) {
        lane.Jobs.clear();
        if (!lane.Thread.Joinable())
            continue;
        // A running worker may be blocked in the file system for good; a
        // stopped one has left the lock behind and only returns.
        if (lane.Running)
            lane.Thread.LeaveBehind();
        else
            lane.Thread.Join();
    }
}

std::string TLaneWorkers::LaneFor(const std::string& APath)
{
    return LaneFor(ReadMountTable(), APath);
}

std::string TLaneWorkers::LaneFor(const std::vector<TMountEntry>& ATable, const std::string& APath)
{
    const TMountEntry* mount = FindMountOf(ATable, APath);
    return mount ? mount->MountPoint : APath;
}

void TLaneWorkers::Run(const std::string& ALane, TJob AJob)
{
    ++FShared->Pending;
    std::lock_guard lock(FShared->Lock);
    // Lanes whose worker has stopped are dropped, so that lanes of passing
    // paths do not pile up.
    for (auto it = FShared->Lanes.begin(); it != FShared->Lanes.end();) {
        if (it->second.Running || it->first == ALane) {
            ++it;
            continue;
        }
        if (it->second.Thread.Joinable())
            it->second.Thread.Join();
        it = FShared->Lanes.erase(it);
    }
    TShared::TLane& lane = FShared->Lanes[ALane];
    lane.Jobs.push_back(std::move(AJob));
    if (lane.Running)
        return;
    if (lane.Thread.Joinable())
        lane.Thread.Join(); // it found no work and is returning
    lane.Running = true;
    lane.Thread = TWorkerThread([shared = FShared, ALane] { TShared::Work(shared, ALane); });
}

int TLaneWorkers::PendingCount() const
{
    return FShared->Pending;
}
