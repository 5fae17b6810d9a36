/*
 * Fills a list of shell folders with special-folder paths and icon indexes on a worker thread and
 * posts the finished list to the GUI thread. The constructor builds the work list in state shared
 * between owner and body and fills any empty lookup with a desktop default. Start runs Execute on
 * that state. Stop sets the stop flag, closes the road to the queue and waits on a condition
 * variable until the body reports Finished or the deadline passes. The body holds its own
 * shared_ptr to that state, so a body left behind keeps it alive.
 */
#include "shell/ShellSpecialFolderThread.h"

#include "core/GuiThreadQueue.h"
#include "core/MountTable.h"
#include "core/QxProfiler.h"
#include "core/StringUtils.h"
#include "shell/ShellFolderList.h"
#include "shell/ShellUtils.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

namespace {

constexpr int TimerSpecialFolders = 240;

// What every path of one lookup pass shares: the mount table and the home
// folder, read once at the pass's first path instead of once per path.
struct TDesktopPathFacts
{
    std::once_flag Once;
    std::vector<TMountEntry> Table;
    std::string Home;

    void Read()
    {
        std::call_once(Once, [this] {
            Table = ReadMountTable();
            // Home is cleaned and has no trailing "/", so it equals a folder path once that path
            // loses its own trailing "/".
            Home = QFile::encodeName(QDir::cleanPath(QDir::homePath())).toStdString();
        });
    }
};

int DesktopPathIcon(TDesktopPathFacts& AFacts, const std::string& APath)
{
    AFacts.Read();
    const TMountEntry* mount = FindMountPoint(AFacts.Table, APath);
    // Order of checks: a path for which FindMountPoint finds an entry of known drive type gets
    // that drive's icon, e.g. a dtCDROM entry gives the optical media icon; the root gets the
    // fixed drive icon even without a table entry; only after that is the file system touched.
    if (mount && mount->DriveType != dtUnknown)
        return GetDriveIconIndex(mount->DriveType);
    if (ExcludeTrailingPathDelimiter(APath) == "/")
        return GetDriveIconIndex(dtFixed);
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a folder counts as a folder; a missing path or a
    // non-folder gives -1, which Execute leaves unset.
    if (::stat(APath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    if (ExcludeTrailingPathDelimiter(APath) == AFacts.Home)
        return GetHomeFolderIconIndex();
    return GetFolderIconIndex(false);
}

} // namespace

TShellFolderLookups DefaultShellFolderLookups()
{
    // Each call makes fresh facts, shared only by the copies of this PathIcon, so a new set of
    // lookups reads the mount table again.
    auto facts = std::make_shared<TDesktopPathFacts>();
    return {GetSpecialFolderPath, GetSpecialFolderIconIndex,
            [facts](const std::string& APath) { return DesktopPathIcon(*facts, APath); }};
}

// What the body uses: its own, so that a body left behind outlives its owner
// safely.
struct TShellSpecialFolderThread::TShared
{
    explicit TShared(TGuiThreadQueue& AQueue) : Road(AQueue) {}

    TShellFolderLookups Lookups;
    THandOverProc HandOver;
    std::shared_ptr<TSimpleShellFolderList> ShellFolders;
    std::atomic<bool> Terminated{false};
    TGuiThreadRoad Road; // closed once the owner has stopped the body

    std::mutex Lock;
    std::condition_variable Ended;
    bool Finished = false; // under Lock
};

TShellSpecialFolderThread::TShellSpecialFolderThread(TGuiThreadQueue& AQueue,
                                                     const std::vector<std::string>& APathItems,
                                                     const std::vector<int>& ACSIDList,
                                                     TShellFolderLookups ALookups, THandOverProc AHandOver)
    : FShared(std::make_shared<TShared>(AQueue))
{
    TShared& shared = *FShared;
    shared.Lookups = std::move(ALookups);
    shared.HandOver = std::move(AHandOver);
    shared.ShellFolders = std::make_shared<TSimpleShellFolderList>();
    // A fresh default set per thread, so each pass reads the mount table anew; only the lookups
    // left empty are replaced.
    const TShellFolderLookups defaults = DefaultShellFolderLookups();
    if (!shared.Lookups.SpecialFolderPath)
        shared.Lookups.SpecialFolderPath = defaults.SpecialFolderPath;
    if (!shared.Lookups.SpecialFolderIcon)
        shared.Lookups.SpecialFolderIcon = defaults.SpecialFolderIcon;
    if (!shared.Lookups.PathIcon)
        shared.Lookups.PathIcon = defaults.PathIcon;
    for (const std::string& path : APathItems)
        shared.ShellFolders->Add(std::make_unique<TShellFolder>(-1, IncludeTrailingPathDelimiter(path)));
    for (int csidl : ACSIDList)
        shared.ShellFolders->Add(std::make_unique<TShellFolder>(csidl, std::string()));
}

TShellSpecialFolderThread::~TShellSpecialFolderThread()
{
    Stop(std::chrono::steady_clock::now() + StopWait);
}

void TShellSpecialFolderThread::Start()
{
    if (!FThread.Joinable())
        FThread = TWorkerThread([shared = FShared] { Execute(*shared); });
}

void TShellSpecialFolderThread::Terminate()
{
    FShared->Terminated.store(true);
}

void TShellSpecialFolderThread::Stop(std::chrono::steady_clock::time_point ADeadline)
{
    Terminate();
    FShared->Road.Close();
    bool finished;
    {
        std::unique_lock lock(FShared->Lock);
        // A thread never started counts as finished without waiting; otherwise wait_until returns
        // the predicate's value at the deadline, true only if the body set Finished in time.
        finished = !FThread.Joinable() ||
                   FShared->Ended.wait_until(lock, ADeadline, [this] { return FShared->Finished; });
    }
    if (!FThread.Joinable())
        return;
    if (finished)
        FThread.Join(); // past its last use of the shared state: it only returns
    else
        FThread.LeaveBehind();
}

bool TShellSpecialFolderThread::Finished() const
{
    std::lock_guard lock(FShared->Lock);
    return FShared->Finished;
}

void TShellSpecialFolderThread::Execute(TShared& AShared)
{
    const auto finish = [&AShared] {
        std::lock_guard lock(AShared.Lock);
        AShared.Finished = true;
        AShared.Ended.notify_all();
    };
    StartProfilerTimer(TimerSpecialFolders);
    TSimpleShellFolderList& folders = *AShared.ShellFolders;
    for (int i = 0; i < folders.Count(); ++i) {
        // Checked before each folder, so a stop takes effect after at most one more lookup; finish
        // still runs so that a waiting Stop wakes.
        if (AShared.Terminated.load()) {
            finish();
            return;
        }
        TShellFolder& folder = folders.GetItem(i);
        if (folder.CSIDL() >= 0) {
            const std::string path = AShared.Lookups.SpecialFolderPath(folder.CSIDL());
            // A special folder without a path keeps an empty path and icon -1.
            if (!path.empty()) {
                folder.SetPath(IncludeTrailingPathDelimiter(path));
                folder.SetIconIndex(AShared.Lookups.SpecialFolderIcon(folder.CSIDL()));
            }
        } else if (!folder.Path().empty()) {
            const int index = AShared.Lookups.PathIcon(folder.Path());
            if (index >= 0)
                folder.SetIconIndex(index);
        }
    }
    StopProfilerTimerAndTrace(TimerSpecialFolders, "TShellSpecialFolderThread");
    // The finished list is handed over as a whole; the thread keeps no share
    // of it that the GUI thread could see.
    if (!AShared.Terminated.load())
        AShared.Road.Post(
            [handOver = AShared.HandOver, list = std::move(AShared.ShellFolders)] { handOver(*list); });
    // Finished is set only after the post, so a Stop that sees it and joins knows the body is done
    // with the queue; moving ShellFolders into the posted call leaves the shared state without the
    // list.
    finish();
}
