#pragma once

// Helpers of the home-view tests: a fake window, fake disks whose reads can
// be held at a gate, and a fixture machine (mount table and sysfs).
#include "app/HomeViewController.h"
#include "controls/FavoriteListView.h"
#include "controls/MRUDirList.h"
#include "core/GuiThreadQueue.h"
#include "tests/support/SupportGate.h"
#include "tests/support/SupportMountFixture.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the controller asked of its window.
struct TFakeHomeWindow
{
    int ShowHomeViewCalls = 0;
    bool HomeViewShown = true;
    std::vector<std::pair<std::string, bool>> ShownPaths;
    QString Panels[2] = {QStringLiteral("<unset>"), QStringLiteral("<unset>")};
    std::optional<bool> RemoveInvalidEnabled;
    THomeViewSizeStrProc SizeStr = nullptr;

    THomeViewHost Host()
    {
        THomeViewHost host;
        host.ShowHomeView = [this] {
            ++ShowHomeViewCalls;
            HomeViewShown = true;
        };
        host.IsHomeViewShown = [this] { return HomeViewShown; };
        host.ShowPath = [this](const std::string& APath, bool ARescan) {
            ShownPaths.emplace_back(APath, ARescan);
        };
        host.SetStatusPanelText = [this](int APanel, const QString& AText) { Panels[APanel] = AText; };
        host.SetRemoveInvalidRecentItemsEnabled = [this](bool AEnabled) { RemoveInvalidEnabled = AEnabled; };
        host.SizeStrProc = [this] { return SizeStr; };
        return host;
    }
};

inline QString BytesText(int64_t ASize)
{
    return QString::number(ASize) + QStringLiteral(" B");
}

// Free space and folders of a fake machine. Reads of paths in HangingPaths
// wait at Gate, like a server that is gone. A read on the GUI thread is
// recorded and answered at once (a faulty caller fails instead of hanging).
class TFakeDisks
{
public:
    TTestGate Gate;

    void SetSpace(const std::string& APath, std::optional<TDiskSpace> ASpace)
    {
        std::lock_guard lock(FLock);
        FSpaces[APath] = ASpace;
    }
    void SetFolder(const std::string& APath, bool AExists)
    {
        std::lock_guard lock(FLock);
        if (AExists)
            FFolders.insert(APath);
        else
            FFolders.erase(APath);
    }
    void Hang(const std::string& APath)
    {
        std::lock_guard lock(FLock);
        FHanging.insert(APath);
    }
    int ReadsOnGuiThread() const
    {
        std::lock_guard lock(FLock);
        return FOnGuiThread;
    }

    TPathProbe::TSpaceReader SpaceReader()
    {
        return [this](const std::string& APath) -> std::optional<TDiskSpace> {
            if (Enter(APath))
                Gate.Wait();
            std::lock_guard lock(FLock);
            const auto it = FSpaces.find(APath);
            return it == FSpaces.end() ? std::nullopt : it->second;
        };
    }
    TPathProbe::TFolderTest FolderTest()
    {
        return [this](const std::string& APath) {
            if (Enter(APath))
                Gate.Wait();
            std::lock_guard lock(FLock);
            return FFolders.contains(APath);
        };
    }

private:
    // True when the read must hang.
    bool Enter(const std::string& APath)
    {
        std::lock_guard lock(FLock);
        if (std::this_thread::get_id() == FGuiThread) {
            ++FOnGuiThread;
            return false;
        }
        return FHanging.contains(APath);
    }

    mutable std::mutex FLock;
    std::map<std::string, std::optional<TDiskSpace>> FSpaces;
    std::set<std::string> FFolders;
    std::set<std::string> FHanging;
    int FOnGuiThread = 0;
    const std::thread::id FGuiThread = std::this_thread::get_id();
};

// Root, home (labelled "home") and a labelled USB stick on local disks, a
// NAS, and a pseudo file system that is no drive.
inline const char* const HomeMachineMounts = R"(21 27 0:20 / /proc rw - proc proc rw
27 1 8:1 / / rw - ext4 /dev/sda1 rw
28 27 8:2 / /home rw - ext4 /dev/sda2 rw
31 27 0:50 / /mnt/nas rw - nfs4 server:/export rw
40 27 8:17 / /media/user/USB rw - vfat /dev/sdb1 rw
)";

inline void MakeHomeMachine(TMountFixtureFiles& AFiles)
{
    AFiles.Disk("sda", false, {{"8:1", "sda1"}, {"8:2", "sda2"}});
    AFiles.Disk("sdb", true, {{"8:17", "sdb1"}, {"8:18", "sdb2"}});
    AFiles.Label("STICK", "sdb1");
    AFiles.Label("home", "sda2");
    AFiles.WriteMountInfo(HomeMachineMounts);
}

// Every question of the probe answered and handled.
inline bool Settle(TGuiThreadQueue& AQueue, THomeViewController& AController)
{
    return DrainUntil(AQueue, [&] { return AController.PathProbe().PendingCount() == 0; });
}

// Paths of the tiles in display order.
inline std::vector<std::string> TilePaths(const TFavoriteListView& AView)
{
    std::vector<std::string> paths;
    for (const TFileListItem* item : AView.DisplayOrder())
        paths.push_back(item->Path);
    return paths;
}

// The fixture machine's sizes: root three quarters full, home reporting a
// size of 0, the NAS unreadable, the stick three quarters full.
class THomeViewFixture
{
public:
    THomeViewFixture()
    {
        MakeHomeMachine(Files);
        Disks.SetSpace("/", TDiskSpace{25, 100, 25});
        Disks.SetSpace("/home", TDiskSpace{0, 0, 0});
        Disks.SetSpace("/media/user/USB", TDiskSpace{500, 2000, 500});
        Window.SizeStr = &BytesText;
        Controller = std::make_unique<THomeViewController>(Window.Host(), Queue, nullptr, Disks.SpaceReader(),
                                                           Disks.FolderTest());
        View().resize(600, 700);
        View().show();
        Controller->RefreshDrives();
    }
    ~THomeViewFixture()
    {
        // Every read has returned before the fake disks go.
        Disks.Gate.Open();
        Settle();
        Controller.reset();
    }
    THomeViewFixture(const THomeViewFixture&) = delete;
    THomeViewFixture& operator=(const THomeViewFixture&) = delete;

    TFavoriteListView& View() { return *Controller->ListViewFavorites(); }
    TMRUDirList& Recent() { return Controller->MRUDirList(); }
    bool Settle() { return ::Settle(Queue, *Controller); }
    // Recent folders given oldest first, each an existing folder unless
    // listed in AMissing; one change of the list.
    void SetRecent(const std::vector<std::string>& AEntries, const std::set<std::string>& AMissing = {})
    {
        Recent().BeginUpdate();
        Recent().Clear();
        for (const std::string& entry : AEntries) {
            Disks.SetFolder(entry, !AMissing.contains(entry));
            Recent().AddDirectory(entry);
        }
        Recent().EndUpdate();
    }

    TMountFixtureFiles Files;
    TFakeDisks Disks;
    TGuiThreadQueue Queue;
    TFakeHomeWindow Window;
    std::unique_ptr<THomeViewController> Controller;
};
