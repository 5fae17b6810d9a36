/*
 * Keeps the requests the GUI thread has sent for icon lookup. It holds them in a list in the order
 * they were added, with two hash indexes, by path and by identifier, that point into that list.
 * LinkSysIconWithPath stores an answer found by identifier. PopSysIconIndex hands the answer back
 * by path and removes the request. RemoveOutdatedItems purges requests by age. Every public
 * operation takes FLock, and Remove expects the caller to hold it already.
 */
#include "shell/ShellFileIconRequests.h"

#include "core/QxProfiler.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

constexpr int TimerRemoveOutdated = 255;

// Identifiers from a counter, never a random draw: two requests in the list
// sharing one would tie an answer to the wrong file for good.
int NextUniqueID()
{
    static std::atomic<uint32_t> counter{0};
    // The modulo keeps the value within 0..2147483646, so the cast to int never gives a negative
    // identifier.
    return static_cast<int>(counter.fetch_add(1, std::memory_order_relaxed) % 2147483647u);
}

} // namespace

int64_t MonotonicMilliseconds()
{
    using namespace std::chrono;
    // steady_clock, so stamps never jump when the wall clock is set.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TSHGetFileInfoProperties::TSHGetFileInfoProperties(int64_t ATimeStamp)
    : FUniqueID(NextUniqueID()), FTimeStamp(ATimeStamp)
{
}

void TSHGetFileInfoProperties::Assign(const TSHGetFileInfoProperties& ASource)
{
    // FTimeStamp is left alone, so a copy keeps the stamp it was built with.
    FPath = ASource.FPath;
    FUniqueID = ASource.FUniqueID;
    FSysIconIndex = ASource.FSysIconIndex;
}

namespace {

template <typename TKey, typename TIterator>
void Unindex(std::unordered_map<TKey, std::vector<TIterator>>& AIndex, const TKey& AKey, TIterator AItem)
{
    const auto found = AIndex.find(AKey);
    // Keys whose vector empties are erased, so a key that is found always has a non-empty vector,
    // which front() in the lookups relies on.
    if (found == AIndex.end())
        return;
    std::erase(found->second, AItem);
    if (found->second.empty())
        AIndex.erase(found);
}

} // namespace

void TSHGetFileInfoPropertiesList::Add(std::unique_ptr<TSHGetFileInfoProperties> AItem)
{
    if (!AItem)
        return;
    std::lock_guard guard(FLock);
    // std::list iterators survive other insertions and erasures, which is what lets the indexes
    // store them.
    const auto item = FList.insert(FList.end(), std::move(AItem));
    FByPath[(*item)->Path()].push_back(item);
    FByID[(*item)->UniqueID()].push_back(item);
}

void TSHGetFileInfoPropertiesList::Remove(TItems::iterator AItem)
{
    // The indexes are cleaned before the erase because the keys are read through AItem.
    Unindex(FByPath, (*AItem)->Path(), AItem);
    Unindex(FByID, (*AItem)->UniqueID(), AItem);
    FList.erase(AItem);
}

void TSHGetFileInfoPropertiesList::Clear()
{
    // Declared before the guard, so the dropped requests are destroyed after the lock is released.
    TItems dropped;
    std::lock_guard guard(FLock);
    FByPath.clear();
    FByID.clear();
    dropped.swap(FList);
}

std::string TSHGetFileInfoPropertiesList::LinkSysIconWithPath(int AUniqueID, int ASysIconIndex)
{
    std::lock_guard guard(FLock);
    const auto found = FByID.find(AUniqueID);
    if (found == FByID.end())
        return std::string();
    // With duplicate identifiers only the first request added gets the answer.
    TSHGetFileInfoProperties& request = **found->second.front();
    if (ASysIconIndex >= 0)
        request.SetSysIconIndex(ASysIconIndex);
    return request.Path();
}

int TSHGetFileInfoPropertiesList::PopSysIconIndex(const std::string& APath)
{
    std::lock_guard guard(FLock);
    const auto found = FByPath.find(APath);
    if (found == FByPath.end())
        return IconRequestMissing;
    // Only the first request for the path is looked at: if it is pending, an answered later
    // duplicate is not returned.
    const auto item = found->second.front();
    const int index = (*item)->SysIconIndex();
    if (index < 0)
        return IconRequestPending;
    Remove(item);
    return index;
}

int TSHGetFileInfoPropertiesList::RemoveOutdatedItems(int64_t ARefTime)
{
    StartProfilerTimer(TimerRemoveOutdated);
    int removed = 0;
    {
        std::lock_guard guard(FLock);
        for (auto item = FList.begin(); item != FList.end();) {
            // The next iterator is taken first because Remove erases the current one.
            const auto next = std::next(item);
            if ((*item)->TimeStamp() < ARefTime) {
                Remove(item);
                ++removed;
            }
            item = next;
        }
    }
    if (removed > 0)
        StopProfilerTimerAndTrace(TimerRemoveOutdated, "RemoveOutdatedItems: " + std::to_string(removed));
    return removed;
}

int TSHGetFileInfoPropertiesList::Count() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FList.size());
}
