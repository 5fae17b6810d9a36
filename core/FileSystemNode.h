#pragma once

// The scan tree: one node per folder and per file, plus per folder at most one
// group of its small files. This header holds the base of every node and the
// rules all nodes keep; each kind of node has its own header.
//
// Who does what:
// - A scan thread builds the subtree below the folder it scans: it makes the
//   nodes, appends them to their parents and keeps the totals. The main thread
//   reads the tree for the grid and the exports, and rescans (hands a subtree
//   to a scan thread), deletes and sorts parts of it.
// - A parent owns its children: its child list frees them with it. A root is
//   owned by whoever made it and goes to a tree-freeing thread when discarded.
//   Freeing never recurses on the C stack (FreeNodeTree), and whoever frees a
//   node must be the only one that can still reach it.
// - A group node's child list (membership and order) is guarded by the node's
//   recursive lock. Lock order: parent before child; a scan thread never holds
//   two node locks at once.
// - Sizes, counts, flags, attributes, error codes, image indexes and time
//   stamps are atomics (relaxed): a reader may see a value a moment old.
//   Several of them share one atomic word (see the layout at the end of
//   TFileSystemNode); a setter changes its own bits with a compare-exchange
//   loop, so a concurrent change of another part of the word is never lost.
// - GetUnlockedChildNode reads a child slot without the lock. Child storage
//   that a list outgrows, names that are replaced, and nodes that a scan thread
//   takes out of the tree are never freed at once: they go to the retire list,
//   which the main thread drains once no row of the grid can show what was
//   retired: after a rebuild, or after a refresh that found every open row's
//   child list as it read it (retired subtrees are then freed on a
//   tree-freeing thread).

#include "core/NodeArena.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Last-modification time of path (a link followed to its target); missing
// when it does not exist. A stat: never on the GUI thread.
TTimestamp GetFileTimestamp(const std::string& path);

// Frees a node and its whole subtree without recursion on the C stack (a tree
// may be 100,000 levels deep). The node must no longer be in any list.
void FreeNodeTree(TFileSystemNode* Node);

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
    // allocation (no second block, no allocation overhead), with the given
    // time stamp and attributes.
    template <class T>
    static T* CreateNamed(std::string_view AName, TTimestamp ATimestamp = {}, uint16_t AAttributes = 0)
    {
        if (AName.size() > MaxInlineName) {
            T* node = new T();
            node->SetName(AName);
            node->SetTimestamp(ATimestamp);
            node->SetAttributes(AAttributes);
            return node;
        }
        static_assert(sizeof(T) % 8 == 0 && sizeof(T) / 8 <= MaxInlineOffset,
                      "the name's place is kept in eighths of the node's size");
        void* memory = AllocateNodeMemory(sizeof(T) + AName.size());
        T* node;
        try {
            node = ::new (memory) T();
        } catch (...) {
            FreeNodeMemory(memory);
            throw;
        }
        static_cast<TFileSystemNode*>(node)->InitNew(sizeof(T), AName, ATimestamp, AAttributes);
        return node;
    }
    // This node as a group node, or nullptr.
    virtual TGroupNode* AsGroupNode() { return nullptr; }
    const TGroupNode* AsGroupNode() const { return const_cast<TFileSystemNode*>(this)->AsGroupNode(); }

    // The group node whose child list holds this node; none for a root.
    TGroupNode* Parent() const
    {
        return reinterpret_cast<TGroupNode*>(FLink.load(std::memory_order_relaxed) & LinkParentMask);
    }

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

    // Kept to whole seconds within +-(2^40 - 1) (about 34,800 years either
    // side of 1970): a time beyond is stored as the nearest end of that range.
    TTimestamp Timestamp() const;
    void SetTimestamp(TTimestamp Value);
    // Only the FILE_ATTRIBUTE_* bits above are kept; others read back as 0.
    uint16_t Attributes() const;
    void SetAttributes(uint16_t Value);
    // Result of opening the folder's listing: 0 or an errno value. Only
    // group nodes keep one: a file always reports 0 and ignores the setter.
    int ErrorCode() const;
    // A value outside -32768..32767 is stored as 1.
    void SetErrorCode(int Value);
    // Icon index; -1 until it has been looked up.
    int ImageIndex() const
    {
        return static_cast<int>(static_cast<int64_t>(FLink.load(std::memory_order_relaxed)) >>
                                LinkImageShift);
    }
    // A value outside -32768..32767 is stored as -1.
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
    // Clone for node class T: a new T named as this node, with its fields.
    template <class T> T* CloneAs() const
    {
        T* node = CreateNamed<T>(NameView());
        CopyFieldsTo(node);
        return node;
    }
    // Sets the parent (a node about to be appended to Parent's list).
    void SetParent(TGroupNode* Value);

private:
    friend class TGroupNode;
    friend class TDirNode;

    static constexpr size_t MaxInlineName = 511;
    static constexpr uint8_t MaxInlineOffset = 63;
    // For a node no other thread can reach yet: copies AName (without a
    // closing NUL: its length is kept in the time-stamp word) behind the
    // node's own fields, Offset bytes from its start (inside the node's
    // allocation), names the node with it and sets time stamp and attributes
    // (one store, no compare-exchange).
    void InitNew(size_t Offset, std::string_view AName, TTimestamp ATimestamp, uint16_t AAttributes);
    // Names the node with a text shared by many nodes; false when the table
    // of shared texts is full.
    bool SetSharedName(std::string_view Value);

    // Where the name is, in the name form byte (FStamp's low byte): the low
    // two bits tell the kind, the rest the place: for nfInline the text's
    // offset from the node's start in eighths (its length is in FStamp too),
    // for nfShared the index of a text in the shared table. An nfExternal
    // text is a block of its own found through a table keyed by the node:
    // only roots and renamed nodes have one. Shared and external texts end
    // with a NUL; inline ones do not. A name once inline keeps its bytes for
    // the node's life, so a reader never sees them change.
    enum : uint8_t
    {
        nfNone,
        nfInline,
        nfExternal,
        nfShared
    };

    // Layout (64-bit): vtable 8, FSize 8, FStamp 8, FLink 8: 32 bytes; an
    // inline name follows the node's last field.
    //
    // FStamp: bits 0-7 the name form, 8-13 the attribute bits (in the order
    // of CompactAttributes in FileSystemNode.cpp), 14-22 an inline name's
    // length (up to MaxInlineName), 23-63 the time stamp's seconds as a
    // signed 41-bit number whose lowest value stands for a missing time stamp.
    //
    // FLink: bits 0-47 the parent's address (user-space addresses fit in 47
    // bits on x86-64 and 48 on AArch64; SetParent fails loudly on one that
    // does not fit), 48-63 the image index as a signed 16-bit number.
    static constexpr uint64_t StampNameFormMask = 0xff;
    static constexpr int StampAttributeShift = 8;
    static constexpr uint64_t StampAttributeMask = uint64_t(0x3f) << StampAttributeShift;
    static constexpr int StampNameLengthShift = 14;
    static constexpr uint64_t StampNameLengthMask = uint64_t(0x1ff) << StampNameLengthShift;
    static_assert(MaxInlineName <= 0x1ff);
    static constexpr int StampTimeShift = 23;
    static constexpr int64_t StampTimeMissing = -(int64_t(1) << 40);
    static constexpr int64_t StampTimeMax = (int64_t(1) << 40) - 1;
    static constexpr uint64_t StampTimeMask = ~uint64_t(0) << StampTimeShift;
    static constexpr uint64_t LinkParentMask = (uint64_t(1) << 48) - 1;
    static constexpr int LinkImageShift = 48;

    // The whole time-stamp word for these values.
    static uint64_t PackStamp(TTimestamp ATimestamp, uint16_t AAttributes, uint8_t ANameForm);
    // Stores the name form with release, keeping the word's other parts.
    void SetNameForm(uint8_t Value);
    // Replaces the bits of Word under Mask by Bits (compare-exchange loop).
    static void StoreBits(std::atomic<uint64_t>& Word, uint64_t Mask, uint64_t Bits,
                          std::memory_order Order = std::memory_order_relaxed);

    std::atomic<int64_t> FSize{0};
    std::atomic<uint64_t> FStamp{static_cast<uint64_t>(StampTimeMissing) << StampTimeShift};
    std::atomic<uint64_t> FLink{static_cast<uint64_t>(int64_t(-1)) << LinkImageShift};
};
