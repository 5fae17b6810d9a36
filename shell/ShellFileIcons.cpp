/*
 * Connects the request list to the icon thread for a view. GetFileIconIndex files one request per
 * unknown path. Answer links each result back by identifier and reports it through OnAnswer.
 */
#include "shell/ShellFileIcons.h"

TShellFileIcons::TShellFileIcons(TGuiThreadQueue& AQueue, TMonotonicClock AClock,
                                 TShellFileIconThread::TLookupProc ALookup)
    : FClock(AClock ? std::move(AClock) : TMonotonicClock(MonotonicMilliseconds)),
      FThread(
          AQueue, [this](int AIndex, int AID) { Answer(AIndex, AID); }, std::move(ALookup))
{
}

int TShellFileIcons::GetFileIconIndex(const std::string& APath)
{
    const int found = FRequests.PopSysIconIndex(APath);
    // Example: the first call returns -1 and files request N; the answer (5, N) arrives; the next
    // call returns 5 and removes the request; a call after that files a new request.
    if (found >= 0)
        return found;
    if (found == IconRequestMissing) {
        auto request = std::make_unique<TSHGetFileInfoProperties>(FClock());
        request->SetPath(APath);
        // Two objects with one identifier and one stamp: the list keeps one, and the thread owns
        // the other.
        auto copy = std::make_unique<TSHGetFileInfoProperties>(request->TimeStamp());
        copy->Assign(*request);
        FRequests.Add(std::move(copy));
        FThread.Push(std::move(request));
    }
    return -1;
}

int TShellFileIcons::RemoveOutdatedItems()
{
    // Example: at clock 25000 the requests stamped before 15000 go.
    return FRequests.RemoveOutdatedItems(FClock() - MaxRequestAgeMs);
}

void TShellFileIcons::Answer(int ASysIconIndex, int AUniqueID)
{
    const std::string path = FRequests.LinkSysIconWithPath(AUniqueID, ASysIconIndex);
    if (FOnAnswer)
        FOnAnswer(path, ASysIconIndex);
}
