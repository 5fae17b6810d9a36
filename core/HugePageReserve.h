#pragma once

// Memory for large arrays made ready ahead of need by a worker thread. An
// array on the GUI thread that will soon outgrow its storage asks for the
// next one while there is time, and takes it without page faults when it
// grows: each first touch of a huge page zeroes 2 MiB and may wait for the
// kernel to compact memory, and an array of a megabyte in small pages takes
// hundreds of faults; on a busy machine either costs milliseconds. Sizes of
// 2 MiB and more are whole huge pages (core/HugePageAllocator.h), smaller
// ones whole small pages. Any thread.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class THugePageReserve
{
public:
    // The most bytes kept ready or in the making at once: what nobody takes
    // stays resident until the process ends.
    static constexpr std::size_t MaxBytes = std::size_t{64} << 20;

    static THugePageReserve& Instance();
    THugePageReserve(const THugePageReserve&) = delete;
    THugePageReserve& operator=(const THugePageReserve&) = delete;
    ~THugePageReserve();

    // Asks for Bytes, rounded up to whole pages, to be made ready; a no-op
    // when memory of that size is ready or in the making, or when the
    // reserve would exceed MaxBytes.
    void Prepare(std::size_t Bytes);
    // Ready memory of Bytes rounded up to whole pages, or null; freed with
    // std::free.
    void* Take(std::size_t Bytes);
    // Bytes as the reserve rounds them: to whole small pages below 2 MiB,
    // else to whole huge pages.
    static std::size_t Rounded(std::size_t Bytes);
    // Waits until every asked-for region is ready (for tests).
    void WaitUntilReady();
    // Frees the ready memory nobody took.
    void Release();

private:
    THugePageReserve() = default;
    void Run(std::stop_token Stop);

    struct TRegion
    {
        std::size_t Bytes;
        void* Memory;
    };

    std::mutex FLock;
    std::condition_variable_any FAskedChanged;
    std::condition_variable FRegionsChanged;
    std::vector<std::size_t> FAsked; // sizes waiting for the worker
    std::size_t FMaking = 0;         // size the worker is making now
    std::vector<TRegion> FRegions;   // ready
    std::jthread FWorker;            // started by the first request
};
