#pragma once

// Icon-lookup requests of files and the GUI thread's list of the requests it
// has sent to the icon thread (shell/ShellFileIconThread.h).
//
// Threads: a request object belongs to one thread at a time (the list, or the
// icon thread's stack). The list is used by the GUI thread; each operation
// still runs under the list's own lock. Identifiers come from one process-wide
// counter (any thread).

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Milliseconds of a monotonic clock: request ages never follow a change of the
// wall clock. Tests inject their own.
using TMonotonicClock = std::function<int64_t()>;
int64_t MonotonicMilliseconds();

// One request: the file's path (bytes), its identifier, the answered icon
// index (-1 while pending) and when it was made.
class TSHGetFileInfoProperties
{
public:
    // A new identifier from the counter; pending; stamped ATimeStamp.
    explicit TSHGetFileInfoProperties(int64_t ATimeStamp = MonotonicMilliseconds());

    const std::string& Path() const { return FPath; }
    void SetPath(std::string APath) { FPath = std::move(APath); }
    int UniqueID() const { return FUniqueID; }
    int SysIconIndex() const { return FSysIconIndex; }
    void SetSysIconIndex(int AIndex) { FSysIconIndex = AIndex; }
    int64_t TimeStamp() const { return FTimeStamp; }

    // Copies path, identifier and answer; the time stamp stays this object's.
    void Assign(const TSHGetFileInfoProperties& ASource);

private:
    std::string FPath;
    int FUniqueID;
    int FSysIconIndex = -1;
    int64_t FTimeStamp;
};

// Answers of PopSysIconIndex besides an index.
inline constexpr int IconRequestPending = -1;
inline constexpr int IconRequestMissing = -2;

class TSHGetFileInfoPropertiesList
{
public:
    TSHGetFileInfoPropertiesList() = default;
    TSHGetFileInfoPropertiesList(const TSHGetFileInfoPropertiesList&) = delete;
    TSHGetFileInfoPropertiesList& operator=(const TSHGetFileInfoPropertiesList&) = delete;

    // Appends a request and owns it; a path may be added more than once.
    void Add(std::unique_ptr<TSHGetFileInfoProperties> AItem);
    // Drops every request (a new scan starts).
    void Clear();
    // The first request with AUniqueID gets ASysIconIndex; -1 (no icon found)
    // leaves it pending. Unknown identifiers are ignored. Returns the path of
    // the request, empty when no request has the identifier.
    std::string LinkSysIconWithPath(int AUniqueID, int ASysIconIndex);
    // The first request for APath (bytes, exact): answered -> its index, and
    // the request is removed; pending -> IconRequestPending; none ->
    // IconRequestMissing.
    int PopSysIconIndex(const std::string& APath);
    // Removes every request stamped strictly before ARefTime, answered or not;
    // returns how many. Traces the count when it is above 0.
    int RemoveOutdatedItems(int64_t ARefTime);
    int Count() const;

private:
    using TItems = std::list<std::unique_ptr<TSHGetFileInfoProperties>>;
    void Remove(TItems::iterator AItem);

    mutable std::mutex FLock;
    // In the order added; the indexes hold each path's and identifier's
    // requests in that order too, so a paint costs one hashed lookup.
    TItems FList;
    std::unordered_map<std::string, std::vector<TItems::iterator>> FByPath;
    std::unordered_map<int, std::vector<TItems::iterator>> FByID;
};
