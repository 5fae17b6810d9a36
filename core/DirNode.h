#pragma once

// A folder of the scan tree (the sharing rules: core/FileSystemNode.h).

#include "core/DirIdentity.h"
#include "core/GroupNode.h"

// A folder; at most one of its children is its group of small files.
class TDirNode : public TGroupNode
{
public:
    TDirNode();
    ~TDirNode() override;

    // The folder's small-files group, created on first use and appended to
    // the children (scanner only).
    TFileGroupNode* GetSmallFilesGroup();
    // The scanner's batched form: it makes a group named AName and appends
    // it with its batch at the place of the first small file.
    static TFileGroupNode* CreateSmallFilesGroup(std::string_view AName);
    // "<" + the translation of "Grouped Files" + ">".
    static std::string SmallFilesGroupName();
    // The group while it is one of the children, else nullptr (looked up
    // under the lock).
    TFileGroupNode* SmallFilesGroup() const;
    // True when IgnoreGroupFileSize or Size is at least the root's GroupFileSize.
    bool AcceptsFileSize(int64_t Size) override;
    // On false: clears the flag, dissolves a one-file group (its file is
    // appended to the folder, the group retired) and recomputes the stored
    // size and count from the children. A folder that keeps running totals
    // clears the flag last, together with the recomputed totals (see
    // TScanChain::EndScanning).
    void SetScanning(bool Value) override;
    // A folder node with the fields of this one, without children.
    TFileSystemNode* Clone() const override;
    // What identifies the folder on disk as the scan opened it (device,
    // inode and birth time); unknown until the scan recorded it, and after
    // Clear. A device beyond the device table's room is kept as unknown with
    // its inode.
    TDirIdentity Identity() const;
    void SetIdentity(const TDirIdentity& AId);

protected:
    void DoClear(bool AKeepName, bool ARetireChildren) override;
    // Dissolves a group holding exactly one file.
    void DissolveSmallFilesGroup(TFileGroupNode* AGroup);

private:
    // The device as its index in the device table (core/DeviceIndex.h).
    std::atomic<uint8_t> FDeviceIndex{0};
    std::atomic<uint64_t> FInode{0};
    // The birth time as TDirIdentity folds it: 8 bytes for what tells a
    // folder made again with the old inode number from the one scanned.
    std::atomic<uint64_t> FBirth{0};
};
// Layout (64-bit): the group node's 63 bytes, FDeviceIndex 1 in the group
// node's tail padding, FInode 8, FBirth 8: 80 bytes.
static_assert(sizeof(TDirNode) == 80);
