#pragma once

#include "shell/PathProbe.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class TFavoriteListView;
class TFileListItem;
class TGuiThreadQueue;
class TMRUDirList;
class TQxBarChartPainter;
class TSHChangeNotify;
class TShellDriveList;
class TShellFolderList;
struct TMountEntry;

// The size formatter the settings chose (same type as the window's).
using THomeViewSizeStrProc = QString (*)(int64_t ASize);

// What the home view needs of the main window. Every member must be set.
struct THomeViewHost
{
    // Brings the home view to the front (the tree grid hidden) and gives it
    // the keyboard focus.
    std::function<void()> ShowHomeView;
    // True while the home view is in front.
    std::function<bool()> IsHomeViewShown;
    // Shows a folder, from the current tree when possible, else by a scan.
    std::function<void(const std::string& APath, bool ARescan)> ShowPath;
    std::function<void(int APanel, const QString& AText)> SetStatusPanelText;
    // Enables or disables the action that removes vanished recent folders.
    std::function<void(bool AEnabled)> SetRemoveInvalidRecentItemsEnabled;
    // The size formatter in force; nullptr while none is set.
    std::function<THomeViewSizeStrProc()> SizeStrProc;
};

// A network location of the home view's third group. Nothing on Linux lists
// them, so the group stays empty.
struct TNetworkResource
{
    std::string Name;
    QString Comment;
};

// The home view of the main window: fills the tile view with the drives, the
// removable media and the recent folders, keeps it current when drives come
// and go or the recent list changes, and turns a tile's opening and selection
// into the window's navigation and status bar.
//
// The controller owns the tile view (the window places it over the tree
// grid; the controller must be destroyed before the widget's parent), the
// drive list, the drive watcher, the recent-folders list and the path probe.
//
// Free-space reads and folder-existence tests never run here: a rebuild shows
// what the path probe knows and asks again; each answer fills its drive tile
// in place (or updates the invalid-recent-folders action) without a rebuild.
//
// Threads: GUI thread only. The probe's readers run on its worker threads.
class THomeViewController
{
public:
    // Empty readers use the system's free-space read and a stat() that
    // follows links. AQueue must outlive the controller.
    THomeViewController(THomeViewHost AHost, TGuiThreadQueue& AQueue, QWidget* AParent = nullptr,
                        TPathProbe::TSpaceReader ASpaceReader = {}, TPathProbe::TFolderTest AFolderTest = {});
    ~THomeViewController();
    THomeViewController(const THomeViewController&) = delete;
    THomeViewController& operator=(const THomeViewController&) = delete;

    TFavoriteListView* ListViewFavorites() const { return FListView.get(); }
    TMRUDirList& MRUDirList() { return *FMRUDirList; }
    TShellDriveList& ShellDriveList() { return *FShellDriveList; }
    TSHChangeNotify& ShellChangeNotifier() { return *FShellChangeNotifier; }
    TPathProbe& PathProbe() { return *FPathProbe; }

    // The window's folder list (drive and special-folder icons), or nullptr:
    // then drives take their type's icon and folders the generic folder icon.
    // Not owned; wire its OnPopulate to ShellFoldersChange.
    void SetShellFolders(TShellFolderList* AFolders) { FShellFolders = AFolders; }

    // While set, RefreshFavoriteItems does nothing (the window's construction).
    void SetLockRefreshFavoriteItems(bool AValue) { FLockRefreshFavoriteItems = AValue; }
    bool LockRefreshFavoriteItems() const { return FLockRefreshFavoriteItems; }

    // Replaces the window's percentage painter held in AOwned by ANew (may be
    // null): the tile view is lent the new painter before the old one is freed.
    void ReplacePercentBarPainter(std::unique_ptr<TQxBarChartPainter>& AOwned,
                                  std::unique_ptr<TQxBarChartPainter> ANew);

    // Starts watching for drives that come and go.
    void StartChangeNotifier();
    // Rebuilds the drive list from the mount table.
    void RefreshDrives();

    // Shows the home view; status panel 0 := the selected tile's caption,
    // status panel 1 := empty.
    void ActHomepageExecute();
    // Rebuilds every tile: drives, network locations, recent folders.
    void RefreshFavoriteItems();
    // The display name of a folder (a trailing "/" ignored).
    QString GetFolderDisplayName(const std::string& APath) const;

    // Event handlers.
    void MRUDirListChange();
    void ShellFoldersChange();
    void DriveAdded(TSHChangeNotify* ASender, uint32_t AFlags, const std::string& APath);
    void DriveRemoved(TSHChangeNotify* ASender, uint32_t AFlags, const std::string& APath);
    void FavoritesOpenPath(const std::string& APath);
    void FavoritesSelectItem(TFileListItem* AItem, bool ASelected);
    // Asks whether to remove the recent folders known to be gone; Yes removes
    // exactly those.
    void ActionRemoveInvalidRecentItemsExecute();

    // A scan of APath started: once APath is known to be an existing folder
    // (tested off the GUI thread), it becomes the newest recent folder,
    // unless it is a drive's root.
    void AddRecentFolder(const std::string& APath);

    // True when a recent folder is known to be gone (the action's state).
    bool HasInvalidRecentItems() const { return FInvalidRecentItems; }

private:
    void AddDriveItems();
    void AddNetworkItems();
    void AddRecentFolderItems(const std::vector<TMountEntry>& ATable);
    QString GetFolderDisplayName(const std::string& APath, const std::vector<TMountEntry>& ATable) const;
    void FillDriveSizes(TFileListItem& AItem) const;
    void ProbeAnswered(TPathProbe::TKind AKind, const std::string& APath);
    void UpdateInvalidRecentItems();
    bool IsKnownMissing(const std::string& APath) const;
    int ClosedFolderIconIndex() const;

    THomeViewHost FHost;
    std::unique_ptr<TFavoriteListView> FListView;
    std::unique_ptr<TMRUDirList> FMRUDirList;
    std::unique_ptr<TShellDriveList> FShellDriveList;
    std::unique_ptr<TSHChangeNotify> FShellChangeNotifier;
    std::unique_ptr<TPathProbe> FPathProbe;
    std::vector<TNetworkResource> FNetworkResources;
    TShellFolderList* FShellFolders = nullptr;
    bool FLockRefreshFavoriteItems = false;
    bool FInvalidRecentItems = false;
    // Folders of started scans whose existence test has not answered yet.
    std::vector<std::string> FRecentFoldersToAdd;
};
