/*
 * Keeps a fixed table of up to 255 device numbers, indexed from 1. Lookups scan the slots that
 * Count covers without a lock. An addition takes AddLock, checks the table again and publishes the
 * new slot with a release store of Count that pairs with the readers' acquire load.
 */
#include "core/DeviceIndex.h"

#include <atomic>
#include <mutex>

namespace {

constexpr unsigned TableSize = 256;

// Slot 0 stays empty; a slot is written once, before Count covers it.
std::atomic<uint64_t> Devices[TableSize];
std::atomic<unsigned> Count{1};
std::mutex AddLock;

uint8_t Find(uint64_t ADevice, unsigned ACount)
{
    for (unsigned i = 1; i < ACount; ++i)
        if (Devices[i].load(std::memory_order_relaxed) == ADevice)
            return static_cast<uint8_t>(i);
    return 0;
}

} // namespace

uint8_t DeviceIndexOf(uint64_t ADevice)
{
    // Slots below an acquired Count are fully written, so this lookup needs no lock.
    if (const uint8_t found = Find(ADevice, Count.load(std::memory_order_acquire)))
        return found;
    std::lock_guard<std::mutex> lock(AddLock);
    const unsigned count = Count.load(std::memory_order_relaxed);
    // Searched again under the lock, since another thread may have added ADevice after the first
    // scan.
    if (const uint8_t found = Find(ADevice, count))
        return found;
    // 256 slots minus the empty slot 0 hold 255 devices; any later device gets 0.
    if (count >= TableSize)
        return 0;
    Devices[count].store(ADevice, std::memory_order_relaxed);
    Count.store(count + 1, std::memory_order_release);
    return static_cast<uint8_t>(count);
}

uint64_t DeviceOfIndex(uint8_t AIndex)
{
    if (AIndex == 0 || AIndex >= Count.load(std::memory_order_acquire))
        return 0;
    return Devices[AIndex].load(std::memory_order_relaxed);
}
