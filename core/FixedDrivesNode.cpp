/*
 * Builds the virtual root over the fixed drives. Each constructor fills it at once with one
 * TRootDirNode child per mount point, sorted by path. The FilesScanned flag set at the end makes
 * every later AddFixedDrives call return without adding the drives a second time.
 */
#include "core/FixedDrivesNode.h"

#include "core/QxConsts.h"
#include "core/QxFileUtils.h"

#include <algorithm>

TFixedDrivesNode::TFixedDrivesNode()
{
    AddFixedDrives();
}

TFixedDrivesNode::TFixedDrivesNode(const std::vector<std::string>& Drives)
{
    AddFixedDrives(Drives);
}

QString TFixedDrivesNode::GetDisplayName() const
{
    return LocalDrivesCaption();
}

void TFixedDrivesNode::AddFixedDrives()
{
    if (FilesScanned())
        return;
    // Empty when the system reports no fixed drives; the node then stays childless but is still
    // marked as scanned.
    std::vector<std::string> drives;
    GetDrives(TDriveTypes{dtFixed}, drives);
    AddFixedDrives(std::move(drives));
}

void TFixedDrivesNode::AddFixedDrives(std::vector<std::string> Drives)
{
    if (FilesScanned())
        return;
    // Mount-path order: "/" before "/home" before "/home/data".
    std::sort(Drives.begin(), Drives.end());
    for (const std::string& drive : Drives) {
        auto* root = new TRootDirNode();
        root->SetName(drive);
        AddChildNode(root);
    }
    SetFilesScanned(true);
}

void TFixedDrivesNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    // The drive roots are not made again.
    TDirNode::DoClear(AKeepName, ARetireChildren);
}
