#include "core/GroupNode.h"

#include "core/DirNode.h"
#include "core/RetireList.h"
#include "core/ScanChain.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"

#include <QFile>

#include <exception>
#include <string>
#include <vector>

namespace {
int CompareNamesLocale(const TFileSystemNode* a, const TFileSystemNode* b)
{
    const std::string_view na = a->NameView();
    const std::string_view nb = b->NameView();
    return QString::localeAwareCompare(
        QFile::decodeName(QByteArray(na.data(), static_cast<qsizetype>(na.size()))),
        QFile::decodeName(QByteArray(nb.data(), static_cast<qsizetype>(nb.size()))));
}
} // namespace

void FreeNodeTree(TFileSystemNode* Node)
{
    if (!Node)
        return;
    // Children are taken out before their parent is freed, so no destructor
    // ever frees a subtree of its own: depth costs heap, not stack.
    std::vector<TFileSystemNode*> pending{Node};
    while (!pending.empty()) {
        TFileSystemNode* node = pending.back();
        pending.pop_back();
        if (TGroupNode* group = node->AsGroupNode()) {
            std::vector<TFileSystemNode*> children = group->FChildren.ExtractAll();
            pending.insert(pending.end(), children.begin(), children.end());
        }
        delete node;
    }
}

TGroupNode::TGroupNode() = default;

TGroupNode::~TGroupNode()
{
    std::vector<TFileSystemNode*> children;
    {
        TNodeLockGuard guard(FLock);
        children = FChildren.ExtractAll();
    }
    for (TFileSystemNode* child : children)
        FreeNodeTree(child);
}

TGroupNode::TSums TGroupNode::ChildSums(bool ATryLock) const
{
    // Iterative so that a scanning chain of any depth costs heap, not stack.
    struct TFrame
    {
        const TGroupNode* Node;
        int Index;
        TSums Sums;
    };
    if (ATryLock) {
        if (!HasChildren() || !FLock.TryEnter())
            return {};
    } else {
        // Always under the lock: a change of a child's totals that reaches
        // the running totals under this lock is then seen once (see
        // AdjustRunningTotals).
        FLock.Enter();
    }
    std::vector<TFrame> stack;
    stack.push_back({this, 0, {}});
    try {
        for (;;) {
            TFrame& frame = stack.back();
            const TMemNodeList& list = frame.Node->FChildren;
            if (frame.Index >= list.Count()) {
                const TSums sums = frame.Sums;
                frame.Node->FLock.Leave();
                stack.pop_back();
                if (stack.empty())
                    return sums;
                TSums& outer = stack.back().Sums;
                outer.Size = CheckedAdd(outer.Size, sums.Size);
                outer.Count = CheckedAdd32(outer.Count, sums.Count);
                continue;
            }
            const TFileSystemNode* child = list.Items(frame.Index++);
            const TGroupNode* group = child->AsGroupNode();
            // A small-files group is read, never walked (see GetSize).
            if (group && child->FileType() != fstFileGroup && group->GetScanning()) {
                if (group->KeepsRunningTotals()) {
                    const TScanChain::TTotals live = TScanChain::LiveTotals(group);
                    frame.Sums.Size = CheckedAdd(frame.Sums.Size, live.Size);
                    frame.Sums.Count = CheckedAdd32(frame.Sums.Count, live.Count);
                    continue;
                }
                // A busy or childless scanning child counts 0.
                if (group->HasChildren() && group->FLock.TryEnter())
                    stack.push_back({group, 0, {}});
                continue;
            }
            frame.Sums.Size = CheckedAdd(frame.Sums.Size, child->GetSize());
            frame.Sums.Count = CheckedAdd32(frame.Sums.Count, child->GetFileCount());
        }
    } catch (...) {
        for (TFrame& frame : stack)
            frame.Node->FLock.Leave();
        throw;
    }
}

// A small-files group reports its stored totals also while scanning: the
// scanner adds each batch of files to them as it appends the batch, so they
// are its live sums without a walk over its files (it may hold a million),
// and a lock held by the scanner does not make them drop to 0.
// A folder whose scan has just ended is read with the totals it ended with
// (the fence pairs with the one of TScanChain::EndScanning).
int TGroupNode::GetFileCount() const
{
    if (FileType() != fstFileGroup && GetScanning())
        return KeepsRunningTotals() ? TScanChain::LiveTotals(this).Count : ChildSums(true).Count;
    std::atomic_thread_fence(std::memory_order_acquire);
    return StoredFileCount();
}

int64_t TGroupNode::GetSize() const
{
    if (FileType() != fstFileGroup && GetScanning())
        return KeepsRunningTotals() ? TScanChain::LiveTotals(this).Size : ChildSums(true).Size;
    std::atomic_thread_fence(std::memory_order_acquire);
    return StoredSize();
}

bool TGroupNode::GetScanning() const
{
    return HasFlag(gnScanning);
}

void TGroupNode::SetScanning(bool Value)
{
    SetFlag(gnScanning, Value);
}

void TGroupNode::IncFileCount(int Value)
{
    int32_t current = FFileCount.load(std::memory_order_relaxed);
    while (
        !FFileCount.compare_exchange_weak(current, CheckedAdd32(current, Value), std::memory_order_relaxed)) {
    }
}

void TGroupNode::RecalcSizeAndFileCount()
{
    if (GetScanning())
        return;
    const TSums sums = ChildSums(false);
    const int64_t oldSize = StoredSize();
    const int32_t oldCount = StoredFileCount();
    SetSize(sums.Size);
    SetFileCount(sums.Count);
    // A settled folder's totals are part of a scanning parent's running
    // totals (a folder that still keeps its own is added when it settles).
    if (!KeepsRunningTotals())
        if (TGroupNode* parent = Parent())
            parent->AdjustRunningTotals(sums.Size - oldSize, sums.Count - oldCount);
}

void TGroupNode::AddRunningTotals(int64_t Size, int32_t Count)
{
    int64_t size = StoredSize();
    while (!FSize.compare_exchange_weak(size, CheckedAdd(size, Size), std::memory_order_relaxed)) {
    }
    int32_t count = FFileCount.load(std::memory_order_relaxed);
    while (!FFileCount.compare_exchange_weak(count, CheckedAdd32(count, Count), std::memory_order_relaxed)) {
    }
}

void TGroupNode::AdjustRunningTotals(int64_t Size, int32_t Count)
{
    if ((Size == 0 && Count == 0) || !KeepsRunningTotals())
        return;
    // The end of the node's scan may hold the lock for a sum over all its
    // children (a million files): the change then goes in without it.
    if (!FLock.TryEnter()) {
        TScanChain::AdjustBusyFolder(this, Size, Count);
        return;
    }
    struct TLeave
    {
        TNodeLock& Lock;
        ~TLeave() { Lock.Leave(); }
    } leave{FLock};
    if (KeepsRunningTotals() && GetScanning())
        AddRunningTotals(Size, Count);
}

void TGroupNode::ForgetRemovedChild(const TFileSystemNode* Child)
{
    if (Child == nullptr || !KeepsRunningTotals())
        return;
    const TGroupNode* group = Child->AsGroupNode();
    if (group != nullptr && group->KeepsRunningTotals())
        return;
    if (group != nullptr)
        AdjustRunningTotals(-group->StoredSize(), -group->StoredFileCount());
    else
        AdjustRunningTotals(-Child->GetSize(), -1);
}

int TGroupNode::AddChildNode(TFileSystemNode* Node)
{
    if (!Node)
        return -1;
    Node->SetParent(this);
    TNodeLockGuard guard(FLock);
    return FChildren.Add(Node);
}

void TGroupNode::AddChildNodes(TFileSystemNode* const* Nodes, size_t Count)
{
    if (Count == 0)
        return;
    for (size_t i = 0; i < Count; ++i)
        Nodes[i]->SetParent(this);
    TNodeLockGuard guard(FLock);
    FChildren.AddRange(Nodes, Count);
}

void TGroupNode::TrimChildren()
{
    TNodeLockGuard guard(FLock);
    FChildren.Trim();
}

TDirNode* TGroupNode::AddChildDir()
{
    auto* node = new TDirNode();
    AddChildNode(node);
    return node;
}

TFileSystemNode* TGroupNode::ExtractChildNode(TFileSystemNode* Node)
{
    TNodeLockGuard guard(FLock);
    const int index = FChildren.IndexOf(Node);
    return index >= 0 ? FChildren.Extract(index) : nullptr;
}

void TGroupNode::RemoveChildNode(TFileSystemNode* Node)
{
    FreeNodeTree(ExtractChildNode(Node));
}

void TGroupNode::RetireChildNode(TFileSystemNode* Node)
{
    RetiredNodes().RetireNode(ExtractChildNode(Node));
}

bool TGroupNode::ReplaceChildNode(TFileSystemNode* Node, TFileSystemNode* New)
{
    {
        TNodeLockGuard guard(FLock);
        const int index = FChildren.IndexOf(Node);
        if (index < 0)
            return false;
        if (New) {
            New->SetParent(this);
            FChildren.Replace(index, New);
        } else {
            FChildren.Extract(index);
        }
    }
    Node->SetParent(nullptr);
    return true;
}

TMemNodeList& TGroupNode::LockChildren()
{
    FLock.Enter();
    return FChildren;
}

void TGroupNode::UnlockChildren()
{
    FLock.Leave();
}

bool TGroupNode::TryLockChildren(TMemNodeList*& List)
{
    if (!FLock.TryEnter()) {
        List = nullptr;
        return false;
    }
    List = &FChildren;
    return true;
}

int TGroupNode::InterlockedChildCount()
{
    TNodeLockGuard guard(FLock);
    return FChildren.Count();
}

TFileSystemNode* TGroupNode::FindChildNode(std::string_view Name)
{
    TNodeLockGuard guard(FLock);
    for (int i = 0; i < FChildren.Count(); ++i)
        if (FChildren.Items(i)->NameView() == Name)
            return FChildren.Items(i);
    return nullptr;
}

TFileSystemNode* TGroupNode::FindChildNodePath(const std::string& Path)
{
    if (Path.empty())
        return nullptr;
    const std::string exact = ExcludeTrailingPathDelimiter(Path);
    const std::string target = IncludeTrailingPathDelimiter(exact);
    // Each level's path is a prefix of target; basePos is its length with
    // the "/" after it, so a child's path is compared in place (no copies,
    // however deep the path).
    size_t basePos = 0;
    if (FileType() != fstComputer) {
        const std::string base = IncludeTrailingPathDelimiter(GetFullPathName());
        if (!target.starts_with(base))
            return nullptr;
        basePos = base.size();
    }
    // The child at basePos named name: whether its path plus "/" starts target.
    const auto childPrefix = [&target](size_t pos, std::string_view name) {
        return !name.empty() && target.size() > pos + name.size() &&
               target.compare(pos, name.size(), name) == 0 && target[pos + name.size()] == '/';
    };
    // Locks are held from this node down to the node searched last (parent
    // before child), and released together at the end.
    std::vector<TGroupNode*> locked;
    const auto unlockAll = [&locked] {
        for (auto it = locked.rbegin(); it != locked.rend(); ++it)
            (*it)->FLock.Leave();
        locked.clear();
    };
    try {
        TGroupNode* node = this;
        for (;;) {
            node->FLock.Enter();
            locked.push_back(node);
            const bool isComputer = node->FileType() == fstComputer;
            TFileSystemNode* candidate = nullptr;
            size_t candidatePos = 0;
            for (int i = 0; i < node->FChildren.Count(); ++i) {
                TFileSystemNode* child = node->FChildren.Items(i);
                if (isComputer) {
                    // Drives nest ("/" and "/home"): follow the longest match.
                    const std::string drive = IncludeTrailingPathDelimiter(child->Name());
                    if (target.starts_with(drive) && (!candidate || drive.size() > candidatePos)) {
                        candidate = child;
                        candidatePos = drive.size();
                    }
                    continue;
                }
                if (child->FileType() == fstFileGroup) {
                    // A grouped file has the path of a file directly in the
                    // folder: look through the group at its place.
                    if (childPrefix(basePos, child->NameView())) {
                        candidate = child;
                        candidatePos = basePos + child->NameView().size() + 1;
                        break;
                    }
                    TGroupNode* group = child->AsGroupNode();
                    TNodeLockGuard guard(group->FLock);
                    for (int j = 0; j < group->FChildren.Count() && !candidate; ++j) {
                        TFileSystemNode* file = group->FChildren.Items(j);
                        if (childPrefix(basePos, file->NameView())) {
                            candidate = file;
                            candidatePos = basePos + file->NameView().size() + 1;
                        }
                    }
                    if (candidate)
                        break;
                    continue;
                }
                if (childPrefix(basePos, child->NameView())) {
                    candidate = child;
                    candidatePos = basePos + child->NameView().size() + 1;
                    break;
                }
            }
            TGroupNode* next = candidate ? candidate->AsGroupNode() : nullptr;
            // The whole target consumed: this is the node (exact, case-sensitive).
            if (candidate && candidatePos == target.size()) {
                unlockAll();
                return candidate;
            }
            if (!next || next->FileType() == fstFileGroup) {
                unlockAll();
                return nullptr;
            }
            node = next;
            basePos = candidatePos;
        }
    } catch (...) {
        unlockAll();
        throw;
    }
}

int TGroupNode::GetDirCount()
{
    int count = 0;
    std::vector<TGroupNode*> pending{this};
    while (!pending.empty()) {
        TGroupNode* node = pending.back();
        pending.pop_back();
        TNodeLockGuard guard(node->FLock);
        for (int i = 0; i < node->FChildren.Count(); ++i)
            if (TGroupNode* group = node->FChildren.Items(i)->AsGroupNode()) {
                if (group->FileType() == fstDirectory)
                    count = CheckedAdd32(count, 1);
                pending.push_back(group);
            }
    }
    return count;
}

void TGroupNode::RecalcSizeAndFileCountUpToRoot()
{
    for (TGroupNode* node = this; node; node = node->Parent())
        node->RecalcSizeAndFileCount();
}

void TGroupNode::Sort(TSortDirection Direction)
{
    const bool descending = Direction == sdDescending;
    const auto compare = [descending](const TFileSystemNode* a, const TFileSystemNode* b) {
        const int c = CompareNamesLocale(a, b);
        return descending ? c > 0 : c < 0;
    };
    std::vector<TGroupNode*> pending{this};
    while (!pending.empty()) {
        TGroupNode* node = pending.back();
        pending.pop_back();
        TNodeLockGuard guard(node->FLock);
        node->FChildren.CustomSort(compare);
        for (int i = 0; i < node->FChildren.Count(); ++i)
            if (TGroupNode* group = node->FChildren.Items(i)->AsGroupNode())
                pending.push_back(group);
    }
}

void TGroupNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    // A settled node's totals leave a scanning parent's running totals in
    // one step with its own, under the parent's lock, where the end of the
    // parent's scan sums its children: that sum sees the node with its old
    // totals in the running totals, or with none in either, never a cleared
    // size beside an old count while the children are freed.
    std::exception_ptr error;
    if (!GetScanning() && !KeepsRunningTotals())
        if (TGroupNode* parent = Parent()) {
            TNodeLockGuard guard(parent->FLock);
            const int64_t oldSize = StoredSize();
            const int32_t oldCount = StoredFileCount();
            FSize.store(0, std::memory_order_relaxed);
            FFileCount.store(0, std::memory_order_relaxed);
            try {
                parent->AdjustRunningTotals(-oldSize, -oldCount);
            } catch (...) {
                error = std::current_exception(); // the node is cleared all the same
            }
        }
    TFileSystemNode::DoClear(AKeepName, ARetireChildren);
    std::vector<TFileSystemNode*> children;
    {
        TNodeLockGuard guard(FLock);
        children = FChildren.ExtractAll();
    }
    for (TFileSystemNode* child : children) {
        if (ARetireChildren)
            RetiredNodes().RetireNode(child);
        else
            FreeNodeTree(child);
    }
    FFileCount.store(0, std::memory_order_relaxed);
    FErrorCode.store(0, std::memory_order_relaxed);
    // A scan thread's clear keeps Expanded, which only the main thread sets
    // (a rescan restores it before the thread starts), and never overwrites
    // a concurrent change of it. It keeps Scanning too: the node was marked
    // as scanning before the thread began, and must not look finished to a
    // rescan or delete while its scan goes on.
    if (ARetireChildren)
        FGroupNodeAttributes.fetch_and(gnExpanded | gnScanning, std::memory_order_relaxed);
    else
        FGroupNodeAttributes.store(0, std::memory_order_relaxed);
    if (error)
        std::rethrow_exception(error);
}

bool ScanWillReach(const TFileSystemNode* Node)
{
    if (Node == nullptr)
        return false;
    if (const TGroupNode* group = Node->AsGroupNode())
        return group->GetScanning();
    const TGroupNode* parent = Node->Parent();
    return parent != nullptr && parent->GetScanning();
}
