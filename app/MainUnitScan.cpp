// Scan control of the main window: showing a folder from the tree or by a
// new scan, whole-tree, fixed-drives and single-folder scans, the queued
// request, the termination events, the view timers and the end of the last
// scan.
#include "app/MainUnit.h"

#include "app/QxSettings.h"
#include "app/ScanThread.h"
#include "core/DebugOutput.h"
#include "core/GnuGettext.h"
#include "core/QxConsts.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"
#include "core/TreeTypes.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QLocale>

#include <algorithm>

namespace {

QString DecodePath(const std::string& Path)
{
    return QFile::decodeName(QByteArray::fromStdString(Path));
}

// A path as the caption and the status bar show it: on one line.
QString DisplayPath(const std::string& Path)
{
    return VisibleControlChars(DecodePath(Path));
}

// The group size a new root remembers: the setting while grouping is on.
int64_t RootGroupFileSize()
{
    const TSettings* settings = TSettings::GetInstance();
    return settings->GroupSmallFiles() ? settings->GroupFileSize() : 0;
}

// Releases a group node's child list when it goes out of scope.
class TChildrenLock
{
public:
    explicit TChildrenLock(TGroupNode* Node) : FNode(Node), FList(Node->LockChildren()) {}
    ~TChildrenLock() { FNode->UnlockChildren(); }
    TChildrenLock(const TChildrenLock&) = delete;
    TChildrenLock& operator=(const TChildrenLock&) = delete;
    TMemNodeList& List() const { return FList; }

private:
    TGroupNode* FNode;
    TMemNodeList& FList;
};

bool IsAncestorOrSelf(const TGroupNode* Ancestor, const TFileSystemNode* Node)
{
    for (const TFileSystemNode* n = Node; n != nullptr; n = n->Parent())
        if (n == Ancestor)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Wiring

void TFormMain::ConnectScanControl()
{
    if (FScanControlConnected)
        return;
    FScanControlConnected = true;
    WireAction(ActRefresh, &TFormMain::ActRefreshExecute);
    WireAction(ActRefreshNode, &TFormMain::ActRefreshNodeExecute);
    WireAction(ActDirSelect, &TFormMain::ActDirSelectExecute);
    WireAction(ActOpenInExplorer, &TFormMain::ActOpenInExplorerExecute);
    WireAction(ActSaveScanResult, &TFormMain::ActSaveScanResultExecute);
    WireAction(ActionHomepage, &TFormMain::ActionHomepageExecute);
    // The update handlers run while the application is idle, after the
    // window's general action update.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TFormMain::UpdateScanControlActions);
    UpdateScanControlActions();
}

void TFormMain::UpdateScanControlActions()
{
    if (FScanThreads == nullptr)
        return; // shutting down
    ActRefreshUpdate();
    ActRefreshNodeUpdate();
    ActOpenInExplorerUpdate();
    ActSaveScanResultUpdate();
    ActDirSelect->setEnabled(true);
    ActionHomepage->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Showing a folder

void TFormMain::ShowPath(const std::string& APath, bool ARescan)
{
    // 1. The grid comes to the front; the status bar follows its selection.
    ShowTreeGrid();
    VirtualFileTreeChange(FVirtualFileTree->FirstSelectedRow());
    // 2. The path bar follows with the home view.

    // 3. Only the tree of a finished scan that was not stopped is reused
    //    (while the scan runs, a request starts a new one). Paths are
    //    compared exactly; the fixed-drives root holds every drive.
    const std::string path = ExcludeTrailingPathDelimiter(APath);
    bool inside = false;
    std::string rootPath;
    if (!ARescan && FRootNode != nullptr && !FRootNode->ScanCanceled() && !FRootNode->Scanning()) {
        if (FRootNode->FileType() == fstComputer) {
            inside = true;
        } else {
            rootPath = FRootNode->GetFullPathName();
            inside = IsPathInside(path, rootPath);
        }
    }
    // 4. Shown from the tree when the node is a finished folder.
    if (inside) {
        TFileSystemNode* node = nullptr;
        if (FRootNode->FileType() != fstComputer && ExcludeTrailingPathDelimiter(rootPath) == path)
            node = FRootNode;
        else
            node = FRootNode->FindChildNodePath(path);
        auto* dir = dynamic_cast<TDirNode*>(node);
        if (dir != nullptr && !dir->Scanning()) {
            SetPaintNode(dir);
            RefreshTree();
            // The caption and the status bar name the folder now shown (or
            // the selected row still in view), not the one shown before.
            setWindowTitle(QStringLiteral("Quorvex - ") + (dir->FileType() == fstComputer
                                                               ? LocalDrivesCaption()
                                                               : DisplayPath(dir->GetFullPathName())));
            TTreeGridRow* row = FVirtualFileTree->FirstSelectedRow();
            VirtualFileTreeChange(row != nullptr ? row : FVirtualFileTree->Model().RootRow());
            return;
        }
    }
    // 5.
    ScanDir(APath);
}

// ---------------------------------------------------------------------------
// Starting scans

bool TFormMain::ScansPending() const
{
    return !FScanThreads->IsEmpty() || FPendingTerminations > 0;
}

TDirScanThread* TFormMain::StartScanThread(TDirNode* ANode, void (TFormMain::*AOnTerminate)(TDirScanThread*))
{
    TDirScanThread* thread = FScanThreads->Add(ANode);
    if (thread == nullptr)
        return nullptr;
    // Counted until its termination event has run: a new tree is only made,
    // and the old one only freed, when no event is still to come.
    ++FPendingTerminations;
    thread->SetOnTerminate([this, AOnTerminate](TDirScanThread* Sender) {
        --FPendingTerminations;
        (this->*AOnTerminate)(Sender);
    });
    try {
        thread->Start();
    } catch (const std::exception& e) {
        // The thread could not run; it has left the pool and its event is due.
        AppException(e);
        return nullptr;
    }
    StartTimers();
    return thread;
}

void TFormMain::QueueScan(TWaitingScan AKind, const std::string& APath)
{
    FWaitingScan = AKind;
    FWaitForScanDir = APath;
    FScanThreads->StopAll();
}

void TFormMain::ReplaceTree(const QString& ACaption)
{
    FWaitingScan = wsNone;
    FWaitForScanDir.clear();
    // Pending icon lookups are dropped with the icon work of the grid.
    setWindowTitle(QStringLiteral("Quorvex - ") + ACaption);
    // No row, selection or shown node may refer to the old tree any more.
    FVirtualFileTree->ClearRows();
    FSelectedNodes.clear();
    FPaintNode = nullptr;
    ShowScanTime(-1);
}

void TFormMain::ScanDir(const std::string& APath)
{
    // 1. While scans run, or an ended one's event is still to come, the
    //    request waits and the scans stop; a termination event starts it.
    if (ScansPending()) {
        QueueScan(wsFolder, APath);
        return;
    }
    // 2. The recent folders take the folder with the home view (drive roots
    //    and folders that do not exist excepted).
    // 3.
    FLastScanDir = APath;
    // 4. - 6.
    ReplaceTree(DisplayPath(APath));
    // 7. The old tree is freed in the background; nothing reaches it now.
    if (FRootNode != nullptr) {
        auto* freeing = new TDestroyGroupNodeThread(FRootNode);
        FRootNode = nullptr;
        freeing->SetFreeOnTerminate(true);
        freeing->start();
    }
    ::DrainRetiredNodes();
    // 8. The new root carries the path exactly as requested.
    auto* root = new TRootDirNode();
    root->SetName(APath);
    root->SetTimestamp(GetFileTimestamp(APath));
    root->SetGroupFileSize(RootGroupFileSize());
    // Scanning from now until ScanFinished, also before its thread begins.
    root->SetScanning(true);
    FRootNode = root;
    SetPaintNode(root);
    // 9.
    FMainScanThread = StartScanThread(root, &TFormMain::ScanThreadTerminate);
    // 10. Taskbar progress has no portable Linux form.
}

void TFormMain::ScanFixedDrives()
{
    // 1.
    if (ScansPending()) {
        QueueScan(wsFixedDrives, std::string());
        return;
    }
    // 2.
    ReplaceTree(LocalDrivesCaption());
    // 3. Freed at once: no thread reaches the old tree any more.
    if (FRootNode != nullptr) {
        FreeNodeTree(FRootNode);
        FRootNode = nullptr;
    }
    ::DrainRetiredNodes();
    // 4.
    auto* root = FMakeFixedDrivesNode ? FMakeFixedDrivesNode() : new TFixedDrivesNode();
    FRootNode = root;
    SetPaintNode(root);
    root->SetScanning(true);
    root->SetGroupFileSize(RootGroupFileSize());
    // 5. One thread per drive, as many as the pool takes.
    int started = 0;
    {
        TChildrenLock lock(root);
        for (int i = 0; i < lock.List().Count(); ++i)
            if (auto* drive = dynamic_cast<TDirNode*>(lock.List().Items(i)))
                if (StartScanThread(drive, &TFormMain::SubScanThreadTerminate) != nullptr)
                    ++started;
    }
    // Without a fixed drive no thread ends the scan: it ends here.
    if (started == 0 && !ScansPending())
        ScanFinished(nullptr);
}

void TFormMain::ScanSubDirNode(TDirNode* ANode)
{
    // 1.
    if (ANode == nullptr || FScanThreads->IsFull()) {
        Logger().Debug(QStringLiteral("exit ScanSubDirNode"));
        return;
    }
    // 2.
    Logger().Info(QStringLiteral("ScanSubDir: ") + DecodePath(ANode->GetFullPathName()));
    // 3. Also a folder that a running scan has listed but not yet entered.
    if (ScanWillReach(ANode)) {
        Logger().Debug(QStringLiteral("already scanning"));
        return;
    }
    // The virtual root of the fixed drives lists its drives only once, so
    // clearing it would lose them: it is rescanned as a whole.
    if (ANode->FileType() == fstComputer) {
        ScanFixedDrives();
        return;
    }
    // 4. Their termination events no longer reach the nodes freed below.
    if (FScanThreads->StopAllChildren(ANode) > 0)
        Logger().Debug(QStringLiteral("children stopped"));
    // 5. The rows of the freed subtree are rebuilt right below, before the
    //    grid paints again.
    const std::string name = ANode->Name();
    const bool expanded = ANode->Expanded();
    ANode->Clear();
    ANode->SetScanning(true);
    ANode->SetName(name);
    ANode->SetExpanded(expanded);
    // 6.
    RefreshTree();
    // 7.
    StartScanThread(ANode, &TFormMain::SubScanThreadTerminate);
}

// ---------------------------------------------------------------------------
// Termination events (main thread, after the thread has left the pool)

void TFormMain::ScanThreadTerminate(TDirScanThread* Sender)
{
    OutputDebugLine("Scan Thread terminated");
    if (Sender == FMainScanThread)
        FMainScanThread = nullptr;
    if (!ScansPending())
        ScanFinished(Sender);
    PostWaitingScan();
}

void TFormMain::SubScanThreadTerminate(TDirScanThread* Sender)
{
    if (!ScansPending())
        ScanFinished(Sender);
    // A thread stopped because its folder was cleared for a rescan above it
    // has no node left to report on.
    if (!Sender->RootNodeReleased() && Sender->DirScanner() != nullptr) {
        TDirNode* root = Sender->DirScanner()->RootNode();
        for (TGroupNode* node = root->Parent(); dynamic_cast<TDirNode*>(node) != nullptr;
             node = node->Parent()) {
            node->RecalcSizeAndFileCount();
            UpdateNodeRow(node);
        }
        UpdateNodeRow(root);
    }
    PostWaitingScan();
}

void TFormMain::PostWaitingScan()
{
    if (FWaitingScan != wsNone)
        QCoreApplication::postEvent(this, new QEvent(WM_START_WAITING_SCAN));
}

void TFormMain::ScanFinished(TDirScanThread* AThread)
{
    if (FRootNode != nullptr)
        FRootNode->SetScanning(false);
    FTimerAniSearch.stop();
    FTimerTreeRefresh.stop();
    FTimerStatusBar.stop();
    // The rebuild first: refocusing a row writes its path and size into the
    // status bar, which must show the end of the scan instead.
    RefreshTree();
    SetStatusPanelText(0, QString());
    const TDirScanner* scanner = AThread != nullptr ? AThread->DirScanner() : nullptr;
    ShowScanTime(scanner != nullptr ? scanner->ScanSeconds() : 0.0);
    // The application title is the window's title on Linux; nothing to restore.
}

void TFormMain::ShowScanTime(double Seconds)
{
    if (Seconds < 0) {
        SetStatusPanelText(1, QString());
        return;
    }
    // "%.2n": two decimals with the user's thousands and decimal separators.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    SetStatusPanelText(1, locale.toString(Seconds, 'f', 2) + QLatin1Char(' ') + _("sec."));
}

void TFormMain::StartTimers()
{
    FTimerAniSearch.start();
    FTimerTreeRefresh.start();
    FTimerStatusBar.start();
}

void TFormMain::WMStartWaitingScan()
{
    switch (FWaitingScan) {
    case wsNone:
        break;
    case wsFixedDrives:
        ScanFixedDrives();
        break;
    case wsFolder: {
        const std::string path = FWaitForScanDir;
        ScanDir(path);
        break;
    }
    }
}

// ---------------------------------------------------------------------------
// Timers

void TFormMain::TimerStatusBarTimer()
{
    // The application title of the design is the window title here, which
    // keeps naming the scanned folder.
    SetStatusPanelText(0, DisplayPath(FScanThreads->GetFirstThreadCurrentDir()));
}

void TFormMain::TimerTreeRefreshTimer()
{
    RefreshTree();
}

// ---------------------------------------------------------------------------
// Actions

void TFormMain::ActRefreshUpdate()
{
    ActRefresh->setEnabled(FRootNode != nullptr);
}

void TFormMain::ActRefreshExecute()
{
    if (FRootNode == nullptr)
        return;
    if (FRootNode->FileType() == fstComputer)
        ScanFixedDrives();
    else
        ShowPath(FRootNode->Name(), true);
}

void TFormMain::ActRefreshNodeUpdate()
{
    ActRefreshNode->setEnabled(GetSelectedFileNode() != nullptr);
}

void TFormMain::ActRefreshNodeExecute()
{
    // The folders to rescan, in row order. The selection moves first: every
    // rescan rebuilds the rows.
    std::vector<TDirNode*> folders;
    QItemSelectionModel* selection = FVirtualFileTree->selectionModel();
    TTreeGridModel& model = FVirtualFileTree->Model();
    for (TTreeGridRow* row : FVirtualFileTree->SelectedRows()) {
        TFileSystemNode* node = row->Node;
        if (node == nullptr)
            continue;
        if (auto* dir = dynamic_cast<TDirNode*>(node)) {
            folders.push_back(dir);
            continue;
        }
        // A file directly in a folder, or a small-files group: its folder. A
        // file inside a group has the group as parent and triggers nothing.
        auto* parent = dynamic_cast<TDirNode*>(node->Parent());
        if (parent == nullptr)
            continue;
        TTreeGridRow* parentRow = row->ParentRow();
        const QModelIndex parentIndex = parentRow != nullptr ? model.IndexOf(parentRow) : QModelIndex();
        if (parentIndex.isValid()) {
            selection->select(model.IndexOf(row), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            selection->select(parentIndex, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            const TTreeGridRow* focused = FVirtualFileTree->FocusedRow();
            if (focused != nullptr && focused->ParentRow() == parentRow)
                selection->setCurrentIndex(parentIndex, QItemSelectionModel::NoUpdate);
        }
        folders.push_back(parent);
    }
    // A rescan frees the subtree of its folder: a folder inside one that
    // comes before it is left out (it is rescanned with it), unless that one
    // is scanning and so keeps its subtree. Decided while every node lives.
    std::vector<TDirNode*> rescan;
    for (size_t i = 0; i < folders.size(); ++i) {
        const bool inside = std::any_of(
            folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(i), [&](const TDirNode* before) {
                return !ScanWillReach(before) && IsAncestorOrSelf(before, folders[i]);
            });
        if (!inside)
            rescan.push_back(folders[i]);
    }
    for (TDirNode* folder : rescan) {
        // Rescanning the fixed-drives root replaces the whole tree: no other
        // folder of the list is left.
        const bool wholeTree = folder->FileType() == fstComputer;
        ScanSubDirNode(folder);
        if (wholeTree)
            break;
    }
}

void TFormMain::SetScanFunction(TDirScanFunction AScanFunction)
{
    if (ScansPending())
        return;
    FScanThreads = std::make_unique<TDirScanThreadList>(FScanThreads->MaxThreads(), std::move(AScanFunction));
}
