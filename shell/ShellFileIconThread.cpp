/*
 * Runs the icon lookups on a worker thread that starts lazily. Push stacks requests in the shared
 * state and wakes the thread. Execute pops the newest request, looks it up outside the lock and
 * posts (index, identifier) to the GUI thread. The shared state and the answer callback are held
 * through shared pointers, and the thread itself has only a weak reference to the callback. So the
 * destructor can leave a hung thread behind and still be sure that no answer reaches a destroyed
 * owner.
 */
#include "shell/ShellFileIconThread.h"

#include "core/GuiThreadQueue.h"
#include "shell/ShellUtils.h"

#include <condition_variable>
#include <mutex>
#include <vector>

struct TShellFileIconThread::TShared
{
    explicit TShared(TGuiThreadQueue& AQueue) : Road(AQueue) {}

    TLookupProc Lookup;
    TGuiThreadRoad Road; // closed once the owner has gone

    std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Ended;
    std::vector<std::unique_ptr<TSHGetFileInfoProperties>> FileInfoStack; // under Lock
    bool Terminated = false;                                              // under Lock
    bool Finished = false;                                                // under Lock
};

TShellFileIconThread::TShellFileIconThread(TGuiThreadQueue& AQueue, TAnswerProc AAnswer, TLookupProc ALookup)
    : FAnswer(std::make_shared<TAnswerProc>(std::move(AAnswer))), FShared(std::make_shared<TShared>(AQueue))
{
    // An empty lookup is replaced, so Execute can call Lookup unchecked.
    FShared->Lookup = ALookup ? std::move(ALookup) : TLookupProc(GetShellIconIndex);
}

TShellFileIconThread::~TShellFileIconThread()
{
    // Declared before the lock, so the dropped requests are freed after it is released.
    std::vector<std::unique_ptr<TSHGetFileInfoProperties>> dropped;
    bool finished;
    {
        std::unique_lock lock(FShared->Lock);
        FShared->Terminated = true;
        // Closing the road under the lock means a post racing with shutdown is not delivered.
        FShared->Road.Close();
        dropped.swap(FShared->FileInfoStack);
        FShared->Wake.notify_all();
        // wait_for with a predicate returns the predicate's value. A thread that was never started
        // counts as finished without any wait.
        finished = !FThread.Joinable() ||
                   FShared->Ended.wait_for(lock, StopWait, [this] { return FShared->Finished; });
    }
    if (FThread.Joinable()) {
        if (finished)
            FThread.Join(); // past its last use of the shared state: it only returns
        else
            FThread.LeaveBehind();
    }
    // Queued answers hold only a weak reference: they find nothing to call.
    FAnswer.reset();
}

void TShellFileIconThread::Push(std::unique_ptr<TSHGetFileInfoProperties> AProps)
{
    if (!AProps)
        return;
    {
        std::lock_guard guard(FShared->Lock);
        FShared->FileInfoStack.push_back(std::move(AProps));
    }
    if (!FThread.Joinable())
        FThread = TWorkerThread(
            [shared = FShared, answer = std::weak_ptr<TAnswerProc>(FAnswer)] { Execute(*shared, answer); });
    // The notification comes after the guard's scope, so the woken thread can take the lock at
    // once.
    FShared->Wake.notify_one();
}

bool TShellFileIconThread::Started() const
{
    return FThread.Joinable();
}

void TShellFileIconThread::Execute(TShared& AShared, std::weak_ptr<TAnswerProc> AAnswer)
{
    for (;;) {
        std::unique_ptr<TSHGetFileInfoProperties> props;
        {
            std::unique_lock lock(AShared.Lock);
            AShared.Wake.wait(lock,
                              [&AShared] { return AShared.Terminated || !AShared.FileInfoStack.empty(); });
            // Terminated is checked before the stack, so requests still queued at shutdown are
            // never looked up.
            if (AShared.Terminated) {
                AShared.Finished = true;
                AShared.Ended.notify_all();
                return;
            }
            // back() makes the order last-in, first-out: the newest request is served first.
            props = std::move(AShared.FileInfoStack.back());
            AShared.FileInfoStack.pop_back();
        }
        // The lookup runs without the lock, so Push is not blocked while the MIME database is
        // slow.
        const int index = AShared.Lookup(props->Path());
        const int id = props->UniqueID();
        AShared.Road.Post([answer = AAnswer, index, id] {
            // After the owner has reset FAnswer, lock() yields null and the answer is dropped.
            if (const auto proc = answer.lock())
                (*proc)(index, id);
        });
    }
}
