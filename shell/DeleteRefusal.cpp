/*
 * Builds the facts a delete refusal is judged by and applies the rule to path text. The facts are
 * HOME and the current mount points. DeleteRefusalOfPath checks "/", then the home folder, then
 * the mount points. AnyDeleteRefused reads the facts once and tests each path. DeleteRefusalCode
 * turns a refusal into a result code.
 */
#include "shell/DeleteRefusal.h"

#include "core/MountRoot.h"
#include "core/MountTable.h"
#include "core/StringUtils.h"
#include "shell/ShellFileOperation.h"

#include <cerrno>
#include <cstdlib>

TDeleteRefusalFacts CurrentDeleteRefusalFacts()
{
    TDeleteRefusalFacts facts;
    // A HOME that is not absolute leaves Home empty, so no home refusal applies.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        facts.Home = ExcludeTrailingPathDelimiter(std::string(home));
    facts.MountPoints = MountPointSet(ReadMountTable());
    return facts;
}

TDeleteRefusal DeleteRefusalOfPath(const std::string& APath, const TDeleteRefusalFacts& AFacts,
                                   std::string* AMountPoint)
{
    const std::string_view path = PathWithoutTrailingDelimiter(APath);
    if (path.empty() || path == "/")
        return TDeleteRefusal::FileSystemRoot;
    const std::string_view home = AFacts.Home;
    if (!home.empty() && IsPathInside(home, path))
        return IsPathInside(path, home) ? TDeleteRefusal::HomeFolder : TDeleteRefusal::HoldsHomeFolder;
    TDeleteRefusal refusal = TDeleteRefusal::None;
    for (const std::string& point : AFacts.MountPoints) {
        if (!IsPathInside(std::string_view(point), path))
            continue;
        const bool root = IsPathInside(path, std::string_view(point));
        // A mount root replaces an earlier holds match and stops the loop, since the set's order
        // is unspecified; for "/mnt" with points "/mnt/a" and "/mnt", the result is MountRoot.
        if (refusal == TDeleteRefusal::None || root) {
            refusal = root ? TDeleteRefusal::MountRoot : TDeleteRefusal::HoldsMountPoint;
            if (AMountPoint)
                *AMountPoint = point;
        }
        if (root)
            break;
    }
    return refusal;
}

bool AnyDeleteRefused(const std::vector<std::string>& APaths)
{
    // An empty list skips reading the mount table.
    if (APaths.empty())
        return false;
    const TDeleteRefusalFacts facts = CurrentDeleteRefusalFacts();
    for (const std::string& path : APaths)
        if (DeleteRefusalOfPath(path, facts) != TDeleteRefusal::None)
            return true;
    return false;
}

int DeleteRefusalCode(TDeleteRefusal ARefusal)
{
    switch (ARefusal) {
    case TDeleteRefusal::None:
        return 0;
    case TDeleteRefusal::MountRoot:
    case TDeleteRefusal::HoldsMountPoint:
        return ShellErrorFromErrno(EBUSY);
    // "/", the home folder and folders holding it map to EPERM.
    default:
        return ShellErrorFromErrno(EPERM);
    }
}
