#include "core/DirNode.h"

#include "core/DeviceIndex.h"

#include "core/FileGroupNode.h"
#include "core/GnuGettext.h"
#include "core/RetireList.h"
#include "core/RootNode.h"
#include "core/ScanChain.h"

#include <exception>
#include <mutex>
#include <set>
#include <string>

TDirNode::TDirNode()
{
    FGroupNodeAttributes.store(gnEmpty, std::memory_order_relaxed);
}

TDirNode::~TDirNode() = default;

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

TFileGroupNode* TDirNode::SmallFilesGroup() const
{
    TNodeLockGuard guard(FLock);
    const int count = FChildren.Count();
    for (int i = 0; i < count; ++i) {
        TFileSystemNode* child = FChildren.Items(i);
        if (child->FileType() == fstFileGroup)
            return static_cast<TFileGroupNode*>(child);
    }
    return nullptr;
}

TFileGroupNode* TDirNode::GetSmallFilesGroup()
{
    // Under the lock, so that two callers never make two groups.
    TNodeLockGuard guard(FLock);
    if (TFileGroupNode* group = SmallFilesGroup())
        return group;
    TFileGroupNode* group = CreateSmallFilesGroup(SmallFilesGroupName());
    AddChildNode(group);
    return group;
}

bool TDirNode::AcceptsFileSize(int64_t Size)
{
    return IgnoreGroupFileSize() || Size >= GetRootNode()->GroupFileSize();
}

void TDirNode::SetScanning(bool Value)
{
    // A folder that keeps running totals stays scanning until its totals
    // are made from the children (TScanChain::EndScanning).
    const bool running = !Value && KeepsRunningTotals();
    if (!running)
        TGroupNode::SetScanning(Value);
    if (Value)
        return;
    std::exception_ptr error;
    try {
        TFileGroupNode* group = SmallFilesGroup();
        if (group && group->StoredFileCount() == 1) {
            DissolveSmallFilesGroup(group);
            group = nullptr;
        }
        // No more children come: spare room a large list grew is given back.
        TrimChildren();
        if (group)
            group->TrimChildren();
    } catch (...) {
        if (!running)
            throw;
        // The scan ends all the same.
        error = std::current_exception();
    }
    // The listing has ended: the stored totals are made from the children,
    // so nothing that changed below the folder meanwhile leaves them stale.
    // A folder with running totals leaves its scan in the same step: its
    // running totals alone miss a subfolder whose rescan still runs.
    if (running)
        TScanChain::EndScanning(this);
    else
        RecalcSizeAndFileCount();
    if (error)
        std::rethrow_exception(error);
}

void TDirNode::DissolveSmallFilesGroup(TFileGroupNode* group)
{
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
    SetIgnoreGroupFileSize(true);
}

TFileSystemNode* TDirNode::Clone() const
{
    TDirNode* clone = CloneAs<TDirNode>();
    clone->SetIdentity(Identity());
    return clone;
}

TDirIdentity TDirNode::Identity() const
{
    return TDirIdentity{DeviceOfIndex(FDeviceIndex.load(std::memory_order_relaxed)),
                        FInode.load(std::memory_order_relaxed), FBirth.load(std::memory_order_relaxed)};
}

void TDirNode::SetIdentity(const TDirIdentity& AId)
{
    FDeviceIndex.store(AId.IsKnown() ? DeviceIndexOf(AId.Device) : 0, std::memory_order_relaxed);
    FInode.store(AId.Inode, std::memory_order_relaxed);
    FBirth.store(AId.Birth, std::memory_order_relaxed);
}

void TDirNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    TGroupNode::DoClear(AKeepName, ARetireChildren);
    SetEmpty(true);
    SetIdentity(TDirIdentity());
}
