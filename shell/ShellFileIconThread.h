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
// Push and sleeps while the stack is empty.

#include "shell/ShellFileIconRequests.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Tells the thread to stop, wakes it, waits for it and drops the requests
    // still on the stack. Answers already queued are not delivered.
    ~TShellFileIconThread();
    TShellFileIconThread(const TShellFileIconThread&) = delete;
    TShellFileIconThread& operator=(const TShellFileIconThread&) = delete;

    // Puts a request on top of the stack (the thread owns it) and wakes the
    // thread, starting it the first time.
    void Push(std::unique_ptr<TSHGetFileInfoProperties> AProps);
    // Whether the thread has been started (by a first Push).
    bool Started() const;

private:
    void Execute();

    TGuiThreadQueue& FQueue;
    // Shared with the queued answers, which run only while it lives.
    std::shared_ptr<TAnswerProc> FAnswer;
    TLookupProc FLookup;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::vector<std::unique_ptr<TSHGetFileInfoProperties>> FFileInfoStack; // guarded by FLock
    bool FTerminated = false;                                              // guarded by FLock
    std::thread FThread;                                                   // owner's thread only
};
