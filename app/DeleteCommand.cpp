#include "app/DeleteCommand.h"

#include "core/QxFileUtils.h"
#include "core/TreeTypes.h"
#include "shell/DeleteRefusal.h"

#include <QGuiApplication>

#include <algorithm>
#include <unordered_map>

#include <sys/stat.h>

namespace {

bool PathExistsOnDisk(const std::string& APath)
{
    struct stat st;
    return ::lstat(APath.c_str(), &st) == 0;
}

// Whether AAncestor is ANode or one of its ancestors.
bool IsSelfOrAncestor(const TFileSystemNode* AAncestor, const TFileSystemNode* ANode)
{
    for (const TFileSystemNode* node = ANode; node; node = node->Parent())
        if (node == AAncestor)
            return true;
    return false;
}

} // namespace

bool IsShiftDownNow()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

TDeleteCommand::TDeleteCommand(TBusyPredicate AIsBusy, TShiftState AShiftDown, TDeleteFiles ADeleteFiles)
    : FIsBusy(std::move(AIsBusy)), FShiftDown(std::move(AShiftDown)), FDeleteFiles(std::move(ADeleteFiles)),
      FPathExists(PathExistsOnDisk)
{
}

bool TDeleteCommand::Enabled(const std::vector<TFileSystemNode*>& ASelected) const
{
    if (ASelected.empty())
        return false;
    return std::none_of(ASelected.begin(), ASelected.end(),
                        [this](const TFileSystemNode* node) { return !node || (FIsBusy && FIsBusy(node)); });
}

std::vector<std::string> TDeleteCommand::PathsToDelete(const std::vector<TFileSystemNode*>& ASelected)
{
    std::vector<std::string> paths;
    for (TFileSystemNode* node : ASelected) {
        if (!node)
            continue;
        if (node->FileType() == fstFileGroup) {
            TGroupNode* group = node->AsGroupNode();
            TMemNodeList& children = group->LockChildren();
            for (int i = 0; i < children.Count(); ++i)
                paths.push_back(children[i]->GetFullPathName());
            group->UnlockChildren();
            continue;
        }
        paths.push_back(node->GetFullPathName());
    }
    RemoveNestedPaths(paths);
    return paths;
}

bool TDeleteCommand::AnyRefused(const std::vector<TFileSystemNode*>& ASelected)
{
    constexpr uint16_t stub = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    for (const TFileSystemNode* node : ASelected)
        if (node && node->FileType() != fstFile && (node->Attributes() & stub) == stub)
            return true;
    return AnyDeleteRefused(PathsToDelete(ASelected));
}

TDeleteItem TDeleteCommand::ItemOfNode(const TGroupNode* ARoot, const TFileSystemNode* ANode)
{
    TDeleteItem item(ANode->GetFullPathName());
    if (ARoot && ARoot->FileType() != fstComputer)
        item.Root = ARoot->GetFullPathName();
    const uint16_t attributes = ANode->Attributes();
    if (ANode->FileType() != fstFile) {
        item.Kind = TDeleteItemKind::Folder;
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        item.Kind = TDeleteItemKind::Link;
    } else if (attributes & FILE_ATTRIBUTE_SYSTEM) {
        item.Kind = TDeleteItemKind::Other;
    } else {
        item.Kind = TDeleteItemKind::File;
        // Size and time were read together; without a time stamp neither is known.
        if (const TTimestamp stamp = ANode->Timestamp(); !stamp.IsMissing()) {
            item.Size = ANode->Size();
            item.ModifiedSeconds = stamp.Seconds;
        }
    }
    return item;
}

std::vector<TDeleteItem> TDeleteCommand::ItemsToDelete(const TGroupNode* ARoot,
                                                       const std::vector<TFileSystemNode*>& ASelected)
{
    // Every path with its node, as PathsToDelete lists them.
    std::unordered_map<std::string, const TFileSystemNode*> nodes;
    for (TFileSystemNode* node : ASelected) {
        if (!node)
            continue;
        if (node->FileType() == fstFileGroup) {
            TGroupNode* group = node->AsGroupNode();
            TMemNodeList& children = group->LockChildren();
            for (int i = 0; i < children.Count(); ++i)
                nodes.emplace(children[i]->GetFullPathName(), children[i]);
            group->UnlockChildren();
            continue;
        }
        nodes.emplace(node->GetFullPathName(), node);
    }
    std::vector<TDeleteItem> items;
    for (const std::string& path : PathsToDelete(ASelected)) {
        const auto found = nodes.find(path);
        items.push_back(found != nodes.end() ? ItemOfNode(ARoot, found->second) : TDeleteItem(path));
    }
    return items;
}

TDeleteCommand::TResult TDeleteCommand::Execute(TGroupNode* ARoot,
                                                const std::vector<TFileSystemNode*>& ASelected)
{
    TResult result;
    if (!ARoot || !Enabled(ASelected))
        return result;
    const std::vector<TDeleteItem> items = ItemsToDelete(ARoot, ASelected);
    if (items.empty())
        return result;
    result.Ran = true;
    const bool allowUndo = !(FShiftDown && FShiftDown());
    result.Code = FDeleteFiles(items, allowUndo, result.Aborted);

    // Whatever was reported, the tree follows the disk: what is gone leaves.
    std::vector<TFileSystemNode*> gone;
    for (const TDeleteItem& item : items) {
        if (FPathExists(item.Path))
            continue;
        if (TFileSystemNode* node = ARoot->FindChildNodePath(item.Path))
            gone.push_back(node);
    }
    const auto removed = [&gone](TFileSystemNode* node) {
        if (std::any_of(gone.begin(), gone.end(),
                        [node](const TFileSystemNode* g) { return IsSelfOrAncestor(g, node); }))
            return true;
        // A group of small files whose files all go leaves with them.
        if (node->FileType() != fstFileGroup)
            return false;
        TGroupNode* group = node->AsGroupNode();
        TMemNodeList& children = group->LockChildren();
        bool all = true;
        for (int i = 0; i < children.Count() && all; ++i)
            all = std::find(gone.begin(), gone.end(), children[i]) != gone.end();
        group->UnlockChildren();
        return all;
    };
    for (TFileSystemNode* node = ASelected.front()->Parent(); node; node = node->Parent()) {
        if (!removed(node)) {
            result.SelectionTarget = node;
            break;
        }
    }
    // Nested paths were removed, so no node of the list lies inside another.
    for (TFileSystemNode* node : gone)
        node->Delete();
    result.RemovedNodes = static_cast<int>(gone.size());
    return result;
}
