#pragma once

// The thread that looks up shell folders: the paths of special folders and
// the icons of folders and drive roots. It works on its own list only and
// hands the finished list to the GUI thread through the GUI thread queue.
//
// Threads: created, started, told to stop and destroyed by the owner's (GUI)
// thread; the body runs on its own thread and touches nothing but its own
// shared state (work list, lookups, stop flag, the queue while the owner
// lets it post), the profiler and the queue. The hand-over runs on the GUI
// thread. A lookup may hang in the file system (a special folder on a mount
// whose server is gone): Stop and the destructor wait for the body a while
// at most, then leave it behind (core/WorkerThreads.h); it then posts
// nothing and uses nothing of its owner's.

#include "core/WorkerThreads.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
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
    // How long an owner waits for a body told to stop before it leaves it
    // behind: a lookup of a folder that answers ends long before.
    static constexpr std::chrono::milliseconds StopWait{1000};

    // Builds the work list (paths first, given a trailing "/", then the
    // special folders); nothing runs before Start.
    TShellSpecialFolderThread(TGuiThreadQueue& AQueue, const std::vector<std::string>& APathItems,
                              const std::vector<int>& ACSIDList, TShellFolderLookups ALookups,
                              THandOverProc AHandOver);
    // Stop with a deadline StopWait from now.
    ~TShellSpecialFolderThread();
    TShellSpecialFolderThread(const TShellSpecialFolderThread&) = delete;
    TShellSpecialFolderThread& operator=(const TShellSpecialFolderThread&) = delete;

    void Start();
    // The body stops before its next folder and hands nothing over.
    void Terminate();
    // Terminates the body, cuts it off from the queue and waits for its end
    // until ADeadline; a body still running then is left behind. The thread
    // object holds no thread afterwards.
    void Stop(std::chrono::steady_clock::time_point ADeadline);
    // Whether the body has ended (a join then returns at once).
    bool Finished() const;

private:
    struct TShared;

    static void Execute(TShared& AShared);

    std::shared_ptr<TShared> FShared;
    TWorkerThread FThread;
};
