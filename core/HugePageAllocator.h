#pragma once

// An allocator for large arrays that are filled at once (grid rows of a
// folder of a million files, sort buffers). Any thread.

#include "core/HugePageReserve.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

// Bytes rounded up to whole 2 MiB pages, aligned to them and offered to the
// kernel for huge pages, not yet touched; freed with std::free. Null when
// none are left.
inline void* AllocateFreshHugePages(std::size_t Bytes)
{
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    const std::size_t rounded = (Bytes + hugePage - 1) / hugePage * hugePage;
    void* memory = std::aligned_alloc(hugePage, rounded);
    if (memory != nullptr)
        madvise(memory, rounded, MADV_HUGEPAGE); // advice only: its failure changes nothing
    return memory;
}

// As AllocateFreshHugePages, but memory of this size made ready ahead (see
// core/HugePageReserve.h) is taken first.
inline void* AllocateHugePages(std::size_t Bytes)
{
    if (void* ready = THugePageReserve::Instance().Take(Bytes))
        return ready;
    return AllocateFreshHugePages(Bytes);
}

// Gives the whole 2 MiB pages of Memory (from AllocateHugePages, Bytes as
// asked for) that lie past its first UsedBytes back to the system, without
// moving anything: the range stays the caller's and reads as zeros when
// touched again.
inline void ReleaseHugePagesAfter(void* Memory, std::size_t Bytes, std::size_t UsedBytes)
{
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    const std::size_t end = (Bytes + hugePage - 1) / hugePage * hugePage;
    const std::size_t from = (UsedBytes + hugePage - 1) / hugePage * hugePage;
    if (Memory != nullptr && from < end)
        madvise(static_cast<char*>(Memory) + from, end - from, MADV_DONTNEED); // advice: nothing depends on it
}

// Arrays of 2 MiB and more are aligned to 2 MiB and offered to the kernel
// for huge pages: filling 64 MiB then takes a few dozen page faults instead
// of sixteen thousand, which on some virtual machines cost 20 µs each.
// Smaller arrays come from the ordinary heap. Either takes memory of its
// size that was made ready ahead (Prepare).
template <typename T> class THugePageAllocator
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "the heap's alignment is enough");

public:
    using value_type = T;
    static constexpr std::size_t HugePage = std::size_t{2} << 20;
    // Smaller arrays are not worth making ready ahead.
    static constexpr std::size_t SmallestPrepared = std::size_t{64} << 10;

    THugePageAllocator() noexcept = default;
    template <typename U> THugePageAllocator(const THugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t Count)
    {
        if (Count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = Count * sizeof(T);
        if (bytes < HugePage) {
            void* ready = bytes >= SmallestPrepared ? THugePageReserve::Instance().Take(bytes) : nullptr;
            void* memory = ready != nullptr ? ready : std::malloc(bytes == 0 ? 1 : bytes);
            if (memory == nullptr)
                throw std::bad_alloc();
            return static_cast<T*>(memory);
        }
        void* memory = AllocateHugePages(bytes);
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }

    // Has storage for Count elements made ready ahead (see
    // core/HugePageReserve.h), unless it is small.
    static void Prepare(std::size_t Count)
    {
        if (Count <= static_cast<std::size_t>(-1) / sizeof(T) && Count * sizeof(T) >= SmallestPrepared)
            THugePageReserve::Instance().Prepare(Count * sizeof(T));
    }

    void deallocate(T* Memory, std::size_t) noexcept { std::free(Memory); }

    template <typename U> bool operator==(const THugePageAllocator<U>&) const noexcept { return true; }
};
