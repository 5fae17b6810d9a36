#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <sys/stat.h>

// Moves one item to the desktop's trash (the freedesktop trash, our own
// layer): the entry is renamed from the open folder that holds it into the
// trash of its file system, so no path text is read again after the caller's
// checks. The trash is $XDG_DATA_HOME/Trash (default ~/.local/share/Trash)
// when it lies on the item's device, else the mount's $topdir/.Trash/$uid
// (a sticky folder, not a link) or $topdir/.Trash-$uid. The info file
// (info/NAME.trashinfo, made first with O_EXCL to claim NAME) holds the
// original path, percent-encoded byte by byte (any name, UTF-8 or not), and
// the deletion date, so the desktop can restore it; it is removed again when
// the move fails. A name too long for its info file is shortened in the
// trash; the info file keeps the whole original path. A link goes itself,
// its target stays.
//
// Threads: any thread; nothing shared.

// Returned when the item's file system has no usable trash: the caller asks
// whether to delete it for good instead.
inline constexpr int TrashUnavailable = -1;
// The entry found in the folder at the moment of the move was not the one
// the caller checked (it was put back where it was).
inline constexpr int TrashItemChanged = -2;
// The stop came before the entry moved: it stayed where it was, and no info
// file was left for it.
inline constexpr int TrashCancelled = -3;

// What stops a move under way (on a slow mount it makes dozens of calls): once
// Cancel is set, the entry is not renamed. It is looked at as the move
// begins and again right before each rename.
struct TTrashStop
{
    // Set by another thread; null: never.
    const std::atomic<bool>* Cancel = nullptr;
    // Tests: called once the info file is written, right before the last
    // look at Cancel.
    std::function<void()> BeforeRename;
};

// The entry AName of the open folder AParentFd, whose lstat the caller
// checked as AItem; APath is the path the user deleted it by, which the info
// file records. AFolderPath is the path the system knows the checked folder
// by (links resolved): a folder that no longer has it just before or after
// the move (it was renamed, or swapped for a link) would make APath a place
// the item never was, so the item stays (put back) as changed. AStop may end
// the move before the entry goes. 0, TrashUnavailable, TrashItemChanged,
// TrashCancelled or ShellErrorFromErrno of the failure.
int MoveToTrashAt(int AParentFd, const std::string& AName, const struct stat& AItem, const std::string& APath,
                  const std::string& AFolderPath, const TTrashStop& AStop = {});

// The item APath, its parent folder opened by path (a link in it followed),
// the item itself never.
int MoveToTrash(const std::string& APath);

// The path the system knows the open folder AFd by (links resolved); empty
// when it cannot tell.
std::string PathOfOpenFolder(int AFd);

// The info file's text for the original path APath deleted at the local
// time AWhen ("Path=" relative to the trash's top folder where that is not
// empty and holds APath).
std::string TrashInfoText(const std::string& APath, const std::string& ATopDir, time_t AWhen);

// The name under which AName goes to the trash for the AAttempt-th try (1:
// the name itself when it fits): a suffix ".N" from the second try on, and
// short enough that the name and ".trashinfo" fit one directory entry.
std::string TrashEntryName(const std::string& AName, int AAttempt);
