#include "shell/DeleteJob.h"

#include "core/MountRoot.h"
#include "core/MountTable.h"
#include "core/StringUtils.h"
#include "shell/PermanentDelete.h"
#include "shell/ShellFileOperation.h"
#include "shell/Trash.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int DirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool SameEntry(const struct stat& A, const struct stat& B)
{
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// The open parent folder of an item and the item's name in it.
struct TOpenedItem
{
    int ParentFd = -1;
    std::string Name;
    // The path the system knows the parent by, as the checked walk reached
    // it: the scanned root's path with the folders below it.
    std::string ParentPath;
    TOpenedItem() = default;
    TOpenedItem(const TOpenedItem&) = delete;
    TOpenedItem& operator=(const TOpenedItem&) = delete;
    ~TOpenedItem()
    {
        if (ParentFd >= 0)
            ::close(ParentFd);
    }
};

// How opening an item's parent went wrong beyond an errno.
enum class TPathProblem
{
    None,
    Link,   // a folder below the root is no longer a folder (a link took its place)
    Changed // the root or a folder on the way is not the one scanned
};

// Whether the open folder AFd is the one AFolders records at AIndex.
bool IsScannedFolder(int AFd, const TDeleteItem& AItem, size_t AIndex)
{
    if (!AItem.Folders)
        return true;
    TDirIdentity now;
    return AIndex < AItem.Folders->size() && ReadDirIdentity(AFd, "", AT_EMPTY_PATH, now) == 0 &&
           IsSameFolder((*AItem.Folders)[AIndex], now);
}

// Opens the parent of AItem: its scanned root by path, then every folder
// below the root without following a link, each compared with the identity
// the scan recorded. 0 or an errno; AProblem tells a link or a changed folder.
int OpenItemParent(const TDeleteItem& AItem, TOpenedItem& AOut, TPathProblem& AProblem)
{
    AProblem = TPathProblem::None;
    const std::string path = ExcludeTrailingPathDelimiter(AItem.Path);
    const std::string root = ExcludeTrailingPathDelimiter(AItem.Root);
    if (path.empty() || path.front() != '/' || path == "/")
        return EINVAL;
    std::string start;
    std::string rest;
    if (!root.empty() && path != root && IsPathInside(path, root)) {
        start = root;
        rest = path.substr(root == "/" ? 1 : root.size() + 1);
    } else {
        if (AItem.Folders) {
            // Recorded folders belong below a root.
            AProblem = TPathProblem::Changed;
            return ESTALE;
        }
        const size_t slash = path.rfind('/');
        start = slash == 0 ? "/" : path.substr(0, slash);
        rest = path.substr(slash + 1);
    }
    int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    AOut.ParentPath = PathOfOpenFolder(fd);
    size_t index = 0;
    size_t begin = 0;
    for (;;) {
        if (!IsScannedFolder(fd, AItem, index)) {
            ::close(fd);
            AProblem = TPathProblem::Changed;
            return ESTALE;
        }
        const size_t end = rest.find('/', begin);
        const std::string name = rest.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (name.empty() || name == "." || name == "..") {
            ::close(fd);
            return EINVAL;
        }
        if (end == std::string::npos) {
            if (AItem.Folders && index + 1 != AItem.Folders->size()) {
                ::close(fd);
                AProblem = TPathProblem::Changed;
                return ESTALE;
            }
            AOut.ParentFd = fd;
            AOut.Name = name;
            return 0;
        }
        const int next = ::openat(fd, name.c_str(), DirOpenFlags);
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            if (error == ELOOP || error == ENOTDIR)
                AProblem = TPathProblem::Link;
            return error;
        }
        fd = next;
        if (!AOut.ParentPath.empty())
            AppendPathComponent(AOut.ParentPath, name);
        begin = end + 1;
        ++index;
    }
}

// The path the system knows the entry AName of the open folder AFd by (links
// resolved); empty when it cannot tell.
std::string CanonicalPathAt(int AFd, const std::string& AName)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(AFd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/')
        return std::string();
    std::string path(buffer, static_cast<size_t>(length));
    AppendPathComponent(path, AName);
    return path;
}

} // namespace

std::vector<TDeleteItem> DeleteItemsOfPaths(const std::vector<std::string>& APaths)
{
    return std::vector<TDeleteItem>(APaths.begin(), APaths.end());
}

bool IsSameAsScanned(const TDeleteItem& AItem, const struct stat& AStat, const TDirIdentity& ANow)
{
    switch (AItem.Kind) {
    case TDeleteItemKind::Unknown:
        return true;
    case TDeleteItemKind::Folder:
        // A folder's own time stamp changes with every entry added or
        // removed: it is known by its device, inode and birth time.
        return S_ISDIR(AStat.st_mode) && IsSameFolder(AItem.Identity, ANow);
    case TDeleteItemKind::Link:
        return S_ISLNK(AStat.st_mode);
    case TDeleteItemKind::Other:
        return !S_ISREG(AStat.st_mode) && !S_ISDIR(AStat.st_mode) && !S_ISLNK(AStat.st_mode);
    case TDeleteItemKind::File:
        return S_ISREG(AStat.st_mode) && (!AItem.Size || *AItem.Size == AStat.st_size) &&
               (!AItem.ModifiedSeconds || *AItem.ModifiedSeconds == AStat.st_mtim.tv_sec);
    }
    return false;
}

bool IsSameFolder(const TDirIdentity& AId, const TDirIdentity& ANow)
{
    return (AId.Device == 0 || AId.Device == ANow.Device) && (AId.Inode == 0 || AId.Inode == ANow.Inode) &&
           (AId.Birth == 0 || AId.Birth == ANow.Birth);
}

std::unordered_set<std::string> CurrentMountPoints()
{
    std::ifstream stream(MountSources().MountInfoFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return MountPointSet(ParseMountInfo(text));
}

TDeleteJob::TDeleteJob(std::vector<TDeleteItem> AItems, bool AToTrash, TDeleteJobOptions AOptions)
    : FItems(std::move(AItems)), FToTrash(AToTrash), FOptions(std::move(AOptions))
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        FHomeText = ExcludeTrailingPathDelimiter(std::string(home));
}

void TDeleteJob::LoadFacts() const
{
    if (FFactsLoaded)
        return;
    FFactsLoaded = true;
    FMountPoints = MountPointSet(ReadMountTable());
    FFacts.MountPoints = FMountPoints;
    if (!FHomeText.empty()) {
        char* real = ::realpath(FHomeText.c_str(), nullptr);
        FFacts.Home = real ? std::string(real) : FHomeText;
        std::free(real);
    }
}

TDeleteRefusal TDeleteJob::Refusal(int AParentFd, const std::string& AName, const std::string& APath,
                                   const struct stat& AItem, std::string& AMountPoint) const
{
    // By the path as the user saw it.
    TDeleteRefusal refusal = TextRefusal(APath, AMountPoint);
    if (refusal != TDeleteRefusal::None)
        return refusal;
    if (S_ISLNK(AItem.st_mode))
        return TDeleteRefusal::None; // a link goes itself, whatever it points to
    // By what the item really is.
    const std::string canonical = CanonicalPathAt(AParentFd, AName);
    if (!canonical.empty()) {
        TDeleteRefusalFacts facts = FFacts;
        if (FOptions.IsMountRoot)
            facts.MountPoints.clear();
        refusal = DeleteRefusalOfPath(canonical, facts, &AMountPoint);
        if (refusal != TDeleteRefusal::None)
            return refusal;
    }
    struct stat other;
    if (::stat("/", &other) == 0 && SameEntry(AItem, other))
        return TDeleteRefusal::FileSystemRoot;
    if (!FFacts.Home.empty() && ::stat(FFacts.Home.c_str(), &other) == 0 && SameEntry(AItem, other))
        return TDeleteRefusal::HomeFolder;
    if (S_ISDIR(AItem.st_mode)) {
        bool mountRoot = false;
        if (FOptions.IsMountRoot) {
            mountRoot = FOptions.IsMountRoot(APath);
        } else if (::fstat(AParentFd, &other) == 0) {
            mountRoot = IsMountRootAt(AParentFd, AName.c_str(), other.st_dev,
                                      canonical.empty() ? APath : canonical, FMountPoints);
        }
        if (mountRoot) {
            AMountPoint = APath;
            return TDeleteRefusal::MountRoot;
        }
    }
    return TDeleteRefusal::None;
}

TDeleteRefusal TDeleteJob::MountsInside(int AParentFd, const std::string& AName, const std::string& APath,
                                        std::string& AMountPoint) const
{
    // The table of this moment serves the permanent walk from here on too.
    FMountPoints = CurrentMountPoints();
    FFacts.MountPoints = FMountPoints;
    TDeleteRefusalFacts facts;
    facts.MountPoints = FMountPoints;
    TDeleteRefusal refusal = DeleteRefusalOfPath(APath, facts, &AMountPoint);
    if (refusal == TDeleteRefusal::None) {
        const std::string canonical = CanonicalPathAt(AParentFd, AName);
        if (!canonical.empty())
            refusal = DeleteRefusalOfPath(canonical, facts, &AMountPoint);
    }
    return refusal;
}

TDeleteRefusal TDeleteJob::TextRefusal(const std::string& APath, std::string& AMountPoint) const
{
    LoadFacts();
    TDeleteRefusalFacts textFacts;
    textFacts.Home = FHomeText;
    if (!FOptions.IsMountRoot)
        textFacts.MountPoints = FMountPoints;
    return DeleteRefusalOfPath(APath, textFacts, &AMountPoint);
}

int TDeleteJob::RefusalCode(const std::string& APath) const
{
    std::string mountPoint;
    if (const TDeleteRefusal refusal = TextRefusal(APath, mountPoint); refusal != TDeleteRefusal::None)
        return DeleteRefusalCode(refusal);
    TOpenedItem at;
    TPathProblem problem;
    struct stat item;
    if (OpenItemParent(TDeleteItem(APath), at, problem) != 0 ||
        ::fstatat(at.ParentFd, at.Name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return 0; // nothing to protect; the delete itself reports it
    return DeleteRefusalCode(Refusal(at.ParentFd, at.Name, APath, item, mountPoint));
}

TDeleteJobResult TDeleteJob::Run(TDeleteWorkerQuestions& AQuestions, const std::atomic<bool>& ACancel)
{
    TDeleteJobResult result;
    result.Outcomes.assign(FItems.size(), TDeleteOutcome::Stayed);
    bool skipAll = false;
    bool cancelled = false;
    // The failure of the item at hand (or of something inside it).
    int itemCode = 0;
    bool itemShown = false;
    auto note = [&](const std::string& APath, TNotDeletedReason AReason, int ACode) -> TNotDeleted& {
        TNotDeleted entry;
        entry.Path = APath;
        entry.Reason = AReason;
        entry.Code = ACode;
        result.NotDeleted.push_back(std::move(entry));
        return result.NotDeleted.back();
    };
    // A failure: recorded, then the user decides; false stops the job.
    auto failed = [&](const std::string& APath, int ACode) {
        if (result.Code == 0)
            result.Code = ACode;
        if (itemCode == 0)
            itemCode = ACode;
        if (skipAll) {
            // No question names it: the closing report does.
            note(APath, TNotDeletedReason::Failed, ACode);
            return true;
        }
        itemShown = true;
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
    // An item left without a question: named in the end report.
    auto left = [&](const TDeleteItem& AItem, TNotDeletedReason AReason, int ACode) -> TNotDeleted& {
        if (result.Code == 0)
            result.Code = ACode;
        return note(AItem.Path, AReason, ACode);
    };
    auto refused = [&](const TDeleteItem& AItem, TDeleteRefusal ARefusal, const std::string& AMountPoint) {
        TNotDeleted& entry = left(AItem, TNotDeletedReason::Refused, DeleteRefusalCode(ARefusal));
        entry.Refusal = ARefusal;
        entry.MountPoint = AMountPoint;
    };
    // An item acted on without full success, looked at again in its checked
    // folder: gone, or still there (a folder is read again: something inside
    // may be gone, or changed since the scan).
    auto outcomeAfter = [](const TOpenedItem& AAt, bool ARemovedInside) {
        struct stat st;
        if (::fstatat(AAt.ParentFd, AAt.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? TDeleteOutcome::Gone
                                   : (ARemovedInside ? TDeleteOutcome::Partly : TDeleteOutcome::Stayed);
        return ARemovedInside || S_ISDIR(st.st_mode) ? TDeleteOutcome::Partly : TDeleteOutcome::Stayed;
    };
    // An item that is no longer what the scan saw, as it is now (AStat): a
    // scanned folder with another folder in its place is read again itself;
    // anything else (a link above all: never read through) by its folder.
    auto changedOutcome = [](const TDeleteItem& AItem, const struct stat& AStat) {
        return AItem.Kind == TDeleteItemKind::Folder && S_ISDIR(AStat.st_mode) ? TDeleteOutcome::Partly
                                                                               : TDeleteOutcome::Changed;
    };
    auto changedOutcomeAt = [&changedOutcome](const TDeleteItem& AItem, const TOpenedItem& AAt) {
        struct stat st;
        if (::fstatat(AAt.ParentFd, AAt.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? TDeleteOutcome::Gone : TDeleteOutcome::Changed;
        return changedOutcome(AItem, st);
    };
    // Hands an item's outcome over once it is final, whichever way the item
    // leaves the loop.
    struct TItemEnd
    {
        TDeleteWorkerQuestions& Questions;
        size_t Index;
        const TDeleteOutcome& Outcome;
        ~TItemEnd() { Questions.OnItemEnded(Index, Outcome); }
    };

    TPermanentDeleteHooks hooks;
    hooks.OnEntry = [&](const std::string& APath) { AQuestions.OnItem(APath); };
    hooks.OnError = failed;
    // A folder is named by the questions when all that stayed inside it was;
    // otherwise the report names it with what stayed inside (the entry
    // recorded last, when it lies inside).
    hooks.OnKept = [&](const std::string& APath) {
        if (result.NotDeleted.empty())
            return;
        const TNotDeleted& last = result.NotDeleted.back();
        if (!last.Shown && last.Path != APath && IsPathInside(last.Path, APath))
            note(APath, TNotDeletedReason::HoldsKept, 0);
    };
    hooks.IsOtherFileSystem = FOptions.IsOtherFileSystem;
    hooks.Cancel = &ACancel;

    for (size_t index = 0; index < FItems.size(); ++index) {
        const TDeleteItem& item = FItems[index];
        TDeleteOutcome& outcome = result.Outcomes[index];
        if (cancelled || ACancel.load(std::memory_order_relaxed)) {
            cancelled = true;
            break;
        }
        const TItemEnd ended{AQuestions, index, outcome};
        LoadFacts();
        hooks.MountPoints = &FMountPoints;
        itemCode = 0;
        itemShown = false;
        const std::string& path = item.Path;
        TOpenedItem at;
        TPathProblem problem;
        std::string mountPoint;
        // Refused by its path: nothing is opened.
        if (const TDeleteRefusal refusal = TextRefusal(path, mountPoint); refusal != TDeleteRefusal::None) {
            refused(item, refusal, mountPoint);
        } else if (const int error = OpenItemParent(item, at, problem)) {
            if (problem == TPathProblem::Link) {
                left(item, TNotDeletedReason::PathChanged, ShellErrorFromErrno(error));
            } else if (problem == TPathProblem::Changed) {
                left(item, TNotDeletedReason::Changed, ShellErrorFromErrno(error));
            } else {
                if (error == ENOENT)
                    outcome = TDeleteOutcome::Gone;
                if (!failed(path, ShellErrorFromErrno(error)))
                    break;
            }
        } else {
            struct stat now;
            TDirIdentity nowId;
            TDeleteRefusal refusal = TDeleteRefusal::None;
            if (const int error =
                    StatWithIdentity(at.ParentFd, at.Name.c_str(), AT_SYMLINK_NOFOLLOW, now, nowId)) {
                if (error == ENOENT)
                    outcome = TDeleteOutcome::Gone;
                if (!failed(path, ShellErrorFromErrno(error)))
                    break;
            } else if (!IsSameAsScanned(item, now, nowId)) {
                outcome = changedOutcome(item, now);
                left(item, TNotDeletedReason::Changed, ShellErrorFromErrno(ESTALE));
            } else if ((refusal = Refusal(at.ParentFd, at.Name, path, now, mountPoint)) != TDeleteRefusal::None) {
                refused(item, refusal, mountPoint);
            } else {
                if (FOptions.BeforeAct)
                    FOptions.BeforeAct(path);
                // A Cancel while the checks waited on a slow mount: the caller
                // may have gone on without this job, so nothing more moves.
                if (ACancel.load(std::memory_order_relaxed)) {
                    cancelled = true;
                    break;
                }
                // A mount may have come since the job began: looked at again
                // at the moment the folder moves or goes.
                if (S_ISDIR(now.st_mode) &&
                    (refusal = MountsInside(at.ParentFd, at.Name, path, mountPoint)) != TDeleteRefusal::None) {
                    refused(item, refusal, mountPoint);
                    continue;
                }
                bool permanent = !FToTrash;
                if (FToTrash) {
                    AQuestions.OnItem(path);
                    TTrashStop stop;
                    stop.Cancel = &ACancel;
                    if (FOptions.BeforeTrashRename)
                        stop.BeforeRename = [this, &path] { FOptions.BeforeTrashRename(path); };
                    const int code = FOptions.Trash ? FOptions.Trash(path)
                                                    : MoveToTrashAt(at.ParentFd, at.Name, now,
                                                                    ExcludeTrailingPathDelimiter(path),
                                                                    at.ParentPath, stop);
                    if (code == 0) {
                        outcome = TDeleteOutcome::Gone;
                    } else if (code == TrashCancelled) {
                        cancelled = true;
                    } else if (code == TrashItemChanged) {
                        outcome = changedOutcomeAt(item, at);
                        left(item, TNotDeletedReason::Changed, ShellErrorFromErrno(ESTALE));
                    } else if (code == TrashUnavailable) {
                        if (!AQuestions.AskDeletePermanently(path)) {
                            result.Aborted = true;
                            continue;
                        }
                        permanent = true;
                    } else {
                        outcome = outcomeAfter(at, false);
                        if (!failed(path, code))
                            break;
                    }
                }
                if (permanent) {
                    hooks.AcceptItem = [&item](const struct stat& AItem, const TDirIdentity& AId) {
                        return IsSameAsScanned(item, AItem, AId);
                    };
                    const TPermanentDeleteResult done = DeletePermanentlyAt(at.ParentFd, at.Name, path, hooks);
                    if (done.Changed) {
                        outcome = changedOutcomeAt(item, at);
                        left(item, TNotDeletedReason::Changed, ShellErrorFromErrno(ESTALE));
                    } else if (done.FirstError == 0 && !done.Cancelled)
                        outcome = TDeleteOutcome::Gone;
                    else
                        outcome = outcomeAfter(at, done.RemovedInside);
                    if (done.Cancelled)
                        cancelled = true;
                }
            }
        }
        // The item's own entry, unless the walk named it last already.
        const bool noted = !result.NotDeleted.empty() && result.NotDeleted.back().Path == path;
        if (itemCode != 0 && !noted) {
            TNotDeleted& entry = left(item, TNotDeletedReason::Failed, itemCode);
            entry.Shown = itemShown;
        }
        if (cancelled)
            break;
    }
    if (cancelled)
        result.Aborted = true;
    return result;
}
