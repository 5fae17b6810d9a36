#pragma once

#include "core/MountTable.h"
#include "core/QxFileUtils.h"
#include "shell/SubFolders.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TGuiThreadQueue;
class TLaneWorkers;

// Free-space reads, folder-existence tests and sub-folder listings off the
// GUI thread.
//
// statvfs(), stat() or a directory read on a network mount whose server is
// gone can block for minutes. The GUI thread therefore only asks and reads
// what is known; the questions run on worker threads and the answers come
// back through the GUI thread queue, where they are stored and OnAnswer is
// called.
//
// Questions are queued per lane (callers pass the mount point of the path,
// or the path itself when any path may hang on its own) on TLaneWorkers: one
// worker thread per lane while it has questions, so a hung network mount
// holds up only its own lane. A question already waiting or running is not
// queued again. Space and
// existence answers are kept for reading; a listing is sorted on the worker
// (SortSubFolders), handed to OnSubFolders and not kept.
//
// Threads: every member function is for the GUI thread. The readers run on
// worker threads and must be thread-safe. The queue must outlive the probe.
// A worker still blocked when the probe goes is left behind (core/LaneWorkers); it
// finishes on its own and reports nothing.
class TPathProbe
{
public:
    using TSpaceReader = std::function<std::optional<TDiskSpace>(const std::string& APath)>;
    using TFolderTest = std::function<bool(const std::string& APath)>;
    using TFolderLister =
        std::function<std::vector<TSubFolderEntry>(const std::string& AFolder, int& AError)>;

    enum TKind
    {
        pkDiskSpace,
        pkFolderExists,
        pkSubFolders
    };

    // What is known about a drive's space: Known is false until the first
    // answer; a failed read is known, with both sizes -1.
    struct TSpace
    {
        bool Known = false;
        int64_t FreeBytes = -1;
        int64_t TotalBytes = -1;
    };
    enum TFolderState
    {
        fsUnknown,
        fsExists,
        fsMissing
    };

    // Empty readers use GetDiskSpace, a stat() that follows links and
    // ListSubFolders.
    TPathProbe(TGuiThreadQueue& AQueue, TSpaceReader ASpaceReader = {}, TFolderTest AFolderTest = {},
               TFolderLister AFolderLister = {});
    ~TPathProbe();
    TPathProbe(const TPathProbe&) = delete;
    TPathProbe& operator=(const TPathProbe&) = delete;

    // The lane of a path: the mount point of the file system holding it (the
    // path itself when the table knows none).
    static std::string LaneFor(const std::vector<TMountEntry>& ATable, const std::string& APath);

    // Queue a fresh read; the last answer stays readable meanwhile.
    void RequestDiskSpace(const std::string& ALane, const std::string& APath);
    void RequestFolderExists(const std::string& ALane, const std::string& APath);
    void RequestSubFolders(const std::string& ALane, const std::string& AFolder);

    TSpace KnownDiskSpace(const std::string& APath) const;
    TFolderState KnownFolderState(const std::string& APath) const;
    // Questions asked and not yet answered.
    int PendingCount() const;

    // GUI thread, after a space or existence answer was stored.
    std::function<void(TKind AKind, const std::string& APath)> OnAnswer;
    // GUI thread, with a listing: the sub-folders read (what was read before
    // a failure) and 0 or the errno of the failure.
    std::function<void(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int AError)>
        OnSubFolders;

private:
    void Request(TKind AKind, const std::string& ALane, const std::string& APath);
    void Answered(TKind AKind, const std::string& APath, TSpace ASpace, bool AExists);
    void Listed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int AError);

    // Called on workers; set once at construction.
    TSpaceReader FReadSpace;
    TFolderTest FFolderExists;
    TFolderLister FListFolders;

    std::set<std::pair<TKind, std::string>> FPending;
    std::map<std::string, TSpace> FSpaces;
    std::map<std::string, bool> FFolders;
    // Last: it goes first, so that no answer reaches a probe being destroyed.
    std::unique_ptr<TLaneWorkers> FWorkers;
};
