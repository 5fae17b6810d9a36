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
    return static_cast<int>(counter.fetch_add(1, std::memory_order_relaxed) % 2147483647u);
}

} // namespace

int64_t MonotonicMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TSHGetFileInfoProperties::TSHGetFileInfoProperties(int64_t ATimeStamp)
    : FUniqueID(NextUniqueID()), FTimeStamp(ATimeStamp)
{
}

void TSHGetFileInfoProperties::Assign(const TSHGetFileInfoProperties& ASource)
{
    FPath = ASource.FPath;
    FUniqueID = ASource.FUniqueID;
    FSysIconIndex = ASource.FSysIconIndex;
}

void TSHGetFileInfoPropertiesList::Add(std::unique_ptr<TSHGetFileInfoProperties> AItem)
{
    if (!AItem)
        return;
    std::lock_guard guard(FLock);
    FList.push_back(std::move(AItem));
}

void TSHGetFileInfoPropertiesList::Clear()
{
    std::vector<std::unique_ptr<TSHGetFileInfoProperties>> dropped;
    std::lock_guard guard(FLock);
    dropped.swap(FList);
}

void TSHGetFileInfoPropertiesList::LinkSysIconWithPath(int AUniqueID, int ASysIconIndex)
{
    std::lock_guard guard(FLock);
    const auto found = std::find_if(FList.begin(), FList.end(),
                                    [AUniqueID](const auto& item) { return item->UniqueID() == AUniqueID; });
    if (found != FList.end() && ASysIconIndex >= 0)
        (*found)->SetSysIconIndex(ASysIconIndex);
}

int TSHGetFileInfoPropertiesList::PopSysIconIndex(const std::string& APath)
{
    std::lock_guard guard(FLock);
    const auto found = std::find_if(FList.begin(), FList.end(),
                                    [&APath](const auto& item) { return item->Path() == APath; });
    if (found == FList.end())
        return IconRequestMissing;
    const int index = (*found)->SysIconIndex();
    if (index < 0)
        return IconRequestPending;
    FList.erase(found);
    return index;
}

int TSHGetFileInfoPropertiesList::RemoveOutdatedItems(int64_t ARefTime)
{
    StartProfilerTimer(TimerRemoveOutdated);
    int removed = 0;
    {
        std::lock_guard guard(FLock);
        const auto end = std::remove_if(FList.begin(), FList.end(), [ARefTime](const auto& item) {
            return item->TimeStamp() < ARefTime;
        });
        removed = static_cast<int>(FList.end() - end);
        FList.erase(end, FList.end());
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
