#pragma once

#include "core/DirIdentity.h"
#include "shell/DeleteRefusal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

// The work of one delete: every item to the trash or for good, one after
// another, with the questions a delete may raise on the way. Each item is
// reached from its scanned root without following a link below the root,
// the root and every folder on the way compared by device, inode and birth
// time with what the scan recorded, and acted on only while it is what the
// scan saw, from the folder handle that was checked (the trash move
// included); "/", the home folder, a mount root and folders holding one of
// them are refused, and the mount table is read again right before each
// folder goes. Once Cancel is set, nothing more moves or goes: it is looked
// at again right before every rename into the trash and every removal.
//
// Threads: made on any thread, Run on the delete worker; the questions are
// asked on the worker thread (the caller carries them to the GUI thread).
// Cancel may be set by any thread.

// The answer to a failed item.
enum class TDeleteErrorAnswer
{
    Skip,    // leave this item, go on
    SkipAll, // leave this and every later failing item without asking
    Cancel   // stop; the items not reached stay
};

// What the scan saw an item as.
enum class TDeleteItemKind : uint8_t
{
    Unknown, // no scan record: not compared
    File,    // a regular file
    Folder,
    Link,
    Other // a device, FIFO or socket
};

// One item to delete and what the scan knew of it.
struct TDeleteItem
{
    std::string Path;
    // The scanned folder the item lies in, opened by path (it may be a link
    // the user chose); every folder below it is opened without following
    // links. Empty: the item has no scan record and its parent is opened by
    // path.
    std::string Root;
    TDeleteItemKind Kind = TDeleteItemKind::Unknown;
    // A file's size and modification time (seconds) as scanned; compared
    // where known.
    std::optional<int64_t> Size;
    std::optional<int64_t> ModifiedSeconds;
    // The identity of the scanned root and of every folder below it down to
    // the item's parent, in path order, as the scan recorded them (an
    // unknown one is not compared); shared by the items of one folder.
    // Null: not compared.
    std::shared_ptr<const std::vector<TDirIdentity>> Folders;
    // A folder's own identity as scanned (unknown: not compared).
    TDirIdentity Identity;

    TDeleteItem() = default;
    TDeleteItem(std::string APath) : Path(std::move(APath)) {}
    TDeleteItem(const char* APath) : Path(APath) {}
};

// The items of plain paths, each its own root with no scan record.
std::vector<TDeleteItem> DeleteItemsOfPaths(const std::vector<std::string>& APaths);

// Whether AStat (lstat of the item now) with ANow (its identity, read with
// it) is still what AItem records.
bool IsSameAsScanned(const TDeleteItem& AItem, const struct stat& AStat, const TDirIdentity& ANow);

// Whether ANow (a folder's identity now) is the folder AId recorded: the same
// device, inode and birth time. A part AId does not know is not compared (a
// file system that keeps no birth time: device and inode alone).
bool IsSameFolder(const TDirIdentity& AId, const TDirIdentity& ANow);

// Why an item was left.
enum class TNotDeletedReason : uint8_t
{
    Failed,      // the system refused (Code)
    Refused,     // a protected item (Refusal)
    Changed,     // no longer what the scan saw
    PathChanged, // a folder on its way became a link or was replaced
    HoldsKept    // a folder that stayed for what stayed inside it
};

struct TNotDeleted
{
    std::string Path;
    TNotDeletedReason Reason = TNotDeletedReason::Failed;
    int Code = 0;
    TDeleteRefusal Refusal = TDeleteRefusal::None;
    std::string MountPoint; // the mount that decided a mount refusal
    // A question box already named this item (or something inside it).
    bool Shown = false;
};

// What became of an item, as the worker saw it after acting on it: the tree
// follows this, so the GUI thread need not look at the disk.
enum class TDeleteOutcome : uint8_t
{
    // Left as the tree shows it: refused, declined, not reached, or a file
    // whose delete failed (it was checked as scanned, and a failure leaves it).
    Stayed,
    Gone, // deleted or moved to the trash (or no longer there)
    // A folder that stayed and is to be read again: part of what it held
    // went, its delete failed (what it holds may have changed since the
    // scan), or another folder stands at its place now.
    Partly,
    // Stayed, but no longer what the scan saw, and not a folder scanned as
    // one (a link, a file, or a folder where a file was): the folder holding
    // it is to be read again.
    Changed,
    // Not told by the worker: it was given up on while at this item, which
    // may be gone in part or whole. The folder holding it is to be read again.
    Unknown
};

// What the job asks and tells while it runs (worker thread).
class TDeleteWorkerQuestions
{
public:
    virtual ~TDeleteWorkerQuestions() = default;
    // The entry about to be deleted (progress).
    virtual void OnItem(const std::string& APath) = 0;
    // APath cannot go to the trash: true deletes it for good.
    virtual bool AskDeletePermanently(const std::string& APath) = 0;
    virtual TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) = 0;
    // The item at AIndex has ended with AOutcome, final (items end in
    // order): a caller that gives up on the job keeps what ended before.
    virtual void OnItemEnded(size_t /*AIndex*/, TDeleteOutcome /*AOutcome*/) {}
};

struct TDeleteJobResult
{
    // 0, or the code of the first failure (also of one the user skipped).
    int Code = 0;
    // The user cancelled, or declined a delete for good: some items were left.
    bool Aborted = false;
    // The items left for a reason (not those left unreached by a cancel), in
    // order; inside a folder item, each entry that stayed without a question
    // naming it (after Skip All), and the folders that stayed for it.
    std::vector<TNotDeleted> NotDeleted;
    // One per item, in the items' order.
    std::vector<TDeleteOutcome> Outcomes;
};

// Replaceable parts (tests); empty members take the real ones.
struct TDeleteJobOptions
{
    // In place of the move to the trash, by path (tests): 0,
    // TrashUnavailable or a code.
    std::function<int(const std::string& APath)> Trash;
    // See TPermanentDeleteHooks::IsOtherFileSystem.
    std::function<bool(const struct stat& ATop, const struct stat& AEntry)> IsOtherFileSystem;
    // Whether APath is a mount point, in place of the mount table.
    std::function<bool(const std::string& APath)> IsMountRoot;
    // Called after an item passed its checks, right before it is moved or
    // removed (tests: whatever may happen in between).
    std::function<void(const std::string& APath)> BeforeAct;
    // Called in a move to the trash once its info file is written, right
    // before the last look at Cancel and the rename (tests: a Cancel while
    // the move is under way).
    std::function<void(const std::string& APath)> BeforeTrashRename;
};

class TDeleteJob
{
public:
    TDeleteJob(std::vector<TDeleteItem> AItems, bool AToTrash, TDeleteJobOptions AOptions = {});
    // The items to delete, given later (the delete worker copies a long
    // list itself, so the GUI thread does not).
    void SetItems(std::vector<TDeleteItem> AItems) { FItems = std::move(AItems); }

    TDeleteJobResult Run(TDeleteWorkerQuestions& AQuestions, const std::atomic<bool>& ACancel);

    // 0 when APath (no scan record) may be deleted; otherwise the code of the
    // refusal (DeleteRefusalCode).
    int RefusalCode(const std::string& APath) const;

private:
    // The refusal of APath by its text (HOME as set, the mount table).
    TDeleteRefusal TextRefusal(const std::string& APath, std::string& AMountPoint) const;
    // The refusal of the item AName in the open folder AParentFd, whose lstat is AItem.
    TDeleteRefusal Refusal(int AParentFd, const std::string& AName, const std::string& APath,
                           const struct stat& AItem, std::string& AMountPoint) const;
    void LoadFacts() const;
    // The refusal of the folder AName in AParentFd by the mount table read
    // again now: a mount point in it, or on it.
    TDeleteRefusal MountsInside(int AParentFd, const std::string& AName, const std::string& APath,
                                std::string& AMountPoint) const;

    std::vector<TDeleteItem> FItems;
    bool FToTrash;
    TDeleteJobOptions FOptions;
    // Read on the worker, once per job.
    mutable bool FFactsLoaded = false;
    mutable TDeleteRefusalFacts FFacts; // Home canonical
    mutable std::string FHomeText;
    mutable std::unordered_set<std::string> FMountPoints;
};

// The mount points of this moment, from the kernel's mount table alone (no
// device facts): cheap enough to read once per folder item.
std::unordered_set<std::string> CurrentMountPoints();
