/*
 * Decides whether a file dialog may open a remembered path. The path must be absolute and name an
 * existing directory, and it must resolve through realpath. The mount table entry holding the
 * resolved path must not have a type in the pseudo file system list. A path with no mount entry
 * counts as usable.
 */
#include "core/DialogFolder.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace {

// Kernel interfaces mounted as file systems: no user files live there.
constexpr std::array<std::string_view, 22> PseudoFileSystems = {
    "proc",     "sysfs",     "devtmpfs",   "devpts",   "debugfs", "tracefs", "securityfs", "cgroup",
    "cgroup2",  "pstore",    "bpf",        "configfs", "fusectl", "mqueue",  "hugetlbfs",  "binfmt_misc",
    "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs",     "autofs",  "binder"};

bool IsPseudoFileSystem(std::string_view Type)
{
    for (const std::string_view pseudo : PseudoFileSystems)
        if (Type == pseudo)
            return true;
    return false;
}

// The path with every link resolved: the folder the dialog would really show.
std::string ResolvedPath(const std::string& Path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(Path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

} // namespace

bool IsUsableDialogFolder(const std::string& Path, const std::vector<TMountEntry>& Table)
{
    struct stat info;
    // stat follows links, so a link to a folder passes; a relative path is refused before any
    // system call.
    if (Path.empty() || Path.front() != '/' || ::stat(Path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const std::string resolved = ResolvedPath(Path);
    if (resolved.empty())
        return false;
    const TMountEntry* mount = FindMountOf(Table, resolved);
    // The mount is looked up by the resolved path, so a link into /proc is refused like /proc
    // itself.
    return mount == nullptr || !IsPseudoFileSystem(mount->FileSystemType);
}
