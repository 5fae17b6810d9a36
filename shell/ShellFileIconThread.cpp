#include "shell/ShellFileIconThread.h"

#include "core/GuiThreadQueue.h"
#include "shell/ShellUtils.h"

TShellFileIconThread::TShellFileIconThread(TGuiThreadQueue& AQueue, TAnswerProc AAnswer, TLookupProc ALookup)
    : FQueue(AQueue), FAnswer(std::make_shared<TAnswerProc>(std::move(AAnswer))),
      FLookup(ALookup ? std::move(ALookup) : TLookupProc(GetShellIconIndex))
{
}

TShellFileIconThread::~TShellFileIconThread()
{
    {
        std::lock_guard guard(FLock);
        FTerminated = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    // Queued answers hold only a weak reference: they find nothing to call.
    FAnswer.reset();
}

void TShellFileIconThread::Push(std::unique_ptr<TSHGetFileInfoProperties> AProps)
{
    if (!AProps)
        return;
    {
        std::lock_guard guard(FLock);
        FFileInfoStack.push_back(std::move(AProps));
    }
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
    FWake.notify_one();
}

bool TShellFileIconThread::Started() const
{
    return FThread.joinable();
}

void TShellFileIconThread::Execute()
{
    const std::weak_ptr<TAnswerProc> answer = FAnswer;
    for (;;) {
        std::unique_ptr<TSHGetFileInfoProperties> props;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FTerminated || !FFileInfoStack.empty(); });
            if (FTerminated)
                return;
            props = std::move(FFileInfoStack.back());
            FFileInfoStack.pop_back();
        }
        const int index = FLookup(props->Path());
        const int id = props->UniqueID();
        FQueue.Post([answer, index, id] {
            if (const auto proc = answer.lock())
                (*proc)(index, id);
        });
    }
}
