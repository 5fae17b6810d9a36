/*
 * Keeps ready regions of memory by rounded size. Prepare queues a size under FLock and starts the
 * worker the first time it is needed. Run takes sizes in order, allocates outside the lock,
 * touches every page and adds the region to FRegions, where Take removes it. FMaking holds the
 * size between leaving FAsked and reaching FRegions, so the duplicate check, the MaxBytes check
 * and WaitUntilReady all still see it. The destructor stops and joins the worker before Release
 * frees the regions nobody took.
 */
#include "core/HugePageReserve.h"
#include "core/HugePageAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include <unistd.h>

namespace {

constexpr std::size_t SmallPage = 4096;

} // namespace

// Example: 5000 bytes give 8192, and 3 MiB give 4 MiB. A size just under 2 MiB rounds to 2 MiB and
// so takes the huge-page branch, as AllocateFreshHugePages does.
std::size_t THugePageReserve::Rounded(std::size_t Bytes)
{
    constexpr std::size_t hugePage = THugePageAllocator<char>::HugePage;
    const std::size_t small = (Bytes + SmallPage - 1) / SmallPage * SmallPage;
    return small < hugePage ? small : (Bytes + hugePage - 1) / hugePage * hugePage;
}

THugePageReserve& THugePageReserve::Instance()
{
    static THugePageReserve reserve;
    return reserve;
}

THugePageReserve::~THugePageReserve()
{
    if (FWorker.joinable()) {
        FWorker.request_stop();
        FWorker.join();
    }
    Release();
}

void THugePageReserve::Prepare(std::size_t Bytes)
{
    const std::size_t rounded = Rounded(Bytes);
    // Zero bytes round to zero: there is nothing to make.
    if (rounded == 0)
        return;
    std::lock_guard guard(FLock);
    const auto ofSize = [rounded](const TRegion& Region) { return Region.Bytes == rounded; };
    // A size already queued, in the making or ready is not asked for again, so each size is made
    // once until it is taken.
    if (FMaking == rounded || std::ranges::find(FAsked, rounded) != FAsked.end() ||
        std::ranges::any_of(FRegions, ofSize))
        return;
    // Counts everything queued, in the making and ready. Example: with 32 MiB ready and 24 MiB
    // queued, a further 16 MiB would pass 64 MiB, so it is dropped.
    std::size_t held = FMaking + std::accumulate(FAsked.begin(), FAsked.end(), std::size_t{0});
    for (const TRegion& region : FRegions)
        held += region.Bytes;
    if (held + rounded > MaxBytes)
        return;
    FAsked.push_back(rounded);
    if (!FWorker.joinable())
        FWorker = std::jthread([this](std::stop_token Stop) { Run(Stop); });
    FAskedChanged.notify_one();
}

void* THugePageReserve::Take(std::size_t Bytes)
{
    const std::size_t rounded = Rounded(Bytes);
    std::lock_guard guard(FLock);
    // Only a region of exactly the rounded size matches; memory still in the making is not waited
    // for.
    const auto found =
        std::ranges::find_if(FRegions, [rounded](const TRegion& Region) { return Region.Bytes == rounded; });
    if (found == FRegions.end())
        return nullptr;
    void* memory = found->Memory;
    FRegions.erase(found);
    return memory;
}

void THugePageReserve::WaitUntilReady()
{
    std::unique_lock lock(FLock);
    // Run signals this after each size, whether or not its allocation succeeded.
    FRegionsChanged.wait(lock, [this] { return FAsked.empty() && FMaking == 0; });
}

void THugePageReserve::Release()
{
    std::vector<TRegion> regions;
    {
        std::lock_guard guard(FLock);
        // The regions are swapped out under the lock and freed outside it.
        regions.swap(FRegions);
    }
    for (const TRegion& region : regions)
        std::free(region.Memory);
}

void THugePageReserve::Run(std::stop_token Stop)
{
    // Touching steps by the system page size. aligned_alloc below needs bytes to be a multiple of
    // SmallPage, which Rounded ensures.
    const std::size_t smallPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::unique_lock lock(FLock);
    for (;;) {
        // The stop token also wakes this wait on the destructor's request_stop, which then returns
        // and leaves the queued sizes unmade.
        FAskedChanged.wait(lock, Stop, [this] { return !FAsked.empty(); });
        if (Stop.stop_requested())
            return;
        const std::size_t bytes = FAsked.front();
        FAsked.erase(FAsked.begin());
        // Keeps the size counted by Prepare while the lock is released for the slow allocation and
        // touching.
        FMaking = bytes;
        lock.unlock();
        // One write per page brings every page in, huge or not.
        auto* memory = static_cast<volatile char*>(bytes >= THugePageAllocator<char>::HugePage
                                                       ? AllocateFreshHugePages(bytes)
                                                       : std::aligned_alloc(SmallPage, bytes));
        // Through the volatile pointer the compiler keeps every write, and the writes are what
        // bring the pages in.
        if (memory != nullptr)
            for (std::size_t offset = 0; offset < bytes; offset += smallPage)
                memory[offset] = 0;
        lock.lock();
        FMaking = 0;
        // A failed allocation is dropped; its size has already left FAsked, so a later Prepare may
        // ask for it again.
        if (memory != nullptr)
            FRegions.push_back({bytes, const_cast<char*>(memory)});
        FRegionsChanged.notify_all();
    }
}
