#pragma once

// Worker threads that their owner may leave behind, and the end of the
// process while some of them still run.
//
// A worker blocked in the file system (a mount whose server is gone), on
// another program's lock or on a session bus that never answers may never
// return, so its owner cannot always join it; it leaves it behind instead
// (having made sure that the worker touches nothing the owner frees). When
// main returns, the static objects of the program and of Qt are destroyed;
// a left-behind worker that runs code of ours or Qt's meanwhile (it wakes,
// sorts its answer, frees its job) corrupts the heap. So main ends with
// EndWorkerThreads: every left-behind worker whose function has returned is
// joined, and if one still runs the process ends there with _exit, before
// any static object is destroyed. A worker still running cannot be told
// apart from one stuck for good, and a stuck one can neither be joined nor
// be let run beside the destructors; whatever the program keeps is written
// before (the settings are saved when the window goes).
//
// Threads: TWorkerThread as std::thread (its owner's thread); the free
// functions from any thread.

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

class TWorkerThread
{
public:
    TWorkerThread() = default;
    // Starts AFunction on a new thread; raises std::system_error as
    // std::thread does.
    template <typename F> explicit TWorkerThread(F AFunction);
    TWorkerThread(TWorkerThread&&) noexcept = default;
    // As std::thread: the target must not hold a thread.
    TWorkerThread& operator=(TWorkerThread&&) noexcept = default;
    // As std::thread: the thread must have been joined or left behind.
    ~TWorkerThread() = default;

    bool Joinable() const { return FThread.joinable(); }
    void Join() { FThread.join(); }
    // Hands the thread over to the process's left-behind workers; this
    // object holds none after.
    void LeaveBehind();

private:
    std::thread FThread;
    // Set once the thread's function has returned.
    std::shared_ptr<std::atomic<bool>> FReturned;
};

// The end of main, once the window, the application object and everything
// else that owns workers are gone: joins the left-behind workers that have
// returned. Returns when no worker left behind runs any more;
// otherwise flushes the standard streams (and, in a build with
// AddressSanitizer, runs its leak check) and ends the process with
// _exit(AExitCode), after ABeforeExit (what the exit handlers that _exit
// skips would have done, such as removing a test's fixture folders). Main
// thread.
void EndWorkerThreads(int AExitCode, void (*ABeforeExit)() = nullptr);

// The workers left behind whose function has not returned yet (tests wait
// for them before the process ends). Any thread.
int LeftBehindWorkersRunning();

template <typename F> TWorkerThread::TWorkerThread(F AFunction)
{
    auto returned = std::make_shared<std::atomic<bool>>(false);
    FThread = std::thread([returned, function = std::move(AFunction)]() mutable {
        // Marked also when the function throws (the thread then terminates
        // the process anyway, as any std::thread).
        struct TMark
        {
            std::atomic<bool>& Returned;
            ~TMark() { Returned.store(true, std::memory_order_release); }
        } mark{*returned};
        function();
    });
    FReturned = std::move(returned);
}
