#include "app/ScanControl.h"

#include "app/AppException.h"
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "app/ScanThread.h"
#include "app/TreeGridContent.h"
#include "core/DebugOutput.h"
#include "core/GnuGettext.h"
#include "core/LaneWorkers.h"
#include "core/QxConsts.h"
#include "core/QxFileUtils.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"
#include "core/TreeTypes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

QString DecodePath(const std::string& Path)
{
    return QFile::decodeName(QByteArray::fromStdString(Path));
}

// The group size a new root remembers: the setting while grouping is on.
int64_t RootGroupFileSize()
{
    const TSettings* settings = TSettings::GetInstance();
    return settings->GroupSmallFiles() ? settings->GroupFileSize() : 0;
}

bool IsAncestorOrSelf(const TGroupNode* Ancestor, const TFileSystemNode* Node)
{
    for (const TFileSystemNode* n = Node; n != nullptr; n = n->Parent())
        if (n == Ancestor)
            return true;
    return false;
}

// After the first look, stopped scans are looked at this often until every
// one has ended or was left behind.
constexpr int LeaveBehindRecheckMs = 100;

// What the tree shows in place of a scan left behind: the folder with its
// name, time stamp and attributes, without content, its scan marked as
// stopped and its error ETIMEDOUT (the file system did not answer in time).
// Read from the scanned node, whose thread may still write to it: these
// fields are atomics, and a root's name stays as it is during a scan.
TDirNode* MakeLeftBehindFolder(const TDirNode& AScanned)
{
    TDirNode* folder = nullptr;
    if (const auto* root = dynamic_cast<const TRootDirNode*>(&AScanned)) {
        auto* copy = new TRootDirNode();
        copy->SetName(root->NameView());
        copy->SetGroupFileSize(root->GroupFileSize());
        folder = copy;
    } else {
        folder = TFileSystemNode::CreateNamed<TDirNode>(AScanned.NameView());
    }
    folder->SetTimestamp(AScanned.Timestamp());
    folder->SetAttributes(AScanned.Attributes());
    folder->SetScanCanceled(true);
    folder->SetErrorCode(ETIMEDOUT);
    return folder;
}

} // namespace

TScanControl::TScanControl(TTreeGridContent& Content, QObject* Parent)
    : QObject(Parent), FContent(Content), FScanThreads(MakeScanThreads(9, {})),
      FRootReads(std::make_unique<TLaneWorkers>(FDeferred))
{
    FTimerTreeRefresh.setInterval(500);
    FTimerStatusBar.setInterval(100);
    FTimerLeaveBehind.setSingleShot(true);
    connect(&FTimerTreeRefresh, &QTimer::timeout, this, [this] { FContent.RefreshTree(); });
    connect(&FTimerStatusBar, &QTimer::timeout, this, &TScanControl::TimerStatusBarTimer);
    connect(&FTimerLeaveBehind, &QTimer::timeout, this, &TScanControl::TimerLeaveBehindTimer);
}

std::unique_ptr<TDirScanThreadList> TScanControl::MakeScanThreads(int AMaxThreads, TDirScanFunction AScanFunction)
{
    auto pool = std::make_unique<TDirScanThreadList>(AMaxThreads, std::move(AScanFunction));
    pool->SetOnLeaveBehind([this](TDirNode* ARoot) { LeaveBehindScan(ARoot); });
    return pool;
}

TScanControl::~TScanControl()
{
    Shutdown();
    // The tree-freeing threads, this one and those of earlier rescans, end
    // before the tree's owner does.
    if (FFreeing)
        FFreeing->wait();
    WaitForTreeFreeingThreads();
}

void TScanControl::Shutdown()
{
    FShuttingDown = true;
    FTimerLeaveBehind.stop();
    if (FScanThreads) {
        // A message box a scan thread waits for is cancelled rather than
        // waited for; a scan stuck in the file system is left behind.
        ShutdownMessageBoxes();
        FScanThreads->StopAndWaitFor();
        FScanThreads.reset();
    }
    FDeferred.CancelPending();
    FTimerTreeRefresh.stop();
    FTimerStatusBar.stop();
    // No row may show a node any more; then the tree is freed in the
    // background while the rest is taken down.
    FContent.ClearTree();
    FMainScanThread = nullptr;
    FScanRoots.clear();
    if (FRootNode != nullptr) {
        FFreeing = std::make_unique<TDestroyGroupNodeThread>(FRootNode);
        FRootNode = nullptr;
        FFreeing->start();
    }
    ::DrainRetiredNodes();
}

// ---------------------------------------------------------------------------
// Showing a folder

void TScanControl::ShowPath(const std::string& APath, bool ARescan)
{
    // The grid comes to the front; the status bar follows its selection.
    emit TreeGridWanted();
    emit PathShown(APath);
    FContent.VirtualFileTreeChange(FContent.Grid()->FirstSelectedRow());
    // Only the tree of a finished scan that was not stopped is reused
    // (while the scan runs, a request starts a new one). Paths are
    // compared exactly; the fixed-drives root holds every drive.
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
    // Shown from the tree when the node is a finished folder.
    if (inside) {
        TFileSystemNode* node = nullptr;
        if (FRootNode->FileType() != fstComputer && ExcludeTrailingPathDelimiter(rootPath) == path)
            node = FRootNode;
        else
            node = FRootNode->FindChildNodePath(path);
        auto* dir = dynamic_cast<TDirNode*>(node);
        if (dir != nullptr && !dir->Scanning()) {
            FContent.SetPaintNode(dir);
            FContent.RefreshTree();
            // The caption and the status bar name the folder now shown (or
            // the selected row still in view), not the one shown before.
            emit FolderShown(dir->FileType() == fstComputer ? LocalDrivesCaption()
                                                            : OneLineText(dir->GetFullPathName()));
            TTreeGridRow* row = FContent.Grid()->FirstSelectedRow();
            FContent.VirtualFileTreeChange(row != nullptr ? row : FContent.Grid()->Model().RootRow());
            return;
        }
    }
    ScanDir(APath);
}

// ---------------------------------------------------------------------------
// Starting scans

bool TScanControl::ScansPending() const
{
    return !FScanThreads->IsEmpty() || FPendingTerminations > 0;
}

TDirScanThread* TScanControl::StartScanThread(TDirNode* ANode,
                                              void (TScanControl::*AOnTerminate)(TDirScanThread*))
{
    TDirScanThread* thread = FScanThreads->Add(ANode);
    if (thread == nullptr)
        return nullptr;
    // Counted until its termination event has run: a new tree is only made,
    // and the old one only freed, when no event is still to come.
    ++FPendingTerminations;
    FScanRoots.emplace_back(thread, ANode);
    thread->SetOnTerminate([this, AOnTerminate](TDirScanThread* Sender) {
        --FPendingTerminations;
        std::erase_if(FScanRoots, [Sender](const auto& Entry) { return Entry.first == Sender; });
        (this->*AOnTerminate)(Sender);
        emit ScanThreadEnded();
    });
    try {
        thread->Start();
    } catch (const std::exception& e) {
        // The thread could not run; it has left the pool and its event is due.
        AppException(e);
        return nullptr;
    }
    return thread;
}

void TScanControl::QueueScan(TWaitingScan AKind, const std::string& APath)
{
    FWaitingScan = AKind;
    FWaitForScanDir = APath;
    StopScans();
}

// ---------------------------------------------------------------------------
// Stopping: nothing waits for a scan thread. A scan that has not ended
// LeaveBehindAfter after its stop (a listing stuck in a dead mount) is left
// behind: its subtree leaves the tree with it and its termination event runs
// as if it had ended.

void TScanControl::StopScans()
{
    FScanThreads->StopAll();
    if (!FTimerLeaveBehind.isActive())
        FTimerLeaveBehind.start(static_cast<int>(LeaveBehindAfter.count()));
}

void TScanControl::TimerLeaveBehindTimer()
{
    if (FScanThreads->LeaveBehindOverdue() > 0)
        FContent.RefreshTree();
    if (FScanThreads->HasStoppingThreads())
        FTimerLeaveBehind.start(LeaveBehindRecheckMs);
}

void TScanControl::LeaveBehindScan(TDirNode* ARoot)
{
    // Termination events still due for scans in the subtree no longer reach it.
    for (auto& entry : FScanRoots)
        if (entry.second != nullptr && IsAncestorOrSelf(ARoot, entry.second))
            entry.second = nullptr;
    if (FShuttingDown) {
        // The rows are cleared and the tree freed right after: the subtree
        // only has to leave it.
        if (ARoot == FRootNode)
            FRootNode = nullptr;
        else if (TGroupNode* parent = ARoot->Parent())
            parent->ReplaceChildNode(ARoot, nullptr);
        return;
    }
    TDirNode* paint = FContent.PaintNode();
    const bool paintInside = paint != nullptr && IsAncestorOrSelf(ARoot, paint);
    TDirNode* folder = MakeLeftBehindFolder(*ARoot);
    TGroupNode* parent = ARoot->Parent();
    if (ARoot == FRootNode) {
        FRootNode = static_cast<TRootDirNode*>(folder);
    } else if (parent == nullptr || !parent->ReplaceChildNode(ARoot, folder)) {
        FreeNodeTree(folder);
        folder = nullptr;
    }
    // Every row is made anew at the next refresh: none may show the subtree
    // that left (its thread frees it once it returns).
    FContent.SetPaintNode(paintInside ? folder : paint);
    for (TGroupNode* node = parent; dynamic_cast<TDirNode*>(node) != nullptr; node = node->Parent())
        node->RecalcSizeAndFileCount();
}

void TScanControl::ReplaceTree(const QString& ACaption)
{
    FWaitingScan = wsNone;
    FWaitForScanDir.clear();
    // No row, selection or shown node may refer to the old tree any more.
    FContent.ClearTree();
    emit TreeReplaced(ACaption);
}

void TScanControl::ScanDir(const std::string& APath)
{
    // While scans run, or an ended one's event is still to come, the
    // request waits and the scans stop; a termination event starts it.
    if (ScansPending()) {
        QueueScan(wsFolder, APath);
        return;
    }
    emit DirScanStarting(APath);
    FLastScanDir = APath;
    ReplaceTree(OneLineText(APath));
    // The old tree is freed in the background; nothing reaches it now.
    if (FRootNode != nullptr) {
        auto* freeing = new TDestroyGroupNodeThread(FRootNode);
        FRootNode = nullptr;
        freeing->SetFreeOnTerminate(true);
        freeing->start();
    }
    ::DrainRetiredNodes();
    // The new root carries the path exactly as requested; its time stamp
    // and free space follow from a worker.
    auto* root = new TRootDirNode();
    root->SetName(APath);
    root->SetGroupFileSize(RootGroupFileSize());
    // Scanning from now until ScanFinished, also before its thread begins.
    root->SetScanning(true);
    FRootNode = root;
    ++FRootSerial;
    ReadRootFacts(true);
    FContent.SetPaintNode(root);
    // The root shows at once; the rows of its children then come with each
    // refresh, a bounded number at a time.
    FContent.RefreshTree();
    // Known as the main scan before anyone hears that a scan started.
    FMainScanThread = StartScanThread(root, &TScanControl::ScanThreadTerminate);
    if (FMainScanThread != nullptr)
        StartTimers();
}

void TScanControl::ScanFixedDrives()
{
    if (ScansPending()) {
        QueueScan(wsFixedDrives, std::string());
        return;
    }
    ReplaceTree(LocalDrivesCaption());
    // Freed at once: no thread reaches the old tree any more.
    if (FRootNode != nullptr) {
        FreeNodeTree(FRootNode);
        FRootNode = nullptr;
    }
    ::DrainRetiredNodes();
    auto* root = FMakeFixedDrivesNode ? FMakeFixedDrivesNode() : new TFixedDrivesNode();
    FRootNode = root;
    ++FRootSerial;
    FContent.SetPaintNode(root);
    root->SetScanning(true);
    root->SetGroupFileSize(RootGroupFileSize());
    // One thread per drive, as many as the pool takes.
    int started = 0;
    {
        TChildListLock lock(root);
        for (int i = 0; i < lock.List().Count(); ++i)
            if (auto* drive = dynamic_cast<TDirNode*>(lock.List().Items(i)))
                if (StartScanThread(drive, &TScanControl::SubScanThreadTerminate) != nullptr)
                    ++started;
    }
    if (started > 0)
        StartTimers();
    // Without a fixed drive no thread ends the scan: it ends here.
    if (started == 0 && !ScansPending())
        ScanFinished(nullptr);
}

void TScanControl::ScanSubDirNode(TDirNode* ANode)
{
    if (ANode == nullptr || FScanThreads->IsFull()) {
        Logger().Debug(QStringLiteral("exit ScanSubDirNode"));
        return;
    }
    Logger().Info(QStringLiteral("ScanSubDir: ") + DecodePath(ANode->GetFullPathName()));
    // Also a folder that a running scan has listed but not yet entered.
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
    // Their termination events no longer reach the nodes freed below.
    if (FScanThreads->StopAllChildren(ANode) > 0)
        Logger().Debug(QStringLiteral("children stopped"));
    for (auto& entry : FScanRoots)
        if (entry.second != nullptr && entry.second != ANode && IsAncestorOrSelf(ANode, entry.second))
            entry.second = nullptr;
    // The rows of the freed subtree are rebuilt right below, before the
    // grid paints again.
    const std::string name = ANode->Name();
    const bool expanded = ANode->Expanded();
    ANode->Clear();
    ANode->SetScanning(true);
    ANode->SetName(name);
    ANode->SetExpanded(expanded);
    FContent.RefreshTree();
    if (StartScanThread(ANode, &TScanControl::SubScanThreadTerminate) != nullptr)
        StartTimers();
}

// ---------------------------------------------------------------------------
// Termination events (main thread, after the thread has left the pool)

void TScanControl::ScanThreadTerminate(TDirScanThread* Sender)
{
    OutputDebugLine("Scan Thread terminated");
    if (Sender == FMainScanThread)
        FMainScanThread = nullptr;
    if (!ScansPending())
        ScanFinished(Sender);
    PostWaitingScan();
}

void TScanControl::SubScanThreadTerminate(TDirScanThread* Sender)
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
            FContent.UpdateNodeRow(node);
        }
        FContent.UpdateNodeRow(root);
        // A folder root's free space follows the rescan.
        RereadRootFreeSpace();
    }
    PostWaitingScan();
}

void TScanControl::PostWaitingScan()
{
    // Started after the events already due, once this one has returned.
    if (FWaitingScan != wsNone)
        FDeferred.Post([this] { WMStartWaitingScan(); });
}

void TScanControl::ScanFinished(TDirScanThread* AThread)
{
    // A scan thread ends its own folder, totals included; the root is left
    // to end here only when no thread did (the drives' root, a scan that
    // never started or a thread left behind): making a large folder's totals
    // again would walk all its children on this thread.
    if (FRootNode != nullptr && FRootNode->GetScanning())
        FRootNode->SetScanning(false);
    RereadRootFreeSpace();
    FTimerTreeRefresh.stop();
    FTimerStatusBar.stop();
    // The rebuild first: refocusing a row writes its path and size into the
    // status bar, which must show the end of the scan instead.
    FContent.RefreshTree();
    const TDirScanner* scanner = AThread != nullptr ? AThread->DirScanner() : nullptr;
    emit ScanEnded(scanner != nullptr ? scanner->ScanSeconds() : 0.0);
    // The application title is the window's title on Linux; nothing to restore.
}

void TScanControl::ReadRootFacts(bool ATimestamp)
{
    auto* root = dynamic_cast<TRootDirNode*>(FRootNode);
    if (root == nullptr || root->Name().empty())
        return;
    const std::string path = root->Name();
    const uint64_t serial = FRootSerial;
    FRootReads->Run(TLaneWorkers::LaneFor(path), [this, path, serial, ATimestamp]() -> TLaneWorkers::TAnswer {
        // Worker thread: only the path is touched here.
        const TTimestamp stamp = ATimestamp ? GetFileTimestamp(path) : TTimestamp();
        const std::optional<TDiskSpace> space = GetDiskSpace(path);
        return [this, serial, stamp, space, ATimestamp] {
            auto* current = dynamic_cast<TRootDirNode*>(FRootNode);
            if (current == nullptr || serial != FRootSerial)
                return;
            if (ATimestamp)
                current->SetTimestamp(stamp);
            if (space)
                current->SetFreeDiskSize(space->FreeBytesAvailable);
            FContent.Grid()->viewport()->update();
        };
    });
}

void TScanControl::RereadRootFreeSpace()
{
    ReadRootFacts(false);
}

int TScanControl::PendingRootReads() const
{
    return FRootReads->PendingCount();
}

void TScanControl::StartTimers()
{
    FTimerTreeRefresh.start();
    FTimerStatusBar.start();
    emit ScanStarted();
}

void TScanControl::WMStartWaitingScan()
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

void TScanControl::TimerStatusBarTimer()
{
    emit CurrentFolderChanged(OneLineText(FScanThreads->GetFirstThreadCurrentDir()));
}

// ---------------------------------------------------------------------------
// Commands

void TScanControl::Refresh()
{
    if (FRootNode == nullptr)
        return;
    if (FRootNode->FileType() == fstComputer)
        ScanFixedDrives();
    else
        ShowPath(FRootNode->Name(), true);
}

void TScanControl::RescanFolders(const std::vector<TDirNode*>& AFolders)
{
    // A rescan frees the subtree of its folder: a folder inside one that
    // comes before it is left out (it is rescanned with it), unless that one
    // a scan will still reach and so keeps its subtree. Decided while every
    // node lives.
    std::vector<TDirNode*> rescan;
    for (size_t i = 0; i < AFolders.size(); ++i) {
        const bool inside = std::any_of(
            AFolders.begin(), AFolders.begin() + static_cast<std::ptrdiff_t>(i), [&](const TDirNode* before) {
                return !ScanWillReach(before) && IsAncestorOrSelf(before, AFolders[i]);
            });
        if (!inside)
            rescan.push_back(AFolders[i]);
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

void TScanControl::StopAll()
{
    if (FScanThreads)
        StopScans();
}

bool TScanControl::IsScanRunning() const
{
    return FScanThreads && !FScanThreads->IsEmpty();
}

bool TScanControl::WillReach(const TFileSystemNode* ANode) const
{
    if (ANode == nullptr)
        return false;
    if (FWaitingScan != wsNone || ScanWillReach(ANode))
        return true;
    const TGroupNode* group = ANode->AsGroupNode();
    return std::any_of(FScanRoots.begin(), FScanRoots.end(), [ANode, group](const auto& Entry) {
        const TDirNode* root = Entry.second;
        return root != nullptr &&
               (IsAncestorOrSelf(root, ANode) || (group != nullptr && IsAncestorOrSelf(group, root)));
    });
}

bool TScanControl::IsMainScanRunning() const
{
    return FMainScanThread != nullptr && FMainScanThread->DirScanner() != nullptr &&
           FMainScanThread->DirScanner()->Scanning();
}

void TScanControl::SetScanFunction(TDirScanFunction AScanFunction)
{
    if (ScansPending())
        return;
    FScanThreads = MakeScanThreads(FScanThreads->MaxThreads(), std::move(AScanFunction));
}
