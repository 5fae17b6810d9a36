#pragma once

// The icon-lookup thread: takes file-icon requests from a stack (newest
// first), looks each one up by name and hands the answer (icon index or -1,
// and the request's identifier) to the GUI thread through the GUI thread
// queue.
//
// Threads: the owner (GUI thread) creates, pushes to and destroys the thread.
// The stack is shared with the icon thread under one lock; Push wakes the
// thread after releasing it. Answers run on the GUI thread in posting order;
// none runs once the thread object is destroyed. The thread starts at the first
// Push and sleeps while the stack is empty. A lookup reads no file, but Qt's
// MIME database looks at its folders now and then (the XDG data folders): one
// on a mount whose server is gone holds the lookup, so the destructor waits
// for the thread a while at most and then leaves it behind
// (core/WorkerThreads.h); it then uses only its own shared state.

#include "shell/ShellFileIconRequests.h"

#include "core/WorkerThreads.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class TGuiThreadQueue;

class TShellFileIconThread
{
public:
    // GUI thread: receives (icon index or -1, request identifier).
    using TAnswerProc = std::function<void(int ASysIconIndex, int AUniqueID)>;
    // Icon thread: the icon index of a path, -1 when there is none.
    using TLookupProc = std::function<int(const std::string& APath)>;

    // Created suspended: no thread runs until the first Push. The default
    // lookup is GetShellIconIndex (by name, no file access).
    TShellFileIconThread(TGuiThreadQueue& AQueue, TAnswerProc AAnswer, TLookupProc ALookup = {});
    // How long the destructor waits for the thread: a lookup takes
    // microseconds unless the MIME database's folders hang.
    static constexpr std::chrono::milliseconds StopWait{1000};

    // Tells the thread to stop, wakes it, drops the requests still on the
    // stack and waits for the thread StopWait at most, then leaves it behind.
    // Answers already queued are not delivered.
    ~TShellFileIconThread();
    TShellFileIconThread(const TShellFileIconThread&) = delete;
    TShellFileIconThread& operator=(const TShellFileIconThread&) = delete;

    // Puts a request on top of the stack (the thread owns it) and wakes the
    // thread, starting it the first time.
    void Push(std::unique_ptr<TSHGetFileInfoProperties> AProps);
    // Whether the thread has been started (by a first Push).
    bool Started() const;

private:
    struct TShared;

    static void Execute(TShared& AShared, std::weak_ptr<TAnswerProc> AAnswer);

    // Shared with the queued answers, which run only while it lives.
    std::shared_ptr<TAnswerProc> FAnswer;
    // What the thread uses; its own, so that it may be left behind.
    std::shared_ptr<TShared> FShared;
    TWorkerThread FThread; // owner's thread only
};
