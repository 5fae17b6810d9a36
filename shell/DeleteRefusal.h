#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// Which items a delete refuses before anything is asked or touched: "/",
// the home folder, a folder holding the home folder, a mount root and a
// folder holding a mount point. The same rule leaves the delete entries out
// of the menus.
//
// Threads: any thread. The text checks below make no file-system call that
// may hang (HOME is read as text, the mount table from /proc/self/mountinfo),
// so the GUI thread may use them; the delete worker repeats them on what the
// item really is (its canonical path, device and inode).

enum class TDeleteRefusal : uint8_t
{
    None,
    FileSystemRoot,  // "/"
    HomeFolder,      // the home folder itself
    HoldsHomeFolder, // a folder with the home folder inside
    MountRoot,       // the root of a mount
    HoldsMountPoint  // a folder with a mount point inside
};

// What the refusal rule compares paths with.
struct TDeleteRefusalFacts
{
    std::string Home; // empty when unknown
    std::unordered_set<std::string> MountPoints;
};

// HOME as text and the mount table of this moment.
TDeleteRefusalFacts CurrentDeleteRefusalFacts();

// The rule that refuses APath (absolute) by its text; AMountPoint receives the
// mount point that decided a mount refusal.
TDeleteRefusal DeleteRefusalOfPath(const std::string& APath, const TDeleteRefusalFacts& AFacts,
                                   std::string* AMountPoint = nullptr);

// Whether any of APaths is refused by its text (the menus' test).
bool AnyDeleteRefused(const std::vector<std::string>& APaths);

// The result code of a refusal (ShellErrorFromErrno of EPERM or EBUSY).
int DeleteRefusalCode(TDeleteRefusal ARefusal);
