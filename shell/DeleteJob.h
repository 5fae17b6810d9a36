#pragma once

#include "core/MountTable.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

// The work of one delete: every item to the trash or for good, one after
// another, with the questions a delete may raise on the way.
//
// Threads: made on the GUI thread (it reads the environment there), Run on the
// delete worker; the questions are asked on the worker thread (the caller
// carries them to the GUI thread). Cancel may be set by any thread.

// The answer to a failed item.
enum class TDeleteErrorAnswer
{
    Skip,    // leave this item, go on
    SkipAll, // leave this and every later failing item without asking
    Cancel   // stop; the items not reached stay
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
};

struct TDeleteJobResult
{
    // 0, or the code of the first failure (also of one the user skipped).
    int Code = 0;
    // The user cancelled, or declined a delete for good: some items were left.
    bool Aborted = false;
};

// Replaceable parts (tests); empty members take the real ones.
struct TDeleteJobOptions
{
    // MoveToTrash: 0, TrashUnavailable or a code.
    std::function<int(const std::string& APath)> Trash;
    // See TPermanentDeleteHooks::IsOtherFileSystem.
    std::function<bool(const struct stat& ATop, const struct stat& AEntry)> IsOtherFileSystem;
    // Whether APath is a mount point (a mount root is never deleted).
    std::function<bool(const std::string& APath)> IsMountRoot;
};

class TDeleteJob
{
public:
    TDeleteJob(std::vector<std::string> APaths, bool AToTrash, TDeleteJobOptions AOptions = {});

    TDeleteJobResult Run(TDeleteWorkerQuestions& AQuestions, const std::atomic<bool>& ACancel);

    // 0 when APath may be deleted; otherwise the code of the refusal: "/", the
    // home folder (by device and inode) and mount roots are never deleted.
    int RefusalCode(const std::string& APath) const;

private:
    bool IsMountRoot(const std::string& APath) const;

    std::vector<std::string> FPaths;
    bool FToTrash;
    TDeleteJobOptions FOptions;
    std::string FHome;
    mutable std::optional<std::vector<TMountEntry>> FMountTable; // read once per job
};
