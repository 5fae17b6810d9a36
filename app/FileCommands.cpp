#include "app/FileCommands.h"

#include "app/QxDialogs.h"
#include "app/ScanControl.h"
#include "app/TreeGridContent.h"
#include "core/GuiThreadQueue.h"
#include "core/LaneWorkers.h"
#include "core/QxFileUtils.h"
#include "core/TreeTypes.h"
#include "shell/DeleteRefusal.h"
#include "shell/ShellBrowseForFolder.h"
#include "shell/ShellDeleteFiles.h"
#include "shell/ShellOpenFile.h"

#include <QMenu>

#include <algorithm>
#include <memory>

namespace {

bool IsDeleteEntry(const TContextMenuEntry& AEntry)
{
    return AEntry.Command == TContextMenuCommand::MoveToTrash ||
           AEntry.Command == TContextMenuCommand::DeletePermanently;
}

// Takes the delete entries out, and the separators left without a neighbour.
void RemoveDeleteEntries(TContextMenuModel& AModel)
{
    std::vector<TContextMenuEntry> kept;
    for (TContextMenuEntry& entry : AModel.Entries) {
        if (IsDeleteEntry(entry))
            continue;
        const bool separator = entry.Command == TContextMenuCommand::Separator;
        if (separator && (kept.empty() || kept.back().Command == TContextMenuCommand::Separator))
            continue;
        kept.push_back(std::move(entry));
    }
    if (!kept.empty() && kept.back().Command == TContextMenuCommand::Separator)
        kept.pop_back();
    AModel.Entries = std::move(kept);
}

// The nearest folder at or above APath that is still in the tree; the root
// when none below it is.
TDirNode* NearestFolderInTree(TRootNode* ARoot, std::string APath)
{
    const std::string rootPath = ARoot->GetFullPathName();
    while (APath.size() > rootPath.size()) {
        const size_t slash = APath.find_last_of('/');
        if (slash == std::string::npos)
            break;
        APath.resize(slash);
        if (auto* dir = dynamic_cast<TDirNode*>(ARoot->FindChildNodePath(APath)))
            return dir;
    }
    return ARoot;
}

} // namespace

TFileCommands::TFileCommands(TScanControl& AScan, TTreeGridContent& AContent, QWidget* AOwner)
    : QObject(AOwner), FScan(AScan), FContent(AContent), FOwner(AOwner),
      FMenuAnswers(std::make_unique<TGuiThreadQueue>()), FMenuReads(std::make_unique<TLaneWorkers>(*FMenuAnswers)),
      FOpener(std::make_unique<TFileOpener>(*FMenuAnswers))
{
}

TFileCommands::~TFileCommands()
{
    FOpener.reset();
    FMenuReads.reset();
}

// ---------------------------------------------------------------------------
// Update rules

namespace {

// The fixed-drives root stands for no path.
bool Deletable(const TScanControl& AScan, const TFileSystemNode* ANode)
{
    return ANode != nullptr && ANode->FileType() != fstComputer && !AScan.WillReach(ANode);
}

} // namespace

bool TFileCommands::DeleteEnabled() const
{
    if (FScan.RootNode() == nullptr)
        return false;
    const std::vector<TFileSystemNode*> nodes = FContent.SelectedNodes();
    return !nodes.empty() && std::all_of(nodes.begin(), nodes.end(),
                                         [this](const TFileSystemNode* n) { return Deletable(FScan, n); });
}

bool TFileCommands::OpenEnabled() const
{
    return TOpenFileCommand::Enabled(FContent.GetSelectedFileNode());
}

// ---------------------------------------------------------------------------
// Delete

int TFileCommands::DeleteFiles(const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                               std::vector<TDeleteOutcome>& AOutcomes)
{
    if (FLayers.DeleteFiles)
        return FLayers.DeleteFiles(AItems, AAllowUndo, AAborted, AOutcomes);
    return ShellDeleteFiles(AItems, AAllowUndo, FOwner.data(), AAborted, &AOutcomes);
}

TDeleteCommand TFileCommands::MakeDeleteCommand(TDeleteCommand::TShiftState AShiftDown)
{
    TDeleteCommand command([this](const TFileSystemNode* ANode) { return !Deletable(FScan, ANode); },
                           std::move(AShiftDown),
                           [this](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                                  std::vector<TDeleteOutcome>& AOutcomes) {
                               return DeleteFiles(AItems, AAllowUndo, AAborted, AOutcomes);
                           });
    // Only when nodes leave the tree do the rows go: a delete that changed
    // nothing (declined, or every item failed) keeps rows and selection.
    command.SetBeforeRemoval([this] { FContent.Grid()->ClearRows(); });
    return command;
}

void TFileCommands::RunDelete(const std::vector<TFileSystemNode*>& ANodes,
                              TDeleteCommand::TShiftState AShiftDown)
{
    TRootNode* root = FScan.RootNode();
    if (root == nullptr)
        return;
    TDeleteCommand command = MakeDeleteCommand(std::move(AShiftDown));
    if (!command.Enabled(ANodes))
        return;
    TDirNode* shown = FContent.PaintNode();
    const std::string shownPath = shown != nullptr ? shown->GetFullPathName() : std::string();
    const TDeleteCommand::TResult result = command.Execute(root, ANodes);
    if (!result.Ran)
        return;
    if (!result.TreeChanged()) {
        FContent.Grid()->setFocus();
        return;
    }
    FScan.RereadRootFreeSpace();
    const TFileSystemNode* select = result.SelectionTarget;
    // The shown folder itself went: its nearest folder still in the tree is shown.
    if (shown != nullptr && shown != root && root->FindChildNodePath(shownPath) != shown) {
        shown = NearestFolderInTree(root, shownPath);
        FContent.SetPaintNode(shown);
        select = shown;
    }
    FContent.RebuildAndSelect(select);
    // A folder of which only a part went, or that may have changed, shows
    // what is on disk once rescanned; the totals above it follow at the
    // rescan's end.
    if (!result.Rescan.empty())
        FScan.RescanFolders(result.Rescan);
    FContent.Grid()->setFocus();
    // Nothing of the scanned folder is left to show.
    if (result.RootGone)
        emit ScannedRootGone();
}

void TFileCommands::DeleteSelected()
{
    RunDelete(FContent.SelectedNodes(), FLayers.ShiftDown ? FLayers.ShiftDown : IsShiftDownNow);
}

void TFileCommands::DeleteSelected(bool APermanent)
{
    RunDelete(FContent.SelectedNodes(), [APermanent] { return APermanent; });
}

// ---------------------------------------------------------------------------
// Open

void TFileCommands::OpenSelected()
{
    TOpenFileCommand::TOpenFile open = FLayers.OpenFile;
    if (!open)
        open = [this](const std::string& APath, std::function<void(bool)> AOnDone) {
            return FOpener->Open(std::string(), APath, ShowError, std::move(AOnDone));
        };
    TOpenFileCommand command(AskWarning, std::move(open));
    command.Execute(FContent.GetSelectedFileNode());
}

bool TFileCommands::Opening(const std::string& APath) const
{
    return FOpener->Opening(APath);
}

// ---------------------------------------------------------------------------
// Show in the file manager

namespace {

// The folder part of a path, up to and including its last separator.
std::string FolderPartOf(const std::string& APath)
{
    const size_t pos = APath.find_last_of('/');
    return pos == std::string::npos ? std::string() : APath.substr(0, pos + 1);
}

} // namespace

void TFileCommands::ExploreNode(const TFileSystemNode* ANode)
{
    if (ANode == nullptr)
        return;
    const std::string path = ANode->GetFullPathName();
    // The tree knows a folder, and a mount's stub (a folder of another file
    // system, not descended), without reading anything.
    const TFileType type = ANode->FileType();
    const bool link = ANode->IsSymLink();
    const bool stub = link && (ANode->Attributes() & FILE_ATTRIBUTE_DIRECTORY);
    if (stub || (!link && (type == fstDirectory || type == fstDrive))) {
        ExploreFolder(path, true);
        return;
    }
    if (!link) {
        ExploreFolder(FolderPartOf(path), true);
        return;
    }
    // Only the link's target tells: read on a worker. The lane is the link's
    // own: it may lead to any mount, and a dead one must hold up no other read.
    ++FExploreReads;
    FMenuReads->Run(path, [this, path]() -> TLaneWorkers::TAnswer {
        const bool folder = IsExistingFolder(path);
        return [this, path, folder] {
            --FExploreReads;
            ExploreFolder(folder ? path : FolderPartOf(path), true);
        };
    });
}

// ---------------------------------------------------------------------------
// Context menus

void TFileCommands::ShowMenu(const std::vector<std::string>& APaths, TContextMenuItemKind AKind,
                             const QPoint& AScreenPos, const std::function<void(bool APermanent)>& AOnDelete)
{
    // The menu's model and facts while it shows; answers reach it only then.
    struct TLive
    {
        TContextMenuFacts Facts;
        TContextMenuModel Model;
        QMenu* Menu = nullptr;
    };
    const auto live = std::make_shared<TLive>();
    const bool withDelete = static_cast<bool>(AOnDelete);
    const auto rebuild = [APaths, withDelete](TLive& ALive) {
        ALive.Model = BuildContextMenuModel(APaths, false, ALive.Facts);
        if (!withDelete)
            RemoveDeleteEntries(ALive.Model);
        if (ALive.Menu != nullptr)
            FillContextMenu(ALive.Menu, ALive.Model);
    };
    const TContextMenuSources sources = FLayers.MenuSources;
    const std::weak_ptr<TLive> weak = live;
    live->Facts.Kind = AKind;
    if (sources.FileManagerHasProperties)
        live->Facts.FileManagerHasProperties = sources.FileManagerHasProperties();
    else
        live->Facts.FileManagerHasProperties = FileManagerHasPropertiesCached([weak, rebuild] {
            if (const auto shown = weak.lock()) {
                shown->Facts.FileManagerHasProperties = FileManagerHasPropertiesCached();
                rebuild(*shown);
            }
        });
    rebuild(*live);

    TContextMenuHandlers handlers;
    handlers.OnHint = [this](const QString& AHint) { emit HintChanged(AHint); };
    handlers.OnDelete = [AOnDelete](const std::vector<std::string>&, bool APermanent) {
        if (AOnDelete)
            AOnDelete(APermanent);
    };
    handlers.OnError = [](const QString& AMessage) { ShowError(AMessage); };
    handlers.OnOpenFile = [this](const std::string& AAppId, const std::string& APath) {
        FOpener->Open(AAppId, APath, ShowError);
    };
    std::unique_ptr<QMenu> menu(CreateContextMenu(live->Model, FOwner.data(), handlers));
    live->Menu = menu.get();

    // The kind of a path nothing here knows, and a single file's
    // applications, come from a worker: a hung mount blocks only it.
    const bool singleFileOrUnknown =
        APaths.size() == 1 && (AKind == TContextMenuItemKind::File || AKind == TContextMenuItemKind::Unknown);
    if (!APaths.empty() && (AKind == TContextMenuItemKind::Unknown || singleFileOrUnknown)) {
        FMenuReads->Run(TLaneWorkers::LaneFor(APaths.front()),
                        [APaths, AKind, sources, weak, rebuild]() -> TLaneWorkers::TAnswer {
                            const TContextMenuReadFacts read = ReadContextMenuFacts(APaths, AKind, sources);
                            return [APaths, read, sources, weak, rebuild] {
                                const auto shown = weak.lock();
                                if (!shown || shown->Menu == nullptr)
                                    return;
                                const bool properties = shown->Facts.FileManagerHasProperties;
                                shown->Facts = CompleteContextMenuFacts(APaths, read, sources);
                                shown->Facts.FileManagerHasProperties =
                                    shown->Facts.FileManagerHasProperties || properties;
                                rebuild(*shown);
                            };
                        });
    }

    const QAction* chosen =
        FLayers.ExecMenu ? FLayers.ExecMenu(*menu, live->Model, AScreenPos) : menu->exec(AScreenPos);
    const TContextMenuEntry* entry = ContextMenuEntryOfAction(live->Model, chosen);
    live->Menu = nullptr;
    menu.reset();
    emit HintChanged(QString());
    // The status bar names the focused row again.
    FContent.VirtualFileTreeChange(FContent.Grid()->FocusedRow());
    if (entry == nullptr)
        return;
    bool renameChosen = false;
    RunContextMenuCommand(live->Model, *entry, handlers, renameChosen);
}

void TFileCommands::ShowGridMenu(const QPoint& AScreenPos)
{
    // A group of small files stands for its files: its name is no path.
    const std::vector<TFileSystemNode*> nodes = FContent.SelectedNodes();
    const std::vector<std::string> paths = TDeleteCommand::PathsToDelete(nodes);
    if (paths.empty())
        return;
    // The tree knows what each row is; nothing is read to build the menu.
    const TFileSystemNode* first = nodes.front();
    const TFileType type = first->FileType();
    const bool folder = !first->IsSymLink() && (type == fstDirectory || type == fstDrive);
    std::function<void(bool)> onDelete;
    if (DeleteEnabled() && !TDeleteCommand::AnyRefused(nodes))
        onDelete = [this](bool APermanent) { DeleteSelected(APermanent); };
    ShowMenu(paths, folder ? TContextMenuItemKind::Folder : TContextMenuItemKind::File, AScreenPos, onDelete);
}

void TFileCommands::ShowPathMenu(const std::string& APath, const QPoint& AScreenPos)
{
    // The path is one item, never a pattern; whether it still exists is
    // read on a worker while the menu shows.
    if (APath.empty())
        return;
    const std::vector<std::string> paths{APath};
    // Items of the scanned tree are deleted through it, so that it follows;
    // anything else changes only the disk.
    std::vector<TFileSystemNode*> nodes;
    if (TRootNode* root = FScan.RootNode())
        for (const std::string& path : paths)
            if (TFileSystemNode* node = root->FindChildNodePath(path))
                nodes.push_back(node);
    std::function<void(bool)> onDelete;
    if (AnyDeleteRefused(paths)) {
        // "/", the home folder, mount points and folders holding them: no delete offered.
    } else if (nodes.empty()) {
        onDelete = [this, paths](bool APermanent) {
            bool aborted = false;
            std::vector<TDeleteOutcome> outcomes; // no tree follows
            // The delete layer names every failure itself.
            DeleteFiles(DeleteItemsOfPaths(paths), !APermanent, aborted, outcomes);
        };
    } else if (nodes.size() == paths.size() &&
               std::all_of(nodes.begin(), nodes.end(),
                           [this](const TFileSystemNode* n) { return Deletable(FScan, n); })) {
        onDelete = [this, paths](bool APermanent) {
            // Found again: the menu ran the event loop.
            TRootNode* root = FScan.RootNode();
            std::vector<TFileSystemNode*> found;
            for (const std::string& path : paths)
                if (TFileSystemNode* node = root != nullptr ? root->FindChildNodePath(path) : nullptr)
                    found.push_back(node);
            if (found.size() == paths.size())
                RunDelete(found, [APermanent] { return APermanent; });
        };
    }
    ShowMenu(paths, TContextMenuItemKind::Unknown, AScreenPos, onDelete);
}
