#include "core/NodeLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// A futex word, the holder's thread id and a recursion count.

namespace {

int CurrentThreadId()
{
    thread_local const int id = static_cast<int>(gettid());
    return id;
}

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

void TNodeLock::Enter()
{
    const int me = CurrentThreadId();
    if (FOwner.load(std::memory_order_relaxed) == me) {
        ++FCount;
        return;
    }
    uint32_t state = 0;
    if (!FState.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        if (state != 2)
            state = FState.exchange(2, std::memory_order_acquire);
        while (state != 0) {
            FutexWait(FState, 2);
            state = FState.exchange(2, std::memory_order_acquire);
        }
    }
    FOwner.store(me, std::memory_order_relaxed);
    FCount = 1;
}

bool TNodeLock::TryEnter()
{
    const int me = CurrentThreadId();
    if (FOwner.load(std::memory_order_relaxed) == me) {
        ++FCount;
        return true;
    }
    uint32_t state = 0;
    if (!FState.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    FOwner.store(me, std::memory_order_relaxed);
    FCount = 1;
    return true;
}

void TNodeLock::Leave()
{
    if (--FCount > 0)
        return;
    FOwner.store(0, std::memory_order_relaxed);
    if (FState.exchange(0, std::memory_order_release) == 2)
        FutexWakeOne(FState);
}
