#pragma once

// The recursive lock of a group node. Any thread may take it; the holder
// releases it on the same thread.

#include <atomic>
#include <cstdint>

// Recursive lock of a group node: 8 bytes instead of a std::recursive_mutex.
// Enter blocks; TryEnter succeeds when the lock is free or the calling thread
// holds it already. Every successful entry is paired with one Leave.
class TNodeLock
{
public:
    void Enter();
    bool TryEnter();
    void Leave();

private:
    // The futex word: 0 when free, else the holder's thread id (below 2^30)
    // plus WaitersBit when a thread may be waiting.
    std::atomic<uint32_t> FState{0};
    // Entries of the holder; only the holder touches it.
    int32_t FCount = 0;
};
static_assert(sizeof(TNodeLock) == 8);

// Holds a node lock for a scope.
class TNodeLockGuard
{
public:
    explicit TNodeLockGuard(TNodeLock& lock) : FLock(lock) { FLock.Enter(); }
    ~TNodeLockGuard() { FLock.Leave(); }
    TNodeLockGuard(const TNodeLockGuard&) = delete;
    TNodeLockGuard& operator=(const TNodeLockGuard&) = delete;

private:
    TNodeLock& FLock;
};
