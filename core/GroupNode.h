#pragma once

// The base of nodes with children (the sharing rules: core/FileSystemNode.h;
// the running totals of folders being scanned: core/ScanChain.h).

#include "core/FileSystemNode.h"
#include "core/NodeList.h"
#include "core/NodeLock.h"

#include <optional>

// Whether a running scan will still enter, list or total the node: a folder
// from the moment a listing found it (or a rescan was asked for) until the
// walk has finished or abandoned it, a small-files group while its folder is
// scanning, and a file while its folder is being listed. Rescans and deletes
// leave such a node alone; the grid shows it as scanning.
bool ScanWillReach(const TFileSystemNode* Node);
// A node with children: owning child list, stored file count, flag byte and a
// recursive lock that guards the child list.
class TGroupNode : public TFileSystemNode
{
public:
    // Flag bits of FGroupNodeAttributes.
    static constexpr uint8_t gnExpanded = 1;
    static constexpr uint8_t gnFilesScanned = 2;
    static constexpr uint8_t gnScanCanceled = 4;
    static constexpr uint8_t gnScanning = 8;
    static constexpr uint8_t gnEmpty = 16;
    static constexpr uint8_t gnIgnoreGroupFileSize = 32;
    // The stored totals are running totals kept by the scan that walks the
    // node (core/ScanChain.h): set when a scan finds the folder, cleared when
    // its totals have moved into its parent's.
    static constexpr uint8_t gnRunningTotals = 64;

    TGroupNode();
    ~TGroupNode() override;

    // While Scanning: the live totals. A folder a scan walks reads its
    // running totals and those of the walk's folders below it (a cost of the
    // walk's depth, not of the children); another node sums its children (a
    // busy or childless node counts 0; a small-files group counts its stored
    // totals, which the scanner keeps per appended batch). Otherwise the
    // stored values.
    int GetFileCount() const override;
    void SetFileCount(int Value) override { FFileCount.store(Value, std::memory_order_relaxed); }
    int64_t GetSize() const override;
    TFileType FileType() const override { return fstDirectory; }
    TGroupNode* AsGroupNode() override { return this; }

    virtual bool GetScanning() const;
    virtual void SetScanning(bool Value);
    virtual bool AcceptsFileSize(int64_t Size) = 0;
    // Checked: an overflow raises EIntOverflow and keeps the old value.
    virtual void IncFileCount(int Value);
    // Unless Scanning: stored size and count := the sums over the children.
    // A change reaches the running totals of a parent that keeps them.
    virtual void RecalcSizeAndFileCount();

    // Running totals (core/ScanChain.h). The scan that walks the node starts
    // them (scan thread, before anyone else can see the node, or on the node
    // it scans) and adds its files to them.
    bool KeepsRunningTotals() const { return HasFlag(gnRunningTotals); }
    void StartRunningTotals() { SetFlag(gnRunningTotals, true); }
    // Checked: an overflow raises EIntOverflow and keeps the earlier values
    // (size first, then count).
    void AddRunningTotals(int64_t Size, int32_t Count);
    // When the node keeps running totals and is scanning: adds a change of
    // the totals of one of its settled children (under the node's lock, so
    // that the end of its scan, which sums the children, sees the change
    // either in the child or not at all). Never waits for the lock: while
    // another thread holds it, TScanChain::AdjustBusyFolder.
    void AdjustRunningTotals(int64_t Size, int32_t Count);
    // Child, taken out of this node's list, leaves its running totals: a
    // settled child's totals are in them, a child that keeps its own is not.
    void ForgetRemovedChild(const TFileSystemNode* Child);

    // Appends Node (taking ownership) and returns its index; -1 for a null
    // Node. Sets Node's Parent first.
    int AddChildNode(TFileSystemNode* Node);
    // Appends several nodes under one entry of the lock (the scanner's batches).
    void AddChildNodes(TFileSystemNode* const* Nodes, size_t Count);
    // A new folder node appended to the children.
    TDirNode* AddChildDir();
    // Removes Node from the children and frees it (when present).
    void RemoveChildNode(TFileSystemNode* Node);
    // Removes Node from the children and hands it to the retire list.
    void RetireChildNode(TFileSystemNode* Node);
    // Takes Node out of the children, putting New (taking ownership; may be
    // null) in its place, and clears Node's Parent: Node and its subtree no
    // longer belong to this tree and are the caller's. False, with nothing
    // changed, when Node is not a child.
    bool ReplaceChildNode(TFileSystemNode* Node, TFileSystemNode* New);

    TMemNodeList& LockChildren();
    void UnlockChildren();
    bool TryLockChildren(TMemNodeList*& List);
    int InterlockedChildCount();
    // Whether the list holds a node; read without the lock (a hint).
    bool HasChildren() const { return FChildren.Count() > 0; }
    // The child at Index read without the lock: never a torn or freed entry;
    // nullptr when Index is outside the list at this moment.
    TFileSystemNode* GetUnlockedChildNode(int Index) const { return FChildren.UnlockedItem(Index); }
    // First child named exactly Name, or none.
    TFileSystemNode* FindChildNode(std::string_view Name);
    // The descendant whose full path is Path (exact bytes; a trailing "/"
    // ignored), or none. Looks through small-files groups; below the
    // fixed-drives root it follows the drive with the longest matching path.
    TFileSystemNode* FindChildNodePath(const std::string& Path);
    // Number of folder nodes anywhere below this node.
    int GetDirCount();
    void RecalcSizeAndFileCountUpToRoot();
    // Sorts the children of this node and of every group below it by name
    // (user locale, case-sensitive); stable.
    void Sort(TSortDirection Direction);

    bool Expanded() const { return HasFlag(gnExpanded); }
    void SetExpanded(bool Value) { SetFlag(gnExpanded, Value); }
    bool FilesScanned() const { return HasFlag(gnFilesScanned); }
    void SetFilesScanned(bool Value) { SetFlag(gnFilesScanned, Value); }
    bool ScanCanceled() const { return HasFlag(gnScanCanceled); }
    void SetScanCanceled(bool Value) { SetFlag(gnScanCanceled, Value); }
    bool Scanning() const { return GetScanning(); }
    bool Empty() const { return HasFlag(gnEmpty); }
    void SetEmpty(bool Value) { SetFlag(gnEmpty, Value); }
    bool IgnoreGroupFileSize() const { return HasFlag(gnIgnoreGroupFileSize); }
    void SetIgnoreGroupFileSize(bool Value) { SetFlag(gnIgnoreGroupFileSize, Value); }
    uint8_t GroupNodeAttributes() const { return FGroupNodeAttributes.load(std::memory_order_relaxed); }

protected:
    void DoClear(bool AKeepName, bool ARetireChildren) override;
    bool HasFlag(uint8_t Bit) const { return FGroupNodeAttributes.load(std::memory_order_relaxed) & Bit; }
    void SetFlag(uint8_t Bit, bool Value)
    {
        if (Value)
            FGroupNodeAttributes.fetch_or(Bit, std::memory_order_relaxed);
        else
            FGroupNodeAttributes.fetch_and(static_cast<uint8_t>(~Bit), std::memory_order_relaxed);
    }
    // Size and count sums over the children (live sums of scanning children,
    // through try-locks). When ATryLock, a lock held elsewhere gives 0.
    struct TSums
    {
        int64_t Size = 0;
        int32_t Count = 0;
    };
    TSums ChildSums(bool ATryLock) const;
    // Shrinks the child list's storage to its count (see TMemNodeList::Trim).
    void TrimChildren();
    // Takes Node out of the children under the lock; nullptr when absent.
    TFileSystemNode* ExtractChildNode(TFileSystemNode* Node);
    int64_t StoredSize() const { return TFileSystemNode::GetSize(); }
    int StoredFileCount() const { return FFileCount.load(std::memory_order_relaxed); }

private:
    friend class TScanChain;
    friend class TMemNodeList;
    friend class TDirNode;
    friend class TFileSystemNode;
    friend void FreeNodeTree(TFileSystemNode* Node);
    mutable TNodeLock FLock;
    mutable TMemNodeList FChildren;
    std::atomic<int32_t> FFileCount{0};
    std::atomic<int16_t> FErrorCode{0};
    std::atomic<uint8_t> FGroupNodeAttributes{0};
};

// Layout (64-bit): the base's 32 bytes, FLock 8, FChildren 16 (storage
// pointer 8, count 4, capacity 4), FFileCount 4, FErrorCode 2,
// FGroupNodeAttributes 1, padding 1: 64 bytes.
static_assert(sizeof(TGroupNode) == 64);

// Holds a group node's child list locked for one scope.
class TChildListLock
{
public:
    explicit TChildListLock(TGroupNode* Node) : FNode(Node), FList(Node->LockChildren()) {}
    // The list locked, or nothing when another thread holds it.
    static std::optional<TChildListLock> TryLock(TGroupNode* Node)
    {
        TMemNodeList* list = nullptr;
        if (!Node->TryLockChildren(list))
            return std::nullopt;
        return std::optional<TChildListLock>(std::in_place, Node, *list);
    }
    TChildListLock(TGroupNode* Node, TMemNodeList& Locked) : FNode(Node), FList(Locked) {} // adopts the lock
    ~TChildListLock() { FNode->UnlockChildren(); }
    TChildListLock(const TChildListLock&) = delete;
    TChildListLock& operator=(const TChildListLock&) = delete;
    TMemNodeList& List() const { return FList; }

private:
    TGroupNode* FNode;
    TMemNodeList& FList;
};
