#pragma once

// The thread that looks up shell folders: the paths of special folders and
// the icons of folders and drive roots. It works on its own list only and
// hands the finished list to the GUI thread through the GUI thread queue.
//
// Threads: created, started, told to stop and destroyed by the owner's (GUI)
// thread; the body runs on its own thread and touches nothing shared but the
// stop flag (atomic), the profiler and the queue. The hand-over runs on the
// GUI thread. The destructor stops the body and waits for it.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TGuiThreadQueue;
class TSimpleShellFolderList;

// The platform lookups the thread makes; tests replace them.
struct TShellFolderLookups
{
    // The path of a special folder (no trailing "/"), empty when it has none.
    std::function<std::string(int ACSIDL)> SpecialFolderPath;
    // The icon of a special folder, -1 when it has none.
    std::function<int(int ACSIDL)> SpecialFolderIcon;
    // The icon of a folder or drive root given by path, -1 when it cannot be
    // had (the folder does not exist).
    std::function<int(const std::string& APath)> PathIcon;
};
// The lookups of the desktop: XDG folders, the mount table, the icon registry.
// PathIcon reads the mount table and the home folder once, at the first path
// it is asked, and keeps them for every later path: one set of lookups serves
// one pass (the thread takes fresh ones for each).
TShellFolderLookups DefaultShellFolderLookups();

class TShellSpecialFolderThread
{
public:
    // GUI thread: receives the finished work list.
    using THandOverProc = std::function<void(TSimpleShellFolderList& AFolders)>;

    // Builds the work list (paths first, given a trailing "/", then the
    // special folders); nothing runs before Start.
    TShellSpecialFolderThread(TGuiThreadQueue& AQueue, const std::vector<std::string>& APathItems,
                              const std::vector<int>& ACSIDList, TShellFolderLookups ALookups,
                              THandOverProc AHandOver);
    ~TShellSpecialFolderThread();
    TShellSpecialFolderThread(const TShellSpecialFolderThread&) = delete;
    TShellSpecialFolderThread& operator=(const TShellSpecialFolderThread&) = delete;

    void Start();
    // Any thread: the body stops before its next folder and hands nothing over.
    void Terminate() { FTerminated.store(true); }
    // Whether the body has ended (a join then returns at once).
    bool Finished() const { return FFinished.load(); }

private:
    void Execute();

    TGuiThreadQueue& FQueue;
    TShellFolderLookups FLookups;
    THandOverProc FHandOver;
    std::shared_ptr<TSimpleShellFolderList> FShellFolders;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
