#include "shell/PathProbe.h"

#include "core/GuiThreadQueue.h"

#include <deque>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

struct TPathProbe::TShared
{
    struct TJob
    {
        TKind Kind = pkDiskSpace;
        std::string Path;
    };
    struct TLane
    {
        std::deque<TJob> Jobs;
        bool Running = false;
        std::thread Thread;
    };

    TSpaceReader ReadSpace;
    TFolderTest FolderExists;
    TFolderLister ListFolders;

    std::mutex Lock;
    TGuiThreadQueue* Queue = nullptr;   // under Lock; null once the probe is gone
    std::map<std::string, TLane> Lanes; // under Lock (the thread objects: GUI thread)

    // GUI thread only.
    TPathProbe* Owner = nullptr;
    std::set<std::pair<TKind, std::string>> Pending;

    static void Work(const std::shared_ptr<TShared>& AShared, const std::string& ALane);
};

void TPathProbe::TShared::Work(const std::shared_ptr<TShared>& AShared, const std::string& ALane)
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
        if (job.Kind == pkSubFolders) {
            int error = 0;
            std::vector<TSubFolderEntry> folders = shared.ListFolders(job.Path, error);
            // Sorted here, off the GUI thread, as the user reads the names.
            SortSubFolders(folders);
            std::lock_guard lock(shared.Lock);
            if (shared.Queue)
                shared.Queue->Post(
                    [AShared, path = std::move(job.Path), folders = std::move(folders), error]() mutable {
                        if (AShared->Owner)
                            AShared->Owner->Listed(path, std::move(folders), error);
                    });
            continue;
        }
        TSpace space;
        bool exists = false;
        if (job.Kind == pkDiskSpace) {
            space.Known = true;
            if (const std::optional<TDiskSpace> read = shared.ReadSpace(job.Path)) {
                space.FreeBytes = read->FreeBytesAvailable;
                space.TotalBytes = read->TotalBytes;
            }
        } else {
            exists = shared.FolderExists(job.Path);
        }
        std::lock_guard lock(shared.Lock);
        if (shared.Queue)
            shared.Queue->Post([AShared, job, space, exists] {
                if (AShared->Owner)
                    AShared->Owner->Answered(job.Kind, job.Path, space, exists);
            });
    }
}

namespace {

bool IsExistingFolder(const std::string& APath)
{
    struct stat st;
    return ::stat(APath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TPathProbe::TPathProbe(TGuiThreadQueue& AQueue, TSpaceReader ASpaceReader, TFolderTest AFolderTest,
                       TFolderLister AFolderLister)
    : FShared(std::make_shared<TShared>())
{
    FShared->ReadSpace = ASpaceReader ? std::move(ASpaceReader) : TSpaceReader(GetDiskSpace);
    FShared->FolderExists = AFolderTest ? std::move(AFolderTest) : TFolderTest(IsExistingFolder);
    FShared->ListFolders = AFolderLister ? std::move(AFolderLister) : TFolderLister(ListSubFolders);
    FShared->Queue = &AQueue;
    FShared->Owner = this;
}

TPathProbe::~TPathProbe()
{
    FShared->Owner = nullptr;
    std::lock_guard lock(FShared->Lock);
    FShared->Queue = nullptr;
    for (auto& [name, lane] : FShared->Lanes) {
        lane.Jobs.clear();
        if (!lane.Thread.joinable())
            continue;
        // A running worker may be blocked in the file system for good; a
        // stopped one has left the lock behind and only returns.
        if (lane.Running)
            lane.Thread.detach();
        else
            lane.Thread.join();
    }
}

std::string TPathProbe::LaneFor(const std::vector<TMountEntry>& ATable, const std::string& APath)
{
    const TMountEntry* mount = FindMountOf(ATable, APath);
    return mount ? mount->MountPoint : APath;
}

void TPathProbe::RequestDiskSpace(const std::string& ALane, const std::string& APath)
{
    Request(pkDiskSpace, ALane, APath);
}

void TPathProbe::RequestFolderExists(const std::string& ALane, const std::string& APath)
{
    Request(pkFolderExists, ALane, APath);
}

void TPathProbe::RequestSubFolders(const std::string& ALane, const std::string& AFolder)
{
    Request(pkSubFolders, ALane, AFolder);
}

void TPathProbe::Request(TKind AKind, const std::string& ALane, const std::string& APath)
{
    if (!FShared->Pending.insert({AKind, APath}).second)
        return;
    std::lock_guard lock(FShared->Lock);
    // Lanes whose worker has stopped are dropped (a stopped worker has left
    // the lock behind and only returns), so that lanes of passing paths do
    // not pile up.
    for (auto it = FShared->Lanes.begin(); it != FShared->Lanes.end();) {
        if (it->second.Running || it->first == ALane) {
            ++it;
            continue;
        }
        if (it->second.Thread.joinable())
            it->second.Thread.join();
        it = FShared->Lanes.erase(it);
    }
    TShared::TLane& lane = FShared->Lanes[ALane];
    lane.Jobs.push_back({AKind, APath});
    if (lane.Running)
        return;
    if (lane.Thread.joinable())
        lane.Thread.join(); // it found no work and is returning
    lane.Running = true;
    lane.Thread = std::thread(TShared::Work, FShared, ALane);
}

void TPathProbe::Answered(TKind AKind, const std::string& APath, TSpace ASpace, bool AExists)
{
    FShared->Pending.erase({AKind, APath});
    if (AKind == pkDiskSpace)
        FSpaces[APath] = ASpace;
    else
        FFolders[APath] = AExists;
    if (OnAnswer)
        OnAnswer(AKind, APath);
}

void TPathProbe::Listed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int AError)
{
    FShared->Pending.erase({pkSubFolders, AFolder});
    if (OnSubFolders)
        OnSubFolders(AFolder, std::move(AFolders), AError);
}

TPathProbe::TSpace TPathProbe::KnownDiskSpace(const std::string& APath) const
{
    const auto it = FSpaces.find(APath);
    return it == FSpaces.end() ? TSpace{} : it->second;
}

TPathProbe::TFolderState TPathProbe::KnownFolderState(const std::string& APath) const
{
    const auto it = FFolders.find(APath);
    if (it == FFolders.end())
        return fsUnknown;
    return it->second ? fsExists : fsMissing;
}

int TPathProbe::PendingCount() const
{
    return int(FShared->Pending.size());
}
