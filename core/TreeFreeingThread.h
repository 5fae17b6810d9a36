#pragma once

// Threads that free discarded trees in the background.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TFileSystemNode;
class TGroupNode;

// Frees a discarded tree in the background at lower priority. The starter
// decides whether it frees itself when it ends (SetFreeOnTerminate).
//
// Built on std::thread so that its start, end and join are synchronisation the
// thread sanitizer sees. A self-freeing object belongs to a registry from
// start() on: the caller must not touch it again. A finished one is joined and
// deleted by the next start() of a self-freeing object or by
// WaitForTreeFreeingThreads(); none is ever detached, and none outlives the
// program (static destruction waits for the rest).
class TDestroyGroupNodeThread
{
public:
    // AGroupNode (may be null) must no longer be reachable by any other thread.
    explicit TDestroyGroupNodeThread(TGroupNode* AGroupNode);
    // The same for several nodes and their subtrees.
    explicit TDestroyGroupNodeThread(std::vector<TFileSystemNode*> ANodes);
    // Waits for the thread's end (a self-freeing one is deleted only once it
    // has ended).
    ~TDestroyGroupNodeThread();
    TDestroyGroupNodeThread(const TDestroyGroupNodeThread&) = delete;
    TDestroyGroupNodeThread& operator=(const TDestroyGroupNodeThread&) = delete;

    // Set before start().
    void SetFreeOnTerminate(bool Value);
    // Starts the freeing; a second call does nothing. Should no thread be
    // available, the tree is freed at once on the caller's thread.
    void start();
    // Waits up to Milliseconds (negative: without limit) for the freeing to
    // end and joins the thread; true when it has ended or never started.
    // Not for self-freeing objects after start().
    bool wait(int Milliseconds = -1);

private:
    // Runs the freeing on a new thread, or here should none be available.
    void Launch();
    // Frees the tree, then marks the freeing as ended and wakes wait().
    void Execute();
    bool Finished();

    std::vector<TFileSystemNode*> FNodes;
    bool FFreeOnTerminate = false;
    bool FStarted = false;
    std::mutex FLock; // guards FStarted, FFinished and FThread
    std::condition_variable FFinishedChanged;
    bool FFinished = false;
    std::thread FThread;
};

// Joins and deletes every self-freeing tree-freeing thread, waiting for those
// still at work. The main window calls it when it closes; static destruction
// calls it too, for whatever is left then.
void WaitForTreeFreeingThreads();
