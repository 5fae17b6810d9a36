/*
 * Runs free-space reads, folder tests and sub-folder listings as jobs on TLaneWorkers and brings
 * their results back to the GUI thread. Request drops a question whose kind and path are already
 * in FPending. Otherwise it hands the lane a job that calls a captured copy of the reader and
 * returns an answer closure. That closure later runs Answered or Listed, which clear the pending
 * entry first. Answered stores space and existence results before calling OnAnswer, while a
 * listing goes straight to OnSubFolders and is not kept.
 */
#include "shell/PathProbe.h"

#include "core/LaneWorkers.h"
#include "core/QxFileUtils.h"

// An empty std::function stands for the default, so a caller can replace one reader and leave the
// others alone.
TPathProbe::TPathProbe(TGuiThreadQueue& AQueue, TSpaceReader ASpaceReader, TFolderTest AFolderTest,
                       TFolderLister AFolderLister)
    : FReadSpace(ASpaceReader ? std::move(ASpaceReader) : TSpaceReader(GetDiskSpace)),
      FFolderExists(AFolderTest ? std::move(AFolderTest) : TFolderTest(IsExistingFolder)),
      FListFolders(AFolderLister ? std::move(AFolderLister) : TFolderLister(ListSubFolders)),
      FWorkers(std::make_unique<TLaneWorkers>(AQueue))
{
}

TPathProbe::~TPathProbe() = default;

std::string TPathProbe::LaneFor(const std::vector<TMountEntry>& ATable, const std::string& APath)
{
    return TLaneWorkers::LaneFor(ATable, APath);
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
    // The key is kind and path, not lane, so two lanes asking about one path share one job. For
    // example, RequestDiskSpace twice for "/mnt/a/x" before the answer queues a single read. Both
    // callers still learn of it, because the answer is keyed and reported by path.
    if (!FPending.insert({AKind, APath}).second)
        return;
    // The answers run on the GUI thread while the workers (and so this
    // probe) live: they may use this.
    switch (AKind) {
    case pkSubFolders:
        // Each job captures a copy of the reader rather than using the member, and it returns a
        // closure for the GUI thread instead of touching the probe itself.
        FWorkers->Run(ALane, [this, read = FListFolders, APath]() -> TLaneWorkers::TAnswer {
            int error = 0;
            // The lister fills error, and the entries read before a failure are passed on together
            // with it.
            std::vector<TSubFolderEntry> folders = read(APath, error);
            // Sorted here, off the GUI thread, as the user reads the names.
            SortSubFolders(folders);
            return [this, APath, folders = std::move(folders), error]() mutable {
                Listed(APath, std::move(folders), error);
            };
        });
        break;
    case pkDiskSpace:
        FWorkers->Run(ALane, [this, read = FReadSpace, APath]() -> TLaneWorkers::TAnswer {
            TSpace space;
            // A read that finds nothing still marks the space Known, with both sizes left at -1,
            // which is how KnownDiskSpace tells a failed read from no answer yet.
            space.Known = true;
            if (const std::optional<TDiskSpace> found = read(APath)) {
                space.FreeBytes = found->FreeBytesAvailable;
                space.TotalBytes = found->TotalBytes;
            }
            return [this, APath, space] { Answered(pkDiskSpace, APath, space, false); };
        });
        break;
    case pkFolderExists:
        FWorkers->Run(ALane, [this, test = FFolderExists, APath]() -> TLaneWorkers::TAnswer {
            const bool exists = test(APath);
            // An existence answer carries a default TSpace, which Answered ignores for this kind.
            return [this, APath, exists] { Answered(pkFolderExists, APath, TSpace(), exists); };
        });
        break;
    }
}

void TPathProbe::Answered(TKind AKind, const std::string& APath, TSpace ASpace, bool AExists)
{
    // The pending entry is erased before OnAnswer, so a handler that asks again gets a new job
    // rather than being dropped as a duplicate.
    FPending.erase({AKind, APath});
    // The result is stored before the callback, so OnAnswer can read it through KnownDiskSpace or
    // KnownFolderState.
    if (AKind == pkDiskSpace)
        FSpaces[APath] = ASpace;
    else
        FFolders[APath] = AExists;
    if (OnAnswer)
        OnAnswer(AKind, APath);
}

void TPathProbe::Listed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int AError)
{
    FPending.erase({pkSubFolders, AFolder});
    if (OnSubFolders)
        OnSubFolders(AFolder, std::move(AFolders), AError);
}

TPathProbe::TSpace TPathProbe::KnownDiskSpace(const std::string& APath) const
{
    const auto it = FSpaces.find(APath);
    // An unanswered path gives a default TSpace with Known false.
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
    return int(FPending.size());
}
