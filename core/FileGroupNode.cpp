/*
 * A small-files group uses the group node's totals only until FilesScanned is set, counts as
 * scanning only while its parent does, and takes files below the root's group size.
 */
#include "core/FileGroupNode.h"

#include "core/RootNode.h"

void TFileGroupNode::IncSize(int64_t Value)
{
    if (!FilesScanned())
        TGroupNode::IncSize(Value);
}

void TFileGroupNode::IncFileCount(int Value)
{
    if (!FilesScanned())
        TGroupNode::IncFileCount(Value);
}

bool TFileGroupNode::GetScanning() const
{
    const TGroupNode* parent = Parent();
    return !FilesScanned() && parent && parent->GetScanning();
}

bool TFileGroupNode::AcceptsFileSize(int64_t Size)
{
    return Size < GetRootNode()->GroupFileSize();
}

TFileSystemNode* TFileGroupNode::Clone() const
{
    return CloneAs<TFileGroupNode>();
}
