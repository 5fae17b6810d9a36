#include "core/HugePageAllocator.h"
#include "core/HugePageReserve.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

// Memory made ready by the reserve's worker is handed out once, to a request
// of its size, already in memory; what the reserve holds stays bounded.

namespace {

constexpr size_t HugePage = THugePageAllocator<char>::HugePage;

// A reserve with nothing ready or asked for.
THugePageReserve& EmptyReserve()
{
    THugePageReserve& reserve = THugePageReserve::Instance();
    reserve.WaitUntilReady();
    reserve.Release();
    return reserve;
}

bool AllResident(void* Memory, size_t Bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((Bytes + page - 1) / page);
    if (mincore(Memory, Bytes, resident.data()) != 0)
        return false;
    for (unsigned char flags : resident)
        if ((flags & 1) == 0)
            return false;
    return true;
}

} // namespace

TEST(HugePageReserveConcurrency, ReadyMemoryGoesOnceToARequestOfItsSizeAlreadyInMemory)
{
    THugePageReserve& reserve = EmptyReserve();
    reserve.Prepare(3 * HugePage - 10); // rounded up to three pages
    reserve.Prepare(3 * HugePage);      // the same size again: nothing more
    reserve.WaitUntilReady();
    EXPECT_EQ(reserve.Take(2 * HugePage), nullptr);
    EXPECT_EQ(reserve.Take(4 * HugePage), nullptr);
    void* memory = reserve.Take(2 * HugePage + 1);
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(AllResident(memory, 3 * HugePage));
    EXPECT_EQ(reserve.Take(3 * HugePage), nullptr);
    std::free(memory);

    // An array takes what is ready for its size, in huge pages or small.
    for (const size_t bytes : {HugePage, THugePageAllocator<char>::SmallestPrepared + 100}) {
        reserve.Prepare(bytes);
        reserve.WaitUntilReady();
        std::vector<char, THugePageAllocator<char>> array;
        array.reserve(bytes);
        EXPECT_EQ(reserve.Take(bytes), nullptr) << bytes;
        EXPECT_TRUE(AllResident(array.data(), bytes)) << bytes;
    }
}

TEST(HugePageReserveConcurrency, WhatIsHeldStaysBoundedAndTinyArraysAreNeverPrepared)
{
    THugePageReserve& reserve = EmptyReserve();
    reserve.Prepare(THugePageReserve::MaxBytes - HugePage);
    reserve.Prepare(2 * HugePage); // would go beyond the bound
    reserve.Prepare(HugePage);     // fills it exactly
    reserve.WaitUntilReady();
    EXPECT_EQ(reserve.Take(2 * HugePage), nullptr);
    void* big = reserve.Take(THugePageReserve::MaxBytes - HugePage);
    void* one = reserve.Take(HugePage);
    EXPECT_NE(big, nullptr);
    EXPECT_NE(one, nullptr);
    std::free(big);
    std::free(one);

    // Arrays too small to be worth it are not made ready.
    const size_t small = THugePageAllocator<char>::SmallestPrepared - sizeof(int);
    THugePageAllocator<int>::Prepare(small / sizeof(int));
    reserve.WaitUntilReady();
    EXPECT_EQ(reserve.Take(small), nullptr);
}

TEST(HugePageReserveConcurrency, RequestsFromSeveralThreadsWhileOthersTakeLoseNothing)
{
    THugePageReserve& reserve = EmptyReserve();
    constexpr int Threads = 4;
    constexpr int Rounds = 20;
    // Each thread has a size of its own; it takes what it asked for in the
    // round before while the others ask and take, and asks once more last.
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&reserve, t] {
            const size_t bytes = static_cast<size_t>(t + 1) * HugePage;
            for (int round = 0; round < Rounds; ++round) {
                if (void* memory = reserve.Take(bytes)) {
                    static_cast<char*>(memory)[bytes - 1] = 1;
                    std::free(memory);
                }
                reserve.Prepare(bytes);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    reserve.WaitUntilReady();
    // Every size's last request is ready, once: none was thrown away by the
    // others' requests and takes, none made twice.
    for (int t = 0; t < Threads; ++t) {
        const size_t bytes = static_cast<size_t>(t + 1) * HugePage;
        void* memory = reserve.Take(bytes);
        EXPECT_NE(memory, nullptr) << t + 1 << " huge pages";
        std::free(memory);
        EXPECT_EQ(reserve.Take(bytes), nullptr) << t + 1 << " huge pages";
    }
}
