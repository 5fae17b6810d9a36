#pragma once

// A file of the scan tree (the sharing rules: core/FileSystemNode.h).

#include "core/FileSystemNode.h"

// A file.
class TFileNode : public TFileSystemNode
{
public:
    TFileNode() = default;
    // A file node named AName.
    explicit TFileNode(std::string_view AName) { SetName(AName); }
    int GetFileCount() const override { return 1; }
    void SetFileCount(int) override {}
};
// A file node is the base's 32 bytes; its name follows in the same block.
static_assert(sizeof(TFileNode) == 32);
