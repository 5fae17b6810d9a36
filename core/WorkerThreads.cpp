#include "core/WorkerThreads.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_HAS_ASAN 1
#endif
#endif
#ifndef QUORVEX_HAS_ASAN
#define QUORVEX_HAS_ASAN 0
#endif
#if defined(__SANITIZE_ADDRESS__) || QUORVEX_HAS_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct TLeftBehind
{
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Returned;
};

struct TLeftBehindList
{
    std::mutex Lock;
    std::vector<TLeftBehind> Threads; // under Lock

    // Takes the threads whose function has returned out of the list, to be
    // joined (they only end now) outside the lock: a thread's last steps may
    // leave another one behind.
    std::vector<TLeftBehind> TakeReturned()
    {
        std::vector<TLeftBehind> returned;
        std::lock_guard lock(Lock);
        std::erase_if(Threads, [&returned](TLeftBehind& Left) {
            if (!Left.Returned->load(std::memory_order_acquire))
                return false;
            returned.push_back(std::move(Left));
            return true;
        });
        return returned;
    }
};

// Never destroyed: it may hold threads that still run when the process ends.
TLeftBehindList& LeftBehindList()
{
    static TLeftBehindList* list = new TLeftBehindList;
    return *list;
}

void JoinAll(std::vector<TLeftBehind>& AThreads)
{
    for (TLeftBehind& left : AThreads)
        left.Thread.join();
}

} // namespace

void TWorkerThread::LeaveBehind()
{
    if (!FThread.joinable())
        return;
    TLeftBehindList& list = LeftBehindList();
    // Those that have ended meanwhile are joined, so that the list stays short.
    std::vector<TLeftBehind> returned = list.TakeReturned();
    {
        std::lock_guard lock(list.Lock);
        list.Threads.push_back({std::move(FThread), std::move(FReturned)});
    }
    JoinAll(returned);
}

int LeftBehindWorkersRunning()
{
    TLeftBehindList& list = LeftBehindList();
    std::lock_guard lock(list.Lock);
    return int(std::count_if(list.Threads.begin(), list.Threads.end(), [](const TLeftBehind& Left) {
        return !Left.Returned->load(std::memory_order_acquire);
    }));
}

void EndWorkerThreads(int AExitCode, void (*ABeforeExit)())
{
    TLeftBehindList& list = LeftBehindList();
    std::vector<TLeftBehind> returned = list.TakeReturned();
    JoinAll(returned);
    {
        std::lock_guard lock(list.Lock);
        if (list.Threads.empty())
            return;
    }
    if (ABeforeExit)
        ABeforeExit();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__) || QUORVEX_HAS_ASAN
    // Its leak check would run at the exit that never comes.
    __lsan_do_leak_check();
#endif
    ::_exit(AExitCode);
}
