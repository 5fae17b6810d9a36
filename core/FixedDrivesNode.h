#pragma once

// The virtual root of a scan of every fixed drive (the sharing rules:
// core/FileSystemNode.h).

#include "core/RootNode.h"

#include <string>
#include <vector>

// Virtual root holding one drive root per fixed drive.
class TFixedDrivesNode : public TRootNode
{
public:
    // Lists the fixed drives at once (AddFixedDrives).
    TFixedDrivesNode();
    // The same over the given mount points instead of the system's list.
    explicit TFixedDrivesNode(const std::vector<std::string>& Drives);
    TFileType FileType() const override { return fstComputer; }
    // The translated caption "Local Drives".
    QString GetDisplayName() const override;
    // One TRootDirNode per fixed drive, in mount-path order, named by its mount
    // point; does nothing once FilesScanned is set.
    void AddFixedDrives();
    // The same from a given list of mount points.
    void AddFixedDrives(std::vector<std::string> Drives);

protected:
    void DoClear(bool AKeepName, bool ARetireChildren) override;
};