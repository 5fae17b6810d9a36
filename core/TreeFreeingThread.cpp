#include "core/TreeFreeingThread.h"

#include "core/GroupNode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Freeing runs below the priority of the thread that started it, however nice
// that one is (a new thread starts with its creator's nice value).
constexpr int LowerPriorityStep = 5;
constexpr int MaxNice = 19;

void LowerThisThreadsPriority()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (errno == 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(nice + LowerPriorityStep, MaxNice));
}

// Self-freeing tree-freeing threads from their start until they are joined.
struct TFreeingThreadRegistry
{
    std::mutex Lock;
    std::vector<TDestroyGroupNodeThread*> Threads;
    ~TFreeingThreadRegistry();
};

// Deletes (and so joins) every registered thread, also those registered
// while it waits.
void JoinFreeingThreads(TFreeingThreadRegistry& Registry)
{
    for (;;) {
        std::vector<TDestroyGroupNodeThread*> threads;
        {
            std::lock_guard lock(Registry.Lock);
            threads.swap(Registry.Threads);
        }
        if (threads.empty())
            return;
        for (TDestroyGroupNodeThread* thread : threads)
            delete thread;
    }
}

TFreeingThreadRegistry::~TFreeingThreadRegistry()
{
    // No thread may outlive the program; the freeing touches no static
    // object made after this one, so the rest of static destruction is safe.
    JoinFreeingThreads(*this);
}

TFreeingThreadRegistry& FreeingThreadRegistry()
{
    static TFreeingThreadRegistry registry;
    return registry;
}

} // namespace

TDestroyGroupNodeThread::TDestroyGroupNodeThread(TGroupNode* AGroupNode)
{
    if (AGroupNode)
        FNodes.push_back(AGroupNode);
}

TDestroyGroupNodeThread::TDestroyGroupNodeThread(std::vector<TFileSystemNode*> ANodes)
    : FNodes(std::move(ANodes))
{
}

TDestroyGroupNodeThread::~TDestroyGroupNodeThread()
{
    wait();
}

void TDestroyGroupNodeThread::SetFreeOnTerminate(bool Value)
{
    FFreeOnTerminate = Value;
}

void TDestroyGroupNodeThread::start()
{
    {
        std::lock_guard lock(FLock);
        if (FStarted)
            return;
        FStarted = true;
    }
    if (!FFreeOnTerminate) {
        Launch();
        return;
    }
    TFreeingThreadRegistry& registry = FreeingThreadRegistry();
    std::lock_guard lock(registry.Lock);
    // Those that have ended go now, so that the registry stays small.
    auto& threads = registry.Threads;
    const auto ended = std::partition(threads.begin(), threads.end(),
                                      [](TDestroyGroupNodeThread* thread) { return !thread->Finished(); });
    for (auto it = ended; it != threads.end(); ++it)
        delete *it;
    threads.erase(ended, threads.end());
    // Registered only once its thread runs: whoever joins the registry finds
    // it complete.
    threads.reserve(threads.size() + 1);
    Launch();
    threads.push_back(this);
}

void TDestroyGroupNodeThread::Launch()
{
    try {
        std::lock_guard lock(FLock);
        FThread = std::thread([this] {
            LowerThisThreadsPriority();
            Execute();
        });
        return;
    } catch (const std::system_error&) {
        // No thread to be had: the tree is freed here rather than kept.
    }
    Execute();
}

void TDestroyGroupNodeThread::Execute()
{
    std::vector<TFileSystemNode*> nodes;
    nodes.swap(FNodes);
    for (TFileSystemNode* node : nodes)
        FreeNodeTree(node);
    std::lock_guard lock(FLock);
    FFinished = true;
    FFinishedChanged.notify_all();
}

bool TDestroyGroupNodeThread::Finished()
{
    std::lock_guard lock(FLock);
    return FFinished;
}

bool TDestroyGroupNodeThread::wait(int Milliseconds)
{
    std::unique_lock lock(FLock);
    if (!FStarted)
        return true;
    const auto ended = [this] { return FFinished; };
    if (Milliseconds < 0)
        FFinishedChanged.wait(lock, ended);
    else if (!FFinishedChanged.wait_for(lock, std::chrono::milliseconds(Milliseconds), ended))
        return false;
    // The thread takes the lock no more once it has marked its end.
    if (FThread.joinable())
        FThread.join();
    return true;
}

void WaitForTreeFreeingThreads()
{
    JoinFreeingThreads(FreeingThreadRegistry());
}
