#include "core/DirNode.h"

#include "core/FileGroupNode.h"
#include "core/GnuGettext.h"
#include "core/RetireList.h"
#include "core/RootNode.h"

#include <mutex>
#include <set>
#include <string>

TDirNode::TDirNode()
{
    FGroupNodeAttributes.store(gnEmpty, std::memory_order_relaxed);
}

TDirNode::~TDirNode()
{
    FSmallFilesGroup.store(nullptr, std::memory_order_relaxed);
}

std::string TDirNode::SmallFilesGroupName()
{
    return "<" + _("Grouped Files").toStdString() + ">";
}

TFileGroupNode* TDirNode::CreateSmallFilesGroup(std::string_view AName)
{
    auto* group = new TFileGroupNode();
    // One copy of the name for all groups: a tree holds one group per folder
    // with small files.
    if (AName.empty() || AName.find('\0') != std::string_view::npos || !group->SetSharedName(AName))
        group->SetName(AName);
    return group;
}

void TDirNode::AdoptSmallFilesGroup(TFileGroupNode* AGroup)
{
    FSmallFilesGroup.store(AGroup, std::memory_order_release);
}

void TDirNode::ForgetSmallFilesGroup(const TFileSystemNode* ANode)
{
    TFileGroupNode* group = SmallFilesGroup();
    if (group != nullptr && group == ANode)
        FSmallFilesGroup.compare_exchange_strong(group, nullptr, std::memory_order_acq_rel);
}

TFileGroupNode* TDirNode::GetSmallFilesGroup()
{
    if (TFileGroupNode* group = SmallFilesGroup())
        return group;
    TFileGroupNode* group = CreateSmallFilesGroup(SmallFilesGroupName());
    AddChildNode(group);
    AdoptSmallFilesGroup(group);
    return group;
}

bool TDirNode::AcceptsFileSize(int64_t Size)
{
    return IgnoreGroupFileSize() || Size >= GetRootNode()->GroupFileSize();
}

void TDirNode::SetScanning(bool Value)
{
    TGroupNode::SetScanning(Value);
    if (Value)
        return;
    DissolveSmallFilesGroup();
    // No more children come: spare room a large list grew is given back.
    TrimChildren();
    if (TFileGroupNode* group = SmallFilesGroup())
        group->TrimChildren();
    // The listing has ended: the stored totals are made from the children,
    // so nothing that changed below the folder meanwhile leaves them stale.
    RecalcSizeAndFileCount();
}

void TDirNode::DissolveSmallFilesGroup()
{
    TFileGroupNode* group = SmallFilesGroup();
    if (!group || group->StoredFileCount() != 1)
        return;
    TFileSystemNode* clone = nullptr;
    {
        TNodeLockGuard guard(group->FLock);
        if (group->FChildren.Count() > 0)
            clone = group->FChildren.Items(0)->Clone();
    }
    if (!clone)
        return;
    AddChildNode(clone);
    // The grid may still show the group until its next rebuild.
    RetireChildNode(group);
    FSmallFilesGroup.store(nullptr, std::memory_order_release);
    SetIgnoreGroupFileSize(true);
}

TFileSystemNode* TDirNode::Clone() const
{
    TDirNode* node = CreateNamed<TDirNode>(NameView());
    CopyFieldsTo(node);
    return node;
}

void TDirNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    TGroupNode::DoClear(AKeepName, ARetireChildren);
    FSmallFilesGroup.store(nullptr, std::memory_order_release);
    SetEmpty(true);
}
