/*
 * Builds and maintains the home view's tiles in a TFavoriteListView: drives and removables from
 * TShellDriveList, network resources, and recent folders from TMRUDirList. The constructor wires
 * the view, the recent list, the drive-change notifier and a TPathProbe through callbacks that
 * capture this; the destructor clears them before it resets their owners. Rebuilds come from
 * recent-list changes, shell-folder changes and drive notifications, and each one redoes every
 * tile. Probe answers arrive later on the queue's thread: disk-space answers fill drive tiles in
 * place, and folder answers update the invalid-recent state and confirm queued recent folders.
 */
#include "app/HomeViewController.h"

#include "app/QxDialogs.h"
#include "controls/FavoriteListView.h"
#include "controls/MRUDirList.h"
#include "controls/QxBarChartPainter.h"
#include "core/GnuGettext.h"
#include "core/MountTable.h"
#include "core/QxFileUtils.h"
#include "core/QxLogger.h"
#include "core/QxProfiler.h"
#include "core/StringUtils.h"
#include "shell/IconRegistry.h"
#include "shell/SHChangeNotify.h"
#include "shell/ShellDriveList.h"
#include "shell/ShellFolderList.h"
#include "shell/ShellUtils.h"

#include <QFile>
#include <algorithm>
#include <set>

namespace {

// Profiler timer id; RefreshFavoriteItems starts it once and traces it twice.
constexpr int RefreshTimerId = 222;

// Turns file-system bytes into a QString with Qt's file-name decoding, so an entry's name can be
// compared with a display name.
QString Decode(const std::string& APath)
{
    return QFile::decodeName(QByteArray::fromStdString(APath));
}

// The last element of an entry ("/" for the root).
std::string LastName(const std::string& AEntry)
{
    // "/" stays itself; "/home/a" gives "a", "a" gives "a", and "/home/" gives an empty name.
    if (AEntry == "/")
        return AEntry;
    const size_t slash = AEntry.rfind('/');
    return slash == std::string::npos ? AEntry : AEntry.substr(slash + 1);
}

// Fills the "%s" placeholders of AFormat in order, in one pass (a value is
// never scanned for placeholders itself).
QString FillPlaceholders(const QString& AFormat, const QStringList& AValues)
{
    // Example: "%s free of %s" with {"3 GB", "10 GB"} gives "3 GB free of 10 GB". A "%s" past the
    // last value is copied as it stands.
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < AFormat.size(); ++i) {
        if (AFormat[i] == u'%' && i + 1 < AFormat.size() && AFormat[i + 1] == u's' && next < AValues.size()) {
            result += AValues[next++];
            ++i;
        } else {
            result += AFormat[i];
        }
    }
    return result;
}

// Batches the tile view's changes; the layout is redone once, also when a
// step throws.
class TListViewUpdate
{
public:
    // BeginUpdate here and EndUpdate in the destructor pair up even when a step between them
    // throws.
    explicit TListViewUpdate(TFavoriteListView& AView) : FView(AView) { FView.BeginUpdate(); }
    ~TListViewUpdate() { FView.EndUpdate(); }
    TListViewUpdate(const TListViewUpdate&) = delete;
    TListViewUpdate& operator=(const TListViewUpdate&) = delete;

private:
    TFavoriteListView& FView;
};

bool IsDriveGroup(int AGroupId)
{
    return AGroupId == TFavoriteListView::GroupDrives || AGroupId == TFavoriteListView::GroupRemovables;
}

} // namespace

THomeViewController::THomeViewController(THomeViewHost AHost, TGuiThreadQueue& AQueue, QWidget* AParent,
                                         TPathProbe::TSpaceReader ASpaceReader,
                                         TPathProbe::TFolderTest AFolderTest)
    : FHost(std::move(AHost))
{
    // Index -1 or any other negative image index gives an empty icon rather than a registry
    // lookup.
    FListView = std::make_unique<TFavoriteListView>(AParent);
    FListView->setObjectName(QStringLiteral("ListViewFavorites"));
    FListView->SetImageProvider(
        [](int AIndex) { return AIndex >= 0 ? IconRegistry().Icon(AIndex) : QIcon(); });
    FListView->OnProcessPath = [this](const std::string& APath) { FavoritesOpenPath(APath); };
    FListView->OnSelectItem = [this](TFileListItem* AItem, bool ASelected) {
        FavoritesSelectItem(AItem, ASelected);
    };

    FMRUDirList = std::make_unique<TMRUDirList>();
    FMRUDirList->OnChange = [this] { MRUDirListChange(); };

    FShellDriveList = std::make_unique<TShellDriveList>();

    FShellChangeNotifier = std::make_unique<TSHChangeNotify>();
    FShellChangeNotifier->OnDriveAdd = [this](TSHChangeNotify* ASender, uint32_t AFlags,
                                              const std::string& APath) {
        DriveAdded(ASender, AFlags, APath);
    };
    FShellChangeNotifier->OnDriveRemoved = [this](TSHChangeNotify* ASender, uint32_t AFlags,
                                                  const std::string& APath) {
        DriveRemoved(ASender, AFlags, APath);
    };

    // The space reader and folder test go to the probe, which runs them for each request; answers
    // come back through OnAnswer.
    FPathProbe = std::make_unique<TPathProbe>(AQueue, std::move(ASpaceReader), std::move(AFolderTest));
    FPathProbe->OnAnswer = [this](TPathProbe::TKind AKind, const std::string& APath) {
        ProbeAnswered(AKind, APath);
    };
}

THomeViewController::~THomeViewController()
{
    // Nothing may call back into a half-destroyed controller.
    FPathProbe->OnAnswer = nullptr;
    FPathProbe.reset();
    FShellChangeNotifier->Stop();
    FShellChangeNotifier.reset();
    FMRUDirList->OnChange = nullptr;
    FListView->OnSelectItem = nullptr;
    FListView->OnProcessPath = nullptr;
    FListView->OnContextPopup = nullptr;
    FListView.reset();
}

// The old painter is destroyed only after the view points at the new one, so the view never holds
// the deleted painter. ANew may be null.
void THomeViewController::ReplacePercentBarPainter(std::unique_ptr<TQxBarChartPainter>& AOwned,
                                                   std::unique_ptr<TQxBarChartPainter> ANew)
{
    std::unique_ptr<TQxBarChartPainter> old = std::move(AOwned);
    AOwned = std::move(ANew);
    FListView->SetPercentBarPainter(AOwned.get());
    old.reset();
}

void THomeViewController::StartChangeNotifier()
{
    FShellChangeNotifier->Execute();
}

void THomeViewController::RefreshDrives()
{
    FShellDriveList->RefreshDrives();
}

// ---------------------------------------------------------------------------
// Showing the home view

void THomeViewController::ActHomepageExecute()
{
    // Panel 0 shows the selected tile's caption, or nothing; panel 1 is cleared, since it has no
    // use on the home view.
    FHost.ShowHomeView();
    const TFileListItem* selected = FListView->Selected();
    FHost.SetStatusPanelText(0, selected ? selected->Caption : QString());
    FHost.SetStatusPanelText(1, QString());
}

void THomeViewController::FavoritesOpenPath(const std::string& APath)
{
    FHost.ShowPath(APath, false);
}

void THomeViewController::FavoritesSelectItem(TFileListItem* AItem, bool ASelected)
{
    // Panel 0 belongs to the tree grid while the grid is in front; a rebuild
    // behind it must not overwrite the folder shown there.
    if (!FHost.IsHomeViewShown())
        return;
    // Deselection, or a null item, empties the panel.
    FHost.SetStatusPanelText(0, ASelected && AItem ? AItem->Caption : QString());
}

// ---------------------------------------------------------------------------
// Rebuilding the tiles

void THomeViewController::RefreshFavoriteItems()
{
    // While the lock is set, triggers are dropped, not deferred; a later trigger does the whole
    // rebuild.
    if (FLockRefreshFavoriteItems)
        return;
    StartProfilerTimer(RefreshTimerId);
    // One read of the mount table for display names and probe lanes.
    const std::vector<TMountEntry> table = ReadMountTable();
    TListViewUpdate update(*FListView);
    FListView->Clear();
    AddDriveItems();
    AddNetworkItems();
    // Refresh2 covers the drives and network tiles; Refresh3 also covers the recent folders. The
    // update guard still ends after both traces.
    StopProfilerTimerAndTrace(RefreshTimerId, "Refresh2");
    AddRecentFolderItems(table);
    StopProfilerTimerAndTrace(RefreshTimerId, "Refresh3");
}

void THomeViewController::AddDriveItems()
{
    int counts[2] = {0, 0};
    for (int i = 0; i < FShellDriveList->Count(); ++i) {
        const TShellDrive& drive = FShellDriveList->GetItem(i);
        TFileListItem* item = FListView->AddItem();
        item->Path = drive.Path();
        item->Caption = VisibleControlChars(drive.DisplayName());
        // Removable drives get their own group; every other drive type goes to GroupDrives.
        item->GroupID = drive.DriveType() == dtRemovable ? TFavoriteListView::GroupRemovables
                                                         : TFavoriteListView::GroupDrives;
        ++counts[item->GroupID];
        // With shell folders known, a drive shows its own system icon, or the closed-folder icon
        // when that lookup fails (negative). Without them, the icon follows the mount type.
        if (FShellFolders) {
            const int icon = FShellFolders->GetSysIconIndex(drive.Path());
            item->ImageIndex = icon >= 0 ? icon : ClosedFolderIconIndex();
        } else {
            item->ImageIndex = GetDriveIconIndex(drive.MountType());
        }
        // What is known now; the fresh answer fills the tile later.
        FillDriveSizes(*item);
        // The drive's path serves as both lane and path, so each drive's space read waits only on
        // its own lane.
        FPathProbe->RequestDiskSpace(drive.Path(), drive.Path());
    }
    // counts[0] is GroupDrives' count, counts[1] is GroupRemovables'.
    FListView->SetGroupCount(TFavoriteListView::GroupDrives, counts[0]);
    FListView->SetGroupCount(TFavoriteListView::GroupRemovables, counts[1]);
}

void THomeViewController::AddNetworkItems()
{
    for (const TNetworkResource& resource : FNetworkResources) {
        TFileListItem* item = FListView->AddItem();
        // A resource without a comment shows its name, made one line; otherwise its comment shows.
        item->Caption =
            resource.Comment.isEmpty() ? OneLineText(resource.Name) : VisibleControlChars(resource.Comment);
        item->Path = resource.Name;
        item->GroupID = TFavoriteListView::GroupNetwork;
    }
}

void THomeViewController::AddRecentFolderItems(const std::vector<TMountEntry>& ATable)
{
    const std::vector<std::string>& entries = FMRUDirList->Entries();
    const int folderIcon = ClosedFolderIconIndex();
    // Entries are walked from last to first, so the last entry becomes the first recent tile.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::string& entry = *it;
        TFileListItem* item = FListView->AddItem();
        item->Caption = OneLineText(entry);
        item->Path = entry;
        item->ImageIndex = folderIcon;
        item->GroupID = TFavoriteListView::GroupRecent;
        const QString displayName = GetFolderDisplayName(entry, ATable);
        // The display name appears as a sub-item only when it differs from the entry's decoded
        // last element. A plain folder "/data/x" named "x" gets none.
        if (displayName != Decode(LastName(entry)))
            item->SubItems.append(VisibleControlChars(displayName));
        // Each rebuild asks again whether every recent folder exists, on the lane of the mount
        // that holds it.
        FPathProbe->RequestFolderExists(TPathProbe::LaneFor(ATable, entry), entry);
    }
    FListView->SetGroupCount(TFavoriteListView::GroupRecent, int(entries.size()));
    // Uses only states already known; answers that come later call it again from ProbeAnswered.
    UpdateInvalidRecentItems();
}

void THomeViewController::FillDriveSizes(TFileListItem& AItem) const
{
    const TPathProbe::TSpace space = FPathProbe->KnownDiskSpace(AItem.Path);
    // -1 marks an unknown size for both fields.
    AItem.FreeSize = space.Known ? space.FreeBytes : -1;
    AItem.TotalSize = space.Known ? space.TotalBytes : -1;
    AItem.SubItems.clear();
    const THomeViewSizeStrProc sizeStr = FHost.SizeStrProc();
    // With unknown space or no size formatter, the tile keeps no sub-items at all.
    if (AItem.FreeSize < 0 || sizeStr == nullptr)
        return;
    // No share of a drive whose size is 0 (or below its free space).
    const std::optional<int> used = DriveUsedPercent(AItem.TotalSize, AItem.FreeSize);
    // Sub-items are, in order: the used share ("73 %" or empty), an empty column, then "X free of
    // Y".
    AItem.SubItems.append(used ? QString::number(*used) + QStringLiteral(" %") : QString());
    AItem.SubItems.append(QString());
    AItem.SubItems.append(
        FillPlaceholders(_("%s free of %s"), {sizeStr(AItem.FreeSize), sizeStr(AItem.TotalSize)}));
}

QString THomeViewController::GetFolderDisplayName(const std::string& APath) const
{
    // This overload reads the mount table on each call.
    return GetFolderDisplayName(APath, ReadMountTable());
}

QString THomeViewController::GetFolderDisplayName(const std::string& APath,
                                                  const std::vector<TMountEntry>& ATable) const
{
    return GetShellDisplayName(TMRUDirList::NormalizeEntry(APath), ATable);
}

int THomeViewController::ClosedFolderIconIndex() const
{
    return FShellFolders ? FShellFolders->GetClosedFolderIcon().IconIndex : GetFolderIconIndex(false);
}

// ---------------------------------------------------------------------------
// Triggers of a rebuild

void THomeViewController::MRUDirListChange()
{
    RefreshFavoriteItems();
}

void THomeViewController::ShellFoldersChange()
{
    // The drives' own icons are known now.
    RefreshFavoriteItems();
}

void THomeViewController::DriveAdded(TSHChangeNotify*, uint32_t, const std::string& APath)
{
    RefreshDrives();
    RefreshFavoriteItems();
    Logger().Info(QStringLiteral("Drive added: ") + OneLineText(APath));
}

void THomeViewController::DriveRemoved(TSHChangeNotify*, uint32_t, const std::string& APath)
{
    RefreshDrives();
    RefreshFavoriteItems();
    Logger().Info(QStringLiteral("Drive removed: ") + OneLineText(APath));
}

// ---------------------------------------------------------------------------
// Answers of the path probe

void THomeViewController::ProbeAnswered(TPathProbe::TKind AKind, const std::string& APath)
{
    // Every drive-group tile with this path is filled, not only the first; the view repaints once,
    // and only if one matched.
    if (AKind == TPathProbe::pkDiskSpace) {
        // Fill the drive's tile in place; a rebuild here would ask again.
        bool filled = false;
        for (int i = 0; i < FListView->ItemCount(); ++i) {
            TFileListItem* item = FListView->Item(i);
            if (IsDriveGroup(item->GroupID) && item->Path == APath) {
                FillDriveSizes(*item);
                filled = true;
            }
        }
        if (filled)
            FListView->Refresh();
        return;
    }
    // A folder answer may turn any entry valid or missing, so the flag is redone before looking
    // for a waiting add.
    UpdateInvalidRecentItems();
    const auto waiting = std::find(FRecentFoldersToAdd.begin(), FRecentFoldersToAdd.end(), APath);
    if (waiting == FRecentFoldersToAdd.end())
        return;
    // The path leaves the waiting list whatever the answer; only a confirmed existing folder is
    // added, so a missing or unknown one is dropped.
    FRecentFoldersToAdd.erase(waiting);
    if (FPathProbe->KnownFolderState(APath) == TPathProbe::fsExists)
        FMRUDirList->AddDirectory(APath); // its change event rebuilds the tiles
}

bool THomeViewController::IsKnownMissing(const std::string& APath) const
{
    return FPathProbe->KnownFolderState(APath) == TPathProbe::fsMissing;
}

void THomeViewController::UpdateInvalidRecentItems()
{
    const std::vector<std::string>& entries = FMRUDirList->Entries();
    FInvalidRecentItems = std::any_of(entries.begin(), entries.end(),
                                      [this](const std::string& e) { return IsKnownMissing(e); });
    FHost.SetRemoveInvalidRecentItemsEnabled(FInvalidRecentItems);
}

// ---------------------------------------------------------------------------
// Recent folders

void THomeViewController::AddRecentFolder(const std::string& APath)
{
    // Normalizing first makes the root and relative checks, and the duplicate check, apply to the
    // stored form of the entry.
    const std::string entry = TMRUDirList::NormalizeEntry(APath);
    // Drive roots are in the drive groups already; relative paths mean nothing later.
    if (entry.empty() || entry.front() != '/' || IsDriveRoot(entry))
        return;
    // A path already waiting is not queued twice, but its existence is still asked again.
    if (std::find(FRecentFoldersToAdd.begin(), FRecentFoldersToAdd.end(), entry) == FRecentFoldersToAdd.end())
        FRecentFoldersToAdd.push_back(entry);
    FPathProbe->RequestFolderExists(TPathProbe::LaneFor(ReadMountTable(), entry), entry);
}

void THomeViewController::ActionRemoveInvalidRecentItemsExecute()
{
    // A snapshot of the missing entries, so that the list shown in the question and the entries
    // removed after it are the same.
    std::set<std::string> missing;
    QString list;
    for (const std::string& entry : FMRUDirList->Entries()) {
        if (!IsKnownMissing(entry))
            continue;
        missing.insert(entry);
        list += u'\n' + OneLineText(entry);
    }
    if (!AskConfirmation(_("Do you really want to remove the following invalid entries?") + list))
        return;
    // Exactly the folders listed in the question go, even when answers came
    // in while it was open.
    FMRUDirList->RemoveInvalidDirectories(
        [&missing](const std::string& AEntry) { return !missing.contains(AEntry); });
}
