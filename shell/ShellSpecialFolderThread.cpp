#include "shell/ShellSpecialFolderThread.h"

#include "core/GuiThreadQueue.h"
#include "core/MountTable.h"
#include "core/QxProfiler.h"
#include "core/StringUtils.h"
#include "shell/ShellFolderList.h"
#include "shell/ShellUtils.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

constexpr int TimerSpecialFolders = 240;

int DesktopPathIcon(const std::string& APath)
{
    const std::vector<TMountEntry> table = ReadMountTable();
    const TMountEntry* mount = FindMountPoint(table, APath);
    if (mount && mount->DriveType != dtUnknown)
        return GetDriveIconIndex(mount->DriveType);
    if (ExcludeTrailingPathDelimiter(APath) == "/")
        return GetDriveIconIndex(dtFixed);
    struct stat info
    {
    };
    if (::stat(APath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    const std::string home = QFile::encodeName(QDir::cleanPath(QDir::homePath())).toStdString();
    if (ExcludeTrailingPathDelimiter(APath) == home)
        return GetHomeFolderIconIndex();
    return GetFolderIconIndex(false);
}

} // namespace

TShellFolderLookups DefaultShellFolderLookups()
{
    return {GetSpecialFolderPath, GetSpecialFolderIconIndex, DesktopPathIcon};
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
