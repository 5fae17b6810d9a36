#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <sys/stat.h>

// Deletes a file, a link or a whole folder for good with an openat/unlinkat
// walk of its own: an explicit stack (no recursion, any depth), a symbolic
// link is removed and never followed, and the walk never descends into
// another file system (such a folder is reported and left, with the folders
// above it); the root of a mounted file system is refused whole.
//
// Threads: runs on the calling thread (the delete worker); the hooks run there.

struct TPermanentDeleteHooks
{
    // Before each entry is removed: the path of the entry.
    std::function<void(const std::string& APath)> OnEntry;
    // An entry that cannot be removed, with its code (ShellErrorFromErrno).
    // True goes on with the rest, false cancels the walk.
    std::function<bool(const std::string& APath, int ACode)> OnError;
    // Whether a folder met during the walk (AEntry) lies on another file
    // system than the deleted item (ATop). Empty: the devices differ.
    std::function<bool(const struct stat& ATop, const struct stat& AEntry)> IsOtherFileSystem;
    // Set by another thread to stop the walk before its next entry.
    const std::atomic<bool>* Cancel = nullptr;
};

struct TPermanentDeleteResult
{
    // The first failure's code, 0 when everything went.
    int FirstError = 0;
    // Stopped by Cancel or by OnError; what was not reached is still there.
    bool Cancelled = false;
};

TPermanentDeleteResult DeletePermanently(const std::string& APath, const TPermanentDeleteHooks& AHooks);
