/*
 * Cloning a file node uses the base's clone, which makes a TFileNode.
 */
#include "core/FileNode.h"

TFileSystemNode* TFileNode::Clone() const
{
    return TFileSystemNode::Clone();
}
