#pragma once

#include "core/DirIdentity.h"

#include <atomic>
#include <functional>
#include <string>
#include <unordered_set>

#include <sys/stat.h>

// Deletes a file, a link or a whole folder for good with an openat/unlinkat
// walk of its own: an explicit stack (no recursion), a symbolic link is
// removed and never followed, and the walk never enters the root of a mount
// (a bind mount of the same disk included): such a folder is reported as
// busy with its path and left, with the folders above it; a mount root given
// as the item itself is refused whole. Only a bounded number of folders is
// kept open, so the depth of a tree is not limited by the open-file limit: a
// folder closed on the way down is opened again through ".." on the way up
// and recognised by its device and inode. Cancel is looked at right before
// every removal, the item's own included.
//
// Threads: runs on the calling thread (the delete worker); the hooks run there.

struct TPermanentDeleteHooks
{
    // Before each entry is removed: the path of the entry.
    std::function<void(const std::string& APath)> OnEntry;
    // An entry that cannot be removed, with its code (ShellErrorFromErrno).
    // True goes on with the rest, false cancels the walk.
    std::function<bool(const std::string& APath, int ACode)> OnError;
    // A folder that stays because something inside it stayed (its own
    // removal was not tried), the item itself included: its path.
    std::function<void(const std::string& APath)> OnKept;
    // Whether a folder met during the walk (AEntry) lies on another file
    // system than the deleted item (ATop), asked after the mount-root test.
    // Empty: the devices differ.
    std::function<bool(const struct stat& ATop, const struct stat& AEntry)> IsOtherFileSystem;
    // Whether the item itself (as lstat sees it, just before anything is
    // removed, with its identity read in the same call) is still what the
    // caller expects; a folder item is then opened only while it has that
    // identity. Empty: anything is.
    std::function<bool(const struct stat& AItem, const TDirIdentity& AId)> AcceptItem;
    // Mount points of the mount table, asked where the kernel gives no
    // mount-root attribute. Null: none.
    const std::unordered_set<std::string>* MountPoints = nullptr;
    // Set by another thread to stop the walk before its next removal.
    const std::atomic<bool>* Cancel = nullptr;
};

struct TPermanentDeleteResult
{
    // The first failure's code, 0 when everything went.
    int FirstError = 0;
    // Stopped by Cancel or by OnError; what was not reached is still there.
    bool Cancelled = false;
    // AcceptItem said no: nothing was touched.
    bool Changed = false;
    // Something inside the folder is gone (removed, or vanished meanwhile),
    // whether or not the folder itself went.
    bool RemovedInside = false;
};

// The item APath: its parent folder is opened by path (a link in it is
// followed), the item itself never.
TPermanentDeleteResult DeletePermanently(const std::string& APath, const TPermanentDeleteHooks& AHooks);

// The item AName inside the open folder AParentFd (not closed here); APath is
// its path for the hooks and messages.
TPermanentDeleteResult DeletePermanentlyAt(int AParentFd, const std::string& AName, const std::string& APath,
                                           const TPermanentDeleteHooks& AHooks);

// How many folders the walk keeps open at most (tests).
inline constexpr size_t PermanentDeleteOpenFolders = 32;
