#pragma once

// The scan tree: one node per folder and per file, plus per folder at most one
// group of its small files. Scan threads build it while the main thread reads
// it for the tree grid, rescans and deletes parts of it and exports it.
//
// Sharing rules:
// - A group node's child list (membership and order) is guarded by the node's
//   recursive lock. Lock order: parent before child; a scan thread never holds
//   two node locks at once.
// - Sizes, counts, flags, attributes, error codes, image indexes and time
//   stamps are atomics (relaxed): a reader may see a value a moment old.
// - GetUnlockedChildNode reads a child slot without the lock. Child storage
//   that a list outgrows, and nodes that a scan thread takes out of the tree,
//   are never freed at once: they go to the retire list, which the main thread
//   drains after its next rebuild of the grid.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TFileSystemNode;
class TFileNode;
class TGroupNode;
class TDirNode;
class TFileGroupNode;
class TRootNode;
class TRootDirNode;
class TFixedDrivesNode;

// Kind of a node.
enum TFileType : uint8_t
{
    fstNone,
    fstComputer,
    fstDrive,
    fstFile,
    fstDirectory,
    fstFileGroup
};

enum TTreeSortType : uint8_t
{
    tsFileName,
    tsFileSize
};
enum TSortDirection : int
{
    sdAscending = 0,
    sdDescending = 1
};

// Attribute bits of a node (the Windows values, which every caller knows).
inline constexpr uint16_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint16_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint16_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint16_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint16_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400; // a link, or a mount stub with 0x10
inline constexpr uint16_t FILE_ATTRIBUTE_COMPRESSED = 0x800;

// Last-modification time of an entry in whole seconds since the Unix epoch
// (UTC). Kept in UTC so that sorting needs no conversion; converted to local
// time only for display.
struct TTimestamp
{
    static constexpr int64_t Missing = INT64_MIN;
    int64_t Seconds = Missing;

    constexpr TTimestamp() = default;
    constexpr explicit TTimestamp(int64_t seconds) : Seconds(seconds) {}
    constexpr bool IsMissing() const { return Seconds == Missing; }
    constexpr auto operator<=>(const TTimestamp&) const = default;
    // Local date-time in days since 1899-12-30 (as GetFileDate); -1.0 when missing.
    double ToDateTime() const;
};

// Last-modification time of path (a link itself, not its target); missing
// when it does not exist.
TTimestamp GetFileTimestamp(const std::string& path);

// Recursive lock of a group node: 12 bytes instead of a std::recursive_mutex.
// Enter blocks; TryEnter succeeds when the lock is free or the calling thread
// holds it already. Every successful entry is paired with one Leave.
class TNodeLock
{
public:
    void Enter();
    bool TryEnter();
    void Leave();
    // Number of entries not yet released (by the owning thread).
    int LockCount() const { return FCount; }

private:
    std::atomic<uint32_t> FState{0}; // 0 free, 1 held, 2 held with waiters
    std::atomic<int32_t> FOwner{0};  // thread id of the holder, 0 when free
    int32_t FCount = 0;
};

// Owning list of nodes. Callers hold the owning group node's lock, except for
// UnlockedItem, which may run while another thread appends: slots are atomic
// and storage a list outgrows is retired, not freed.
class TMemNodeList
{
public:
    explicit TMemNodeList(bool AOwnsObjects = true);
    ~TMemNodeList();
    TMemNodeList(const TMemNodeList&) = delete;
    TMemNodeList& operator=(const TMemNodeList&) = delete;

    int Add(TFileSystemNode* Node);
    // Appends several nodes, publishing the new count once.
    void AddRange(TFileSystemNode* const* Nodes, size_t Count);
    void Insert(int Index, TFileSystemNode* Node);
    // Removes the entry and frees its node (when owning).
    void Delete(int Index);
    // Removes the entry without freeing its node; returns the node.
    TFileSystemNode* Extract(int Index);
    // Frees every node (when owning) and empties the list.
    void Clear();
    // Empties the list and hands the nodes to the caller.
    std::vector<TFileSystemNode*> ExtractAll();
    int Count() const { return static_cast<int>(FCount.load(std::memory_order_acquire)); }
    int IndexOf(const TFileSystemNode* Node) const;
    // The entry at Index; an index outside the list raises an error.
    TFileSystemNode* Items(int Index) const;
    TFileSystemNode* operator[](int Index) const { return Items(Index); }
    // The entry at Index read without the owner's lock; nullptr when Index is
    // outside the list as seen at this moment.
    TFileSystemNode* UnlockedItem(int Index) const;
    // Sorts with Compare (true when A goes before B); stable.
    void CustomSort(const std::function<bool(const TFileSystemNode* A, const TFileSystemNode* B)>& Compare);
    // Sorts by Name with the user-locale, case-sensitive comparison.
    void Sort();

private:
    struct TBlock; // capacity, then the slots
    void Reserve(size_t Needed);
    TBlock* Block() const { return FBlock.load(std::memory_order_acquire); }

    std::atomic<TBlock*> FBlock{nullptr};
    std::atomic<uint32_t> FCount{0};
    bool FOwnsObjects;
};

// Nodes and storage taken out of the tree while another thread may still
// read them. The main thread drains the list after each rebuild of the grid.
class TRetireList
{
public:
    TRetireList() = default;
    ~TRetireList(); // drains
    TRetireList(const TRetireList&) = delete;
    TRetireList& operator=(const TRetireList&) = delete;

    // The node and its whole subtree are freed at the next Drain.
    void RetireNode(TFileSystemNode* Node);
    // Memory freed with Free at the next Drain.
    void RetireMemory(void* Memory, void (*Free)(void*));
    // Frees everything retired so far; returns the number of entries freed.
    size_t Drain();
    size_t Count() const;

private:
    struct TEntry
    {
        void* Memory;
        void (*Free)(void*); // nullptr: Memory is a node
    };
    mutable std::mutex FLock;
    std::vector<TEntry> FEntries;
};

// The program's one retire list.
TRetireList& RetiredNodes();
// Drains it (main thread, after rebuilding the grid); returns the number freed.
size_t DrainRetiredNodes();

// Frees a node and its whole subtree without recursion on the C stack (a tree
// may be 100,000 levels deep). The node must no longer be in any list.
void FreeNodeTree(TFileSystemNode* Node);

// Whether a running scan will still enter, list or total the node: a folder
// from the moment a listing found it (or a rescan was asked for) until the
// walk has finished or abandoned it, a small-files group while its folder is
// scanning, and a file while its folder is being listed. Rescans and deletes
// leave such a node alone; the grid shows it as scanning.
bool ScanWillReach(const TFileSystemNode* Node);

// Bytes the node arena holds from the system at the moment (0 in sanitizer
// builds, whose nodes come from malloc so that the sanitizers see them).
size_t NodeArenaBytes();

// Base of every node of the tree.
class TFileSystemNode
{
public:
    TFileSystemNode();
    virtual ~TFileSystemNode();
    TFileSystemNode(const TFileSystemNode&) = delete;
    TFileSystemNode& operator=(const TFileSystemNode&) = delete;

    // Nodes live in a compact arena: a tree holds millions of them.
    static void* operator new(size_t Size);
    static void operator delete(void* Memory);
    // A new node of class T named AName, the name kept in the node's own
    // allocation (no second block, no allocation overhead).
    template <class T> static T* CreateNamed(std::string_view AName)
    {
        if (AName.size() > MaxInlineName) {
            T* node = new T();
            node->SetName(AName);
            return node;
        }
        void* memory = AllocateNode(sizeof(T) + AName.size() + 1);
        T* node;
        try {
            node = ::new (memory) T();
        } catch (...) {
            FreeNode(memory);
            throw;
        }
        static_cast<TFileSystemNode*>(node)->SetInlineName(static_cast<char*>(memory) + sizeof(T), AName);
        return node;
    }
    // This node as a group node, or nullptr.
    virtual TGroupNode* AsGroupNode() { return nullptr; }
    const TGroupNode* AsGroupNode() const { return const_cast<TFileSystemNode*>(this)->AsGroupNode(); }

    // The group node whose child list holds this node; none for a root.
    TGroupNode* Parent() const { return FParent; }

    // The entry name as the file system listed it (a root: a whole path).
    std::string Name() const { return std::string(NameView()); }
    // The name without a copy; valid until the name changes and the retire
    // list is drained (in the main thread: for the rest of the operation).
    std::string_view NameView() const;
    // Renames only when the name differs; the old text is retired, so a
    // reader in another thread never sees it freed.
    void SetName(std::string_view Value);

    // Size in bytes: a file's length; a node with children its total (a live
    // sum while it is scanning).
    int64_t Size() const { return GetSize(); }
    virtual int64_t GetSize() const;
    // Stores the size (the scanner, for files).
    void SetSize(int64_t Value) { FSize.store(Value, std::memory_order_relaxed); }
    // Checked: an overflow raises EIntOverflow and keeps the old value.
    virtual void IncSize(int64_t Value);

    int FileCount() const { return GetFileCount(); }
    virtual int GetFileCount() const = 0;
    virtual void SetFileCount(int Value) = 0;

    TTimestamp Timestamp() const { return FTimestamp.load(std::memory_order_relaxed); }
    void SetTimestamp(TTimestamp Value) { FTimestamp.store(Value, std::memory_order_relaxed); }
    uint16_t Attributes() const { return FAttributes.load(std::memory_order_relaxed); }
    void SetAttributes(uint16_t Value) { FAttributes.store(Value, std::memory_order_relaxed); }
    // Result of opening the folder's listing: 0 or an errno value.
    int ErrorCode() const { return FErrorCode.load(std::memory_order_relaxed); }
    // A value outside -32768..32767 is stored as 1.
    void SetErrorCode(int Value);
    // Icon index; -1 until it has been looked up.
    int ImageIndex() const { return FImageIndex.load(std::memory_order_relaxed); }
    void SetImageIndex(int Value);

    // The absolute path (a root holds a whole path): ancestors' names joined
    // with "/", skipping a small-files group and stopping at the fixed-drives
    // root. Never produces "//".
    std::string GetFullPathName() const;
    std::string FullPathName() const { return GetFullPathName(); }
    // Name := the last component of Value (one trailing "/" removed).
    virtual void SetFullPathName(const std::string& Value);

    // Returns the node to the never-scanned state, keeping Parent and
    // Timestamp: Name empty, Size 0, Attributes 0, ErrorCode 0, ImageIndex -1;
    // a group node frees its children and resets its counters and flags.
    void Clear() { DoClear(false, false); }
    // The same, but the name and the Expanded and Scanning flags are kept and
    // the children go to the retire list: for a scan thread that reuses the
    // node another thread may be reading.
    void ClearForScan() { DoClear(true, true); }

    // A new node of the same class with the same Parent, Name, Size,
    // Timestamp, Attributes, ErrorCode and ImageIndex (used on file nodes).
    virtual TFileSystemNode* Clone() const;
    virtual TFileType FileType() const { return fstFile; }
    // The text the user sees for the node.
    virtual QString GetDisplayName() const;

    // Removes the node from its parent, frees it (this is gone afterwards) and
    // recalculates the totals from the parent up to the root. A small-files
    // group that loses its last file leaves with it. A node without parent is
    // left as it is.
    void Delete();
    // The topmost ancestor, which must be a TRootNode; else an error "The root
    // element has an invalid type: %s".
    TRootNode* GetRootNode() const;
    // The first later sibling for which IsOfClass is true; none when there is
    // no parent or no such sibling. Read under the parent's lock.
    TFileSystemNode* GetNextSiblingType(const std::function<bool(const TFileSystemNode*)>& IsOfClass) const;
    template <class T> T* GetNextSiblingType() const
    {
        return static_cast<T*>(GetNextSiblingType(
            [](const TFileSystemNode* n) { return dynamic_cast<const T*>(n) != nullptr; }));
    }
    bool HasNextSibling() const;

    bool IsCompressed() const { return Attributes() & FILE_ATTRIBUTE_COMPRESSED; }
    bool IsHidden() const { return Attributes() & FILE_ATTRIBUTE_HIDDEN; }
    bool IsSymLink() const { return Attributes() & FILE_ATTRIBUTE_REPARSE_POINT; }
    bool IsSysFile() const { return Attributes() & FILE_ATTRIBUTE_SYSTEM; }

protected:
    virtual void DoClear(bool AKeepName, bool ARetireChildren);
    // Fields of one node copied onto another (Clone).
    void CopyFieldsTo(TFileSystemNode* Target) const;

private:
    friend class TGroupNode;
    friend class TDirNode;
    friend class TMemNodeList;

    static constexpr size_t MaxInlineName = 512;
    static void* AllocateNode(size_t Size);
    static void FreeNode(void* Memory);
    // Points the name at Storage (inside this node's allocation), copying Value.
    void SetInlineName(char* Storage, std::string_view Value);
    // Points the name at a text that lives as long as the program.
    void SetSharedName(const char* Value);
    bool OwnsNameBlock(const char* Name) const { return Name && FNameKind == nkOwned; }

    TGroupNode* FParent = nullptr;
    std::atomic<const char*> FName{nullptr}; // NUL-terminated; nullptr: empty
    std::atomic<int64_t> FSize{0};
    std::atomic<TTimestamp> FTimestamp{};
    std::atomic<uint16_t> FAttributes{0};
    std::atomic<int16_t> FErrorCode{0};
    std::atomic<int16_t> FImageIndex{-1};
    // Where FName points: a block of its own, this node's allocation, or a
    // text shared by many nodes (the small-files groups' name).
    enum : uint8_t
    {
        nkOwned,
        nkInline,
        nkShared
    };
    uint8_t FNameKind = nkOwned;

protected:
    // Flag byte of group nodes, kept here to fill the base's padding.
    std::atomic<uint8_t> FGroupNodeAttributes{0};
};

// A file.
class TFileNode : public TFileSystemNode
{
public:
    TFileNode() = default;
    // A file node named AName.
    explicit TFileNode(std::string_view AName) { SetName(AName); }
    int GetFileCount() const override { return 1; }
    void SetFileCount(int) override {}
    TFileSystemNode* Clone() const override;
};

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

    TGroupNode();
    ~TGroupNode() override;

    // While Scanning: the live sums (a busy or childless node counts 0);
    // otherwise the stored values.
    int GetFileCount() const override;
    void SetFileCount(int Value) override { FFileCount.store(Value, std::memory_order_relaxed); }
    int64_t GetSize() const override;
    TFileType FileType() const override { return fstDirectory; }
    TGroupNode* AsGroupNode() override { return this; }

    // Called under the lock after a child was added; does nothing here.
    virtual void ChildNodeAdded(TMemNodeList& List);
    // True when Node is assigned.
    virtual bool CanAddChildNode(TFileSystemNode* Node, TMemNodeList& List);
    virtual bool GetScanning() const;
    virtual void SetScanning(bool Value);
    virtual bool AcceptsFileSize(int64_t Size) = 0;
    // Checked: an overflow raises EIntOverflow and keeps the old value.
    virtual void IncFileCount(int Value);
    // Unless Scanning: stored size and count := the sums over the children.
    virtual void RecalcSizeAndFileCount();

    // Appends Node (taking ownership) and returns its index; -1 when refused
    // (the caller keeps Node). Sets Node's Parent first.
    int AddChildNode(TFileSystemNode* Node);
    // Appends several nodes under one entry of the lock (the scanner's batches).
    void AddChildNodes(TFileSystemNode* const* Nodes, size_t Count);
    // A new folder node appended to the children.
    TDirNode* AddChildDir();
    // Removes Node from the children and frees it (when present).
    void RemoveChildNode(TFileSystemNode* Node);
    // Removes Node from the children and hands it to the retire list.
    void RetireChildNode(TFileSystemNode* Node);

    TMemNodeList& LockChildren();
    void UnlockChildren();
    bool TryLockChildren(TMemNodeList*& List);
    int InterlockedChildCount();
    // Whether the list holds a node; read without the lock (a hint).
    bool HasChildren() const { return FChildren.Count() > 0; }
    // Child count read without the lock (a hint).
    int UnlockedChildCount() const { return FChildren.Count(); }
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
    void Sort(TTreeSortType SortType, TSortDirection Direction);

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
    int64_t StoredSize() const { return TFileSystemNode::GetSize(); }
    int StoredFileCount() const { return FFileCount.load(std::memory_order_relaxed); }

private:
    friend class TMemNodeList;
    friend class TDirNode;
    friend void FreeNodeTree(TFileSystemNode* Node);
    mutable TNodeLock FLock;
    std::atomic<int32_t> FFileCount{0};
    mutable TMemNodeList FChildren;
};

// A folder; it keeps its group of small files.
class TDirNode : public TGroupNode
{
public:
    TDirNode();
    ~TDirNode() override;

    // The folder's small-files group, created on first use and appended to
    // the children (scanner only).
    TFileGroupNode* GetSmallFilesGroup();
    // The scanner's batched form: it makes a group named AName, appends it
    // with its batch at the place of the first small file, then adopts it.
    static TFileGroupNode* CreateSmallFilesGroup(std::string_view AName);
    // Remembers AGroup, which must already be one of the children.
    void AdoptSmallFilesGroup(TFileGroupNode* AGroup);
    // Forgets the group when ANode is it (it is about to leave the children).
    void ForgetSmallFilesGroup(const TFileSystemNode* ANode);
    // "<" + the translation of "Grouped Files" + ">".
    static std::string SmallFilesGroupName();
    // The group while it exists, else nullptr.
    TFileGroupNode* SmallFilesGroup() const { return FSmallFilesGroup.load(std::memory_order_acquire); }
    // True when IgnoreGroupFileSize or Size is at least the root's GroupFileSize.
    bool AcceptsFileSize(int64_t Size) override;
    // On false: clears the flag, dissolves a one-file group (its file is
    // appended to the folder, the group retired) and recomputes the stored
    // size and count from the children.
    void SetScanning(bool Value) override;
    // A folder node with the fields of this one, without children.
    TFileSystemNode* Clone() const override;

protected:
    void DoClear(bool AKeepName, bool ARetireChildren) override;
    // Dissolves a group holding exactly one file.
    void DissolveSmallFilesGroup();

private:
    std::atomic<TFileGroupNode*> FSmallFilesGroup{nullptr};
};

// The group of a folder's files smaller than the group size.
class TFileGroupNode : public TGroupNode
{
public:
    TFileType FileType() const override { return fstFileGroup; }
    // Ignored while FilesScanned is set.
    void IncSize(int64_t Value) override;
    void IncFileCount(int Value) override;
    // True when FilesScanned is clear and the parent folder is scanning.
    bool GetScanning() const override;
    // True when Size is below the root's GroupFileSize.
    bool AcceptsFileSize(int64_t Size) override;
    TFileSystemNode* Clone() const override;
};

// Common base of scan roots.
class TRootNode : public TDirNode
{
public:
    // Group size in bytes in force when the root was made (0: no grouping).
    int64_t GroupFileSize() const { return FGroupFileSize.load(std::memory_order_relaxed); }
    void SetGroupFileSize(int64_t Value) { FGroupFileSize.store(Value, std::memory_order_relaxed); }

protected:
    TRootNode() = default;

private:
    std::atomic<int64_t> FGroupFileSize{0};
};

// Root of a scan of one folder or drive: its name is the whole path.
class TRootDirNode : public TRootNode
{
public:
    TRootDirNode() = default;
    // Name := Value whole (renamed only when it differs), then the volume
    // name (for a drive root) and the free space are read.
    void SetFullPathName(const std::string& Value) override;
    // fstDrive when Name is "/" or the mount point of a listed drive, else
    // fstDirectory; computed once and kept until Clear.
    TFileType FileType() const override;
    // "label (mount point)" when the volume has a label, else the path.
    QString GetDisplayName() const override;
    void RecalcSizeAndFileCount() override;

    QString VolumeName() const;
    int64_t FreeDiskSize() const { return FFreeDiskSize.load(std::memory_order_relaxed); }
    // Free bytes of the root's file system available to the user; kept when
    // they cannot be read. Does nothing for an empty Name.
    void UpdateFreeDiskSize();

protected:
    void DoClear(bool AKeepName, bool ARetireChildren) override;

private:
    mutable std::mutex FVolumeLock; // guards FVolumeName
    QString FVolumeName;
    std::atomic<int64_t> FFreeDiskSize{0};
    mutable std::atomic<TFileType> FFileType{fstNone};
};

// Virtual root holding one drive root per fixed drive.
class TFixedDrivesNode : public TRootNode
{
public:
    // Lists the fixed drives at once (AddFixedDrives).
    TFixedDrivesNode();
    // The same over the given mount points instead of the system's list.
    explicit TFixedDrivesNode(const std::vector<std::string>& Drives);
    TFileType FileType() const override { return fstComputer; }
    // The translated caption "Local Drives".
    QString GetDisplayName() const override;
    // One TRootDirNode per fixed drive, in mount-path order, named by its mount
    // point; does nothing once FilesScanned is set.
    void AddFixedDrives();
    // The same from a given list of mount points.
    void AddFixedDrives(std::vector<std::string> Drives);

protected:
    void DoClear(bool AKeepName, bool ARetireChildren) override;
};

// Frees a discarded tree in the background at lower priority. The starter
// decides whether it frees itself when it ends (SetFreeOnTerminate).
//
// Built on std::thread so that its start, end and join are synchronisation the
// thread sanitizer sees. A self-freeing object belongs to a registry from
// start() on: the caller must not touch it again. A finished one is joined and
// deleted by the next start() of a self-freeing object or by
// WaitForTreeFreeingThreads(); none is ever detached, and none outlives the
// program (static destruction waits for the rest).
class TDestroyGroupNodeThread
{
public:
    // AGroupNode (may be null) must no longer be reachable by any other thread.
    explicit TDestroyGroupNodeThread(TGroupNode* AGroupNode);
    // Waits for the thread's end (a self-freeing one is deleted only once it
    // has ended).
    ~TDestroyGroupNodeThread();
    TDestroyGroupNodeThread(const TDestroyGroupNodeThread&) = delete;
    TDestroyGroupNodeThread& operator=(const TDestroyGroupNodeThread&) = delete;

    // Set before start().
    void SetFreeOnTerminate(bool Value);
    // Starts the freeing; a second call does nothing. Should no thread be
    // available, the tree is freed at once on the caller's thread.
    void start();
    // Waits up to Milliseconds (negative: without limit) for the freeing to
    // end and joins the thread; true when it has ended or never started.
    // Not for self-freeing objects after start().
    bool wait(int Milliseconds = -1);

private:
    // Runs the freeing on a new thread, or here should none be available.
    void Launch();
    // Frees the tree, then marks the freeing as ended and wakes wait().
    void Execute();
    bool Finished();

    TGroupNode* FGroupNode;
    bool FFreeOnTerminate = false;
    bool FStarted = false;
    std::mutex FLock; // guards FStarted, FFinished and FThread
    std::condition_variable FFinishedChanged;
    bool FFinished = false;
    std::thread FThread;
};

// Joins and deletes every self-freeing tree-freeing thread, waiting for those
// still at work. The main window calls it when it closes; static destruction
// calls it too, for whatever is left then.
void WaitForTreeFreeingThreads();
