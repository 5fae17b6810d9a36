#pragma once

// The recursive lock of a group node. Any thread may take it; the holder
// releases it on the same thread.

#include <atomic>
#include <cstdint>

// Recursive lock of a group node: 12 bytes instead of a std::recursive_mutex.
// Enter blocks; TryEnter succeeds when the lock is free or the calling thread
// holds it already. Every successful entry is paired with one Leave.
class TNodeLock
{
public:
    void Enter();
    bool TryEnter();
    void Leave();

private:
    std::atomic<uint32_t> FState{0}; // 0 free, 1 held, 2 held with waiters
    std::atomic<int32_t> FOwner{0};  // thread id of the holder, 0 when free
    int32_t FCount = 0;
};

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
