#include "core/NodeLock.h"

#include <cstdio>
#include <cstdlib>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// One futex word holds the holder's thread id and a waiters bit. A thread
// that reads its own id there holds the lock: only the holder stores its id,
// and it clears the word before it could read it again.

namespace {

constexpr uint32_t WaitersBit = 0x80000000u;
constexpr uint32_t OwnerMask = 0x3fffffffu;

uint32_t CurrentThreadId()
{
    thread_local const uint32_t id = [] {
        const pid_t tid = gettid();
        // Linux thread ids stay below 2^22 (the kernel's limit for pid_max).
        if (tid <= 0 || static_cast<uint32_t>(tid) > OwnerMask) {
            std::fprintf(stderr, "Thread id %d does not fit a node lock\n", static_cast<int>(tid));
            std::abort();
        }
        return static_cast<uint32_t>(tid);
    }();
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
    const uint32_t me = CurrentThreadId();
    uint32_t state = FState.load(std::memory_order_relaxed);
    if ((state & OwnerMask) == me) {
        ++FCount;
        return;
    }
    state = 0;
    if (!FState.compare_exchange_strong(state, me, std::memory_order_acquire, std::memory_order_relaxed)) {
        for (;;) {
            if (state == 0) {
                // Others may still be waiting: the next Leave wakes one.
                if (FState.compare_exchange_weak(state, me | WaitersBit, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                    break;
                continue;
            }
            if (!(state & WaitersBit)) {
                if (!FState.compare_exchange_weak(state, state | WaitersBit, std::memory_order_relaxed,
                                                  std::memory_order_relaxed))
                    continue;
                state |= WaitersBit;
            }
            FutexWait(FState, state);
            state = FState.load(std::memory_order_relaxed);
        }
    }
    FCount = 1;
}

bool TNodeLock::TryEnter()
{
    const uint32_t me = CurrentThreadId();
    uint32_t state = FState.load(std::memory_order_relaxed);
    if ((state & OwnerMask) == me) {
        ++FCount;
        return true;
    }
    state = 0;
    if (!FState.compare_exchange_strong(state, me, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    FCount = 1;
    return true;
}

void TNodeLock::Leave()
{
    if (--FCount > 0)
        return;
    if (FState.exchange(0, std::memory_order_release) & WaitersBit)
        FutexWakeOne(FState);
}
