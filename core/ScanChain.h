#pragma once

// Live totals of folders while a scan walks them, at a cost that does not
// grow with the number of their children.
//
// A folder that a scan will walk keeps running totals (TGroupNode's
// KeepsRunningTotals): while it is scanning, its stored size and file count
// hold the totals of its files, its small-files group and its subfolders
// that are settled (whose walk has ended, or that no walk enters). Its
// subfolders that still keep running totals are not in them. A walk is
// always inside a chain of folders, from the folder it lists up to the
// folder it scans (TScanChain); so the live total of a folder is its running
// totals plus the running totals of the chain's folders below it, in every
// walk whose chain passes through it, or whose chain's top folder hangs
// below it through folders that keep running totals (a rescan inside a
// folder still being scanned).
//
// When a folder of the chain is left, its totals move into its parent's
// running totals and the chain ends at the parent in one step that readers
// see whole (a sequence counter per chain): a live total neither counts the
// folder twice nor drops it.
//
// Threads: each chain is moved by the one scan thread that owns it; any
// thread reads live totals. Readers hold the list of chains' lock, which a
// scan thread takes only to add or remove its chain, or to end the scan of
// a folder under that folder's lock (EndScanning); a reader may hold node
// locks (parent before child) before it, and takes none while it holds it.

#include <atomic>
#include <cstdint>

class TGroupNode;

class TScanChain
{
public:
    TScanChain();  // registers the chain (empty)
    ~TScanChain(); // unregisters it
    TScanChain(const TScanChain&) = delete;
    TScanChain& operator=(const TScanChain&) = delete;

    // The walk entered Folder: a child of the chain's last folder, or the
    // folder the scan starts at when the chain is empty. Folder keeps
    // running totals.
    void Enter(TGroupNode* Folder);
    // The walk left Folder, the chain's last folder, whose scanning flag is
    // clear: its totals move into its parent's running totals (when the
    // parent keeps them), Folder stops keeping running totals and the chain
    // ends at the parent (or is empty after its first folder). Checked: an
    // overflow raises EIntOverflow after the rest was done, the parent
    // keeping its earlier totals.
    void Leave(TGroupNode* Folder);

    // A folder that keeps running totals but is no part of any chain (a
    // listed subfolder that is not entered) is settled: as Leave without
    // the chain. Checked as Leave.
    static void Settle(TGroupNode* Folder);

    // The walk of Folder, which keeps running totals, has ended (before
    // Leave): its stored totals become the sums over its children and its
    // scanning flag clears, under its lock and in one step that readers of
    // live totals see whole. A subfolder whose own scan still runs (a rescan
    // inside it) is then counted once, in the sums, and never missed in
    // between. Checked: on an overflow the flag clears, the stored totals
    // stay as they were and EIntOverflow passes on.
    // Changes of the folder's children that came meanwhile without its lock
    // (AdjustBusyFolder) make it sum them again.
    static void EndScanning(TGroupNode* Folder);

    // A change of a settled child's totals for Folder's running totals while
    // another thread holds Folder's lock (its scan may hold it for a sum over
    // a million children, which no GUI thread may wait for): while Folder
    // still scans, the change is added without the lock, and the end of its
    // scan sums the children again when such a change came during its sum.
    // Nothing once Folder's scan has ended: its stored totals are then the
    // sums of the children, which the caller recalculates. Checked as
    // AddRunningTotals.
    static void AdjustBusyFolder(TGroupNode* Folder, int64_t Size, int32_t Count);

    struct TTotals
    {
        int64_t Size = 0;
        int32_t Count = 0;
    };
    // The live totals of Folder, which keeps running totals and is scanning
    // (its stored totals when its scan has ended meanwhile). Checked: an
    // overflow raises EIntOverflow.
    static TTotals LiveTotals(const TGroupNode* Folder);

private:
    // What one chain adds to Folder's live totals (nothing when Folder is
    // not above its last folder through folders with running totals).
    TTotals TotalsBelow(const TGroupNode* Folder) const;

    std::atomic<TGroupNode*> FFirst{nullptr}; // the folder the scan started at
    std::atomic<TGroupNode*> FLast{nullptr};  // the folder the walk is in
    std::atomic<uint32_t> FSequence{0};       // odd while Leave moves totals
};
