#include "shell/ShellSpecialFolderThread.h"

#include "core/GuiThreadQueue.h"
#include "core/MountTable.h"
#include "core/QxProfiler.h"
#include "core/StringUtils.h"
#include "shell/ShellFolderList.h"
#include "shell/ShellUtils.h"

#include <QDir>
#include <QFile>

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
            Home = QFile::encodeName(QDir::cleanPath(QDir::homePath())).toStdString();
        });
    }
};

int DesktopPathIcon(TDesktopPathFacts& AFacts, const std::string& APath)
{
    AFacts.Read();
    const TMountEntry* mount = FindMountPoint(AFacts.Table, APath);
    if (mount && mount->DriveType != dtUnknown)
        return GetDriveIconIndex(mount->DriveType);
    if (ExcludeTrailingPathDelimiter(APath) == "/")
        return GetDriveIconIndex(dtFixed);
    struct stat info
    {
    };
    if (::stat(APath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    if (ExcludeTrailingPathDelimiter(APath) == AFacts.Home)
        return GetHomeFolderIconIndex();
    return GetFolderIconIndex(false);
}

} // namespace

TShellFolderLookups DefaultShellFolderLookups()
{
    auto facts = std::make_shared<TDesktopPathFacts>();
    return {GetSpecialFolderPath, GetSpecialFolderIconIndex,
            [facts](const std::string& APath) { return DesktopPathIcon(*facts, APath); }};
}

TShellSpecialFolderThread::TShellSpecialFolderThread(TGuiThreadQueue& AQueue,
                                                     const std::vector<std::string>& APathItems,
                                                     const std::vector<int>& ACSIDList,
                                                     TShellFolderLookups ALookups, THandOverProc AHandOver)
    : FQueue(AQueue), FLookups(std::move(ALookups)), FHandOver(std::move(AHandOver)),
      FShellFolders(std::make_shared<TSimpleShellFolderList>())
{
    const TShellFolderLookups defaults = DefaultShellFolderLookups();
    if (!FLookups.SpecialFolderPath)
        FLookups.SpecialFolderPath = defaults.SpecialFolderPath;
    if (!FLookups.SpecialFolderIcon)
        FLookups.SpecialFolderIcon = defaults.SpecialFolderIcon;
    if (!FLookups.PathIcon)
        FLookups.PathIcon = defaults.PathIcon;
    for (const std::string& path : APathItems)
        FShellFolders->Add(std::make_unique<TShellFolder>(-1, IncludeTrailingPathDelimiter(path)));
    for (int csidl : ACSIDList)
        FShellFolders->Add(std::make_unique<TShellFolder>(csidl, std::string()));
}

TShellSpecialFolderThread::~TShellSpecialFolderThread()
{
    Terminate();
    if (FThread.joinable())
        FThread.join();
}

void TShellSpecialFolderThread::Start()
{
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TShellSpecialFolderThread::Execute()
{
    StartProfilerTimer(TimerSpecialFolders);
    for (int i = 0; i < FShellFolders->Count(); ++i) {
        if (FTerminated.load()) {
            FFinished.store(true);
            return;
        }
        TShellFolder& folder = FShellFolders->GetItem(i);
        if (folder.CSIDL() >= 0) {
            const std::string path = FLookups.SpecialFolderPath(folder.CSIDL());
            if (!path.empty()) {
                folder.SetPath(IncludeTrailingPathDelimiter(path));
                folder.SetIconIndex(FLookups.SpecialFolderIcon(folder.CSIDL()));
            }
        } else if (!folder.Path().empty()) {
            const int index = FLookups.PathIcon(folder.Path());
            if (index >= 0)
                folder.SetIconIndex(index);
        }
    }
    StopProfilerTimerAndTrace(TimerSpecialFolders, "TShellSpecialFolderThread");
    // The finished list is handed over as a whole; the thread keeps no share
    // of it that the GUI thread could see.
    FQueue.Post([handOver = FHandOver, folders = std::move(FShellFolders)] { handOver(*folders); });
    FFinished.store(true);
}
