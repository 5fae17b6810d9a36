#pragma once

#include "app/ScanThread.h"
#include "core/GuiThreadQueue.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TDestroyGroupNodeThread;
class TLaneWorkers;
class TTreeGridContent;

// When and what the program scans: showing a folder from the tree or by a new
// scan, whole-tree, fixed-drives and single-folder scans, the request that
// waits for running scans to stop, the termination events and the end of the
// last scan.
//
// Owns the scan-thread pool and the root node of the scan tree. The root is
// replaced only when no scan thread runs and no termination event is still to
// come; the old tree is then handed to a tree-freeing thread (the fixed-drives
// root, which no thread reaches any more, is freed at once). The shown rows
// belong to TTreeGridContent, which this object tells when the tree changes.
//
// GUI thread only: termination events reach it through the pool's
// TGuiThreadQueue; a waiting request starts through its own queue, after the
// event that ended the last scan.
class TScanControl : public QObject
{
    Q_OBJECT
public:
    // What waits for the running scans to stop.
    enum TWaitingScan
    {
        wsNone,
        wsFolder,
        wsFixedDrives
    };

    explicit TScanControl(TTreeGridContent& Content, QObject* Parent = nullptr);
    // Waits for the tree-freeing threads, this object's and earlier ones.
    ~TScanControl() override;

    void ShowPath(const std::string& APath, bool ARescan);
    void ScanDir(const std::string& APath);
    void ScanFixedDrives();
    void ScanSubDirNode(TDirNode* ANode);
    void ScanThreadTerminate(TDirScanThread* Sender);
    void SubScanThreadTerminate(TDirScanThread* Sender);
    void ScanFinished(TDirScanThread* AThread);
    void WMStartWaitingScan();

    // Rescans the whole tree (the fixed drives as a whole, else the root's path).
    void Refresh();
    // Rescans each folder, leaving out one inside a folder that comes before
    // it and is not scanning (it is rescanned with that one).
    void RescanFolders(const std::vector<TDirNode*>& AFolders);
    // Asks every running scan to stop.
    void StopAll();
    bool IsScanRunning() const;
    bool IsMainScanRunning() const;
    // Whether a scan will still touch ANode or anything below it: a running
    // scan, or an ended one whose termination event is still to run, at,
    // above or below it, a folder a listing has found but not yet walked, or
    // a request waiting to replace the tree. Such a node may not be deleted.
    bool WillReach(const TFileSystemNode* ANode) const;

    // Reads the free space of a folder root again on a worker (after a
    // delete); the root row shows it when the answer comes.
    void RereadRootFreeSpace();
    // Reads of the root's time stamp and free space not yet answered.
    int PendingRootReads() const;

    // Stops and joins every scan thread (a message box a thread waits for is
    // cancelled; a scan that does not end within LeaveBehindAfter is left
    // behind with its subtree), clears the rows and hands the tree to a
    // freeing thread.
    void Shutdown();

    // A request waits for the running scans to stop, or its start is due.
    TWaitingScan WaitingScan() const { return FWaitingScan; }
    TRootNode* RootNode() const { return FRootNode; }
    // Counts the trees made: it changes whenever a new scan replaces the
    // tree, so a caller can tell the tree it read before an event loop ran
    // from a newer one (even one at the same address).
    uint64_t RootSerial() const { return FRootSerial; }
    TDirScanThreadList* ScanThreads() const { return FScanThreads.get(); }
    const std::string& LastScanDir() const { return FLastScanDir; }
    QTimer& TimerTreeRefresh() { return FTimerTreeRefresh; }
    QTimer& TimerStatusBar() { return FTimerStatusBar; }
    // Leaves behind the scans that have not ended LeaveBehindAfter after a stop.
    QTimer& TimerLeaveBehind() { return FTimerLeaveBehind; }

    // Replaces how scan threads run their scans (tests); only while no scan runs.
    void SetScanFunction(TDirScanFunction AScanFunction);
    // Makes the fixed-drives root (tests give their own drives); null: the system's.
    void SetMakeFixedDrivesNode(std::function<TFixedDrivesNode*()> Make)
    {
        FMakeFixedDrivesNode = std::move(Make);
    }

signals:
    // The tree grid is to come to the front (a folder is about to be shown).
    void TreeGridWanted();
    // A folder is to be shown, as requested (the path bar names it).
    void PathShown(const std::string& Path);
    // A whole-tree scan of Path starts now (the recent folders take it).
    void DirScanStarting(const std::string& Path);
    // A finished folder of the tree is shown now; Caption names it.
    void FolderShown(const QString& Caption);
    // A new tree replaced the old one; Caption names what it holds.
    void TreeReplaced(const QString& Caption);
    // A scan thread started.
    void ScanStarted();
    // The folder the first running scan is in, while scans run.
    void CurrentFolderChanged(const QString& Path);
    // A scan thread's termination event ran.
    void ScanThreadEnded();
    // The last scan ended, after Seconds (its scanner's time, 0 when unknown).
    void ScanEnded(double Seconds);

private:
    bool ScansPending() const;
    TDirScanThread* StartScanThread(TDirNode* ANode, void (TScanControl::*AOnTerminate)(TDirScanThread*));
    void QueueScan(TWaitingScan AKind, const std::string& APath);
    // Asks every scan to stop; those that do not end in time are left behind.
    void StopScans();
    void TimerLeaveBehindTimer();
    // The pool's OnLeaveBehind: ARoot's subtree leaves the tree, a marked
    // folder without content takes its place.
    void LeaveBehindScan(TDirNode* ARoot);
    std::unique_ptr<TDirScanThreadList> MakeScanThreads(int AMaxThreads, TDirScanFunction AScanFunction);
    void ReplaceTree(const QString& ACaption);
    void PostWaitingScan();
    void StartTimers();
    void TimerStatusBarTimer();
    // The root's time stamp (ATimestamp) and free space, read on a worker
    // (a hung mount blocks them); an answer for an earlier tree is dropped.
    void ReadRootFacts(bool ATimestamp);

    TTreeGridContent& FContent;
    std::unique_ptr<TDirScanThreadList> FScanThreads;
    TDirScanThread* FMainScanThread = nullptr;         // not owned
    TRootNode* FRootNode = nullptr;                    // owned; freed on a tree-freeing thread
    std::unique_ptr<TDestroyGroupNodeThread> FFreeing; // the tree of the shutdown
    std::string FLastScanDir;
    std::string FWaitForScanDir;
    TWaitingScan FWaitingScan = wsNone;
    int FPendingTerminations = 0; // termination events still to run
    // The folder of each scan whose termination event is still to run; null
    // once a rescan above it has freed the folder.
    std::vector<std::pair<const TDirScanThread*, TDirNode*>> FScanRoots;
    std::function<TFixedDrivesNode*()> FMakeFixedDrivesNode;
    QTimer FTimerTreeRefresh;
    QTimer FTimerStatusBar;
    QTimer FTimerLeaveBehind;
    bool FShuttingDown = false;
    TGuiThreadQueue FDeferred; // the waiting request's start
    uint64_t FRootSerial = 0;  // counts the trees made, so late answers find theirs
    std::unique_ptr<TLaneWorkers> FRootReads; // answers through FDeferred
};
