#include "shell/DeleteJob.h"

#include "core/MountTable.h"
#include "shell/PermanentDelete.h"
#include "shell/ShellFileOperation.h"
#include "shell/Trash.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool IsMountRootInTable(const std::vector<TMountEntry>& ATable, const std::string& APath)
{
    char* real = ::realpath(APath.c_str(), nullptr);
    if (!real)
        return false;
    const std::string resolved = real;
    std::free(real);
    return FindMountPoint(ATable, resolved) != nullptr;
}

bool SameEntry(const struct stat& A, const struct stat& B)
{
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

} // namespace

TDeleteJob::TDeleteJob(std::vector<std::string> APaths, bool AToTrash, TDeleteJobOptions AOptions)
    : FPaths(std::move(APaths)), FToTrash(AToTrash), FOptions(std::move(AOptions))
{
    if (const char* home = std::getenv("HOME"))
        FHome = home;
}

int TDeleteJob::RefusalCode(const std::string& APath) const
{
    struct stat item;
    if (::lstat(APath.c_str(), &item) != 0)
        return 0; // nothing to protect; the delete itself reports it
    if (S_ISLNK(item.st_mode))
        return 0; // a link goes itself, whatever it points to
    struct stat root;
    if (::stat("/", &root) == 0 && SameEntry(item, root))
        return ShellErrorFromErrno(EPERM);
    struct stat home;
    if (!FHome.empty() && ::stat(FHome.c_str(), &home) == 0 && SameEntry(item, home))
        return ShellErrorFromErrno(EPERM);
    if (S_ISDIR(item.st_mode)) {
        struct stat parent;
        const std::string up = APath + "/..";
        const bool mountRoot =
            (::stat(up.c_str(), &parent) == 0 && parent.st_dev != item.st_dev) || IsMountRoot(APath);
        if (mountRoot)
            return ShellErrorFromErrno(EBUSY);
    }
    return 0;
}

bool TDeleteJob::IsMountRoot(const std::string& APath) const
{
    if (FOptions.IsMountRoot)
        return FOptions.IsMountRoot(APath);
    if (!FMountTable)
        FMountTable = ReadMountTable();
    return IsMountRootInTable(*FMountTable, APath);
}

TDeleteJobResult TDeleteJob::Run(TDeleteWorkerQuestions& AQuestions, const std::atomic<bool>& ACancel)
{
    TDeleteJobResult result;
    bool skipAll = false;
    bool cancelled = false;
    // A failure: recorded, then the user decides; false stops the job.
    auto failed = [&](const std::string& APath, int ACode) {
        if (result.Code == 0)
            result.Code = ACode;
        if (skipAll)
            return true;
        switch (AQuestions.AskOnError(APath, ACode)) {
        case TDeleteErrorAnswer::Skip:
            return true;
        case TDeleteErrorAnswer::SkipAll:
            skipAll = true;
            return true;
        case TDeleteErrorAnswer::Cancel:
            break;
        }
        cancelled = true;
        return false;
    };

    TPermanentDeleteHooks hooks;
    hooks.OnEntry = [&](const std::string& APath) { AQuestions.OnItem(APath); };
    hooks.OnError = failed;
    hooks.IsOtherFileSystem = FOptions.IsOtherFileSystem;
    hooks.Cancel = &ACancel;

    for (const std::string& path : FPaths) {
        if (cancelled || ACancel.load(std::memory_order_relaxed)) {
            cancelled = true;
            break;
        }
        if (const int refusal = RefusalCode(path)) {
            if (!failed(path, refusal))
                break;
            continue;
        }
        bool permanent = !FToTrash;
        if (FToTrash) {
            AQuestions.OnItem(path);
            const int code = FOptions.Trash ? FOptions.Trash(path) : MoveToTrash(path);
            if (code == TrashUnavailable) {
                if (!AQuestions.AskDeletePermanently(path)) {
                    result.Aborted = true;
                    continue;
                }
                permanent = true;
            } else if (code != 0 && !failed(path, code)) {
                break;
            }
        }
        if (permanent && DeletePermanently(path, hooks).Cancelled) {
            cancelled = true;
            break;
        }
    }
    if (cancelled)
        result.Aborted = true;
    return result;
}
