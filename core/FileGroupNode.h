#pragma once

// The group of a folder's small files (the sharing rules:
// core/FileSystemNode.h).

#include "core/GroupNode.h"

// The group of a folder's files smaller than the group size.
class TFileGroupNode : public TGroupNode
{
public:
    TFileType FileType() const override { return fstFileGroup; }
    // Ignored while FilesScanned is set.
    void IncSize(int64_t Value) override;
    void IncFileCount(int Value) override;
    // True when FilesScanned is clear and the parent folder is scanning.
    bool GetScanning() const override;
    // True when Size is below the root's GroupFileSize.
    bool AcceptsFileSize(int64_t Size) override;
    TFileSystemNode* Clone() const override;
};
// A small-files group adds nothing to a group node's 64 bytes; its name is
// shared by every group.
static_assert(sizeof(TFileGroupNode) == 64);
