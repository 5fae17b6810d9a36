#include "app/DeleteCommand.h"

#include "core/QxFileUtils.h"
#include "core/StringUtils.h"
#include "core/DirNode.h"
#include "core/TreeTypes.h"
#include "shell/DeleteRefusal.h"

#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <string_view>
#include <unordered_set>

namespace {

// Whether ANode or one of its ancestors is in ASet.
bool SelfOrAncestorIn(const std::unordered_set<TFileSystemNode*>& ASet, TFileSystemNode* ANode)
{
    for (TFileSystemNode* node = ANode; node; node = node->Parent())
        if (ASet.contains(node))
            return true;
    return false;
}

// APath split into its folder's path and its name; false for "/" and for a
// path without a "/".
bool SplitFolderAndName(std::string_view APath, std::string_view& AFolder, std::string_view& AName)
{
    const std::string_view path = PathWithoutTrailingDelimiter(APath);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/")
        return false;
    AFolder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    AName = path.substr(slash + 1);
    return true;
}

// The nodes below ARoot at APaths. The paths are grouped by folder: each
// folder is searched for once and its children (a small-files group's files
// at the group's place) are matched by name in one sweep; the first match
// counts, as in FindChildNodePath.
std::unordered_set<TFileSystemNode*> FindNodesAtPaths(TGroupNode* ARoot, const std::vector<std::string_view>& APaths)
{
    std::unordered_set<TFileSystemNode*> found;
    found.reserve(APaths.size());
    const bool computer = ARoot->FileType() == fstComputer;
    const std::string rootPath = computer ? std::string() : ARoot->GetFullPathName();
    std::unordered_map<std::string_view, std::vector<std::string_view>> byFolder;
    for (const std::string_view path : APaths) {
        if (computer) {
            // A drive is a child of the fixed-drives root, found by its path.
            TChildListLock lock(ARoot);
            bool drive = false;
            for (int i = 0; i < lock.List().Count() && !drive; ++i) {
                TFileSystemNode* child = lock.List()[i];
                if (child->NameView() == PathWithoutTrailingDelimiter(path)) {
                    found.insert(child);
                    drive = true;
                }
            }
            if (drive)
                continue;
        }
        std::string_view folder, name;
        if (SplitFolderAndName(path, folder, name) && !name.empty())
            byFolder[folder].push_back(name);
    }
    for (const auto& [folderPath, folderNames] : byFolder) {
        TGroupNode* folder = nullptr;
        if (!computer && folderPath == PathWithoutTrailingDelimiter(rootPath))
            folder = ARoot;
        else if (TFileSystemNode* node = ARoot->FindChildNodePath(std::string(folderPath)))
            folder = node->AsGroupNode();
        if (folder == nullptr || folder->FileType() == fstFileGroup)
            continue;
        std::unordered_set<std::string_view> names(folderNames.begin(), folderNames.end(), folderNames.size());
        const auto match = [&names, &found](TFileSystemNode* ANode) {
            if (names.erase(ANode->NameView()) > 0)
                found.insert(ANode);
        };
        TChildListLock lock(folder);
        for (int i = 0; i < lock.List().Count() && !names.empty(); ++i) {
            TFileSystemNode* child = lock.List()[i];
            if (child->FileType() == fstFileGroup) {
                TChildListLock files(child->AsGroupNode());
                for (int j = 0; j < files.List().Count() && !names.empty(); ++j)
                    match(files.List()[j]);
                continue;
            }
            match(child);
        }
    }
    return found;
}

// Takes the children of AParent for which ARemove holds out of its list in
// one sweep (the others keep their order) and appends them to ARemoved.
template <class TPredicate>
void SweepChildren(TGroupNode* AParent, TPredicate ARemove, std::vector<TFileSystemNode*>& ARemoved)
{
    const size_t first = ARemoved.size();
    {
        TChildListLock lock(AParent);
        const std::vector<TFileSystemNode*> children = lock.List().ExtractAll();
        std::vector<TFileSystemNode*> kept;
        kept.reserve(children.size());
        for (TFileSystemNode* child : children) {
            if (ARemove(child))
                ARemoved.push_back(child);
            else
                kept.push_back(child);
        }
        lock.List().AddRange(kept.data(), kept.size());
    }
    // A folder still being scanned keeps running totals that held them.
    for (size_t i = first; i < ARemoved.size(); ++i)
        AParent->ForgetRemovedChild(ARemoved[i]);
}

// Sizes and file counts of ANodes and of every folder above them,
// recalculated once each, deepest first.
void RecalcUpToRoot(const std::vector<TGroupNode*>& ANodes)
{
    std::unordered_map<TGroupNode*, size_t> depth;
    for (TGroupNode* start : ANodes) {
        std::vector<TGroupNode*> chain;
        TGroupNode* node = start;
        for (; node != nullptr && !depth.contains(node); node = node->Parent())
            chain.push_back(node);
        size_t level = node != nullptr ? depth[node] + 1 : 0;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            depth[*it] = level++;
    }
    std::vector<std::pair<size_t, TGroupNode*>> order;
    order.reserve(depth.size());
    for (const auto& [node, level] : depth)
        order.emplace_back(level, node);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : order)
        entry.second->RecalcSizeAndFileCount();
}

// Removes ANodes (none inside another) from the tree and frees them: each
// child list is swept once; a small-files group that loses its last file
// goes too (an empty group row means nothing); the totals above are
// recalculated once.
void RemoveNodes(const std::unordered_set<TFileSystemNode*>& ANodes)
{
    std::unordered_set<TGroupNode*> groups, folders;
    for (TFileSystemNode* node : ANodes) {
        TGroupNode* parent = node->Parent();
        if (parent == nullptr)
            continue;
        (parent->FileType() == fstFileGroup ? groups : folders).insert(parent);
    }
    std::vector<TFileSystemNode*> removed;
    std::unordered_set<TFileSystemNode*> emptiedGroups;
    const auto inSet = [&ANodes](TFileSystemNode* ANode) { return ANodes.contains(ANode); };
    for (TGroupNode* group : groups) {
        SweepChildren(group, inSet, removed);
        if (!group->HasChildren() && group->Parent() != nullptr) {
            emptiedGroups.insert(group);
            folders.insert(group->Parent());
        }
    }
    for (TGroupNode* folder : folders)
        SweepChildren(
            folder, [&](TFileSystemNode* ANode) { return inSet(ANode) || emptiedGroups.contains(ANode); },
            removed);
    std::vector<TGroupNode*> touched;
    for (TGroupNode* group : groups)
        if (!emptiedGroups.contains(group))
            touched.push_back(group);
    touched.insert(touched.end(), folders.begin(), folders.end());
    RecalcUpToRoot(touched);
    for (TFileSystemNode* node : removed)
        FreeNodeTree(node);
}

// Whether APaths holds ARootPath (empty: no root path).
bool HoldsRootPath(const std::vector<std::string_view>& APaths, const std::string& ARootPath)
{
    return !ARootPath.empty() && std::any_of(APaths.begin(), APaths.end(), [&ARootPath](std::string_view APath) {
               return PathWithoutTrailingDelimiter(APath) == PathWithoutTrailingDelimiter(ARootPath);
           });
}

// The folders to rescan after a delete, in the order of the selected nodes
// (ASelected, a group standing for its files) into AOrdered, none inside
// another; returns them as a set. The items at APartlyPaths are folders read
// again themselves; for those at AHeldPaths (and a Partly item the tree
// knows as no folder) the folder holding them is. The scanned root holds
// nothing the tree shows above it: it is read again itself. The fixed-drives
// root is never rescanned for an item (that would scan every drive).
std::unordered_set<TFileSystemNode*> FoldersToRescan(TGroupNode* ARoot, const std::vector<TFileSystemNode*>& ASelected,
                                                     const std::vector<std::string_view>& APartlyPaths,
                                                     const std::vector<std::string_view>& AHeldPaths,
                                                     std::vector<TDirNode*>& AOrdered)
{
    std::unordered_set<TFileSystemNode*> listed;
    if (APartlyPaths.empty() && AHeldPaths.empty())
        return listed;
    const std::string rootPath = ARoot->FileType() == fstComputer ? std::string() : ARoot->GetFullPathName();
    std::unordered_set<TFileSystemNode*> selves = FindNodesAtPaths(ARoot, APartlyPaths);
    const std::unordered_set<TFileSystemNode*> held = FindNodesAtPaths(ARoot, AHeldPaths);
    if (HoldsRootPath(APartlyPaths, rootPath) || HoldsRootPath(AHeldPaths, rootPath))
        selves.insert(ARoot);
    std::vector<TDirNode*> folders;
    const auto visit = [&](TFileSystemNode* ANode) {
        const bool self = selves.contains(ANode);
        if (!self && !held.contains(ANode))
            return;
        TFileSystemNode* folder = ANode;
        if (!self || dynamic_cast<TDirNode*>(ANode) == nullptr) {
            folder = ANode->Parent();
            if (folder != nullptr && folder->FileType() == fstFileGroup)
                folder = folder->Parent();
        }
        auto* dir = dynamic_cast<TDirNode*>(folder);
        if (dir != nullptr && dir->FileType() != fstComputer && listed.insert(dir).second)
            folders.push_back(dir);
    };
    for (TFileSystemNode* node : ASelected) {
        if (node == nullptr)
            continue;
        if (node->FileType() != fstFileGroup) {
            visit(node);
            continue;
        }
        TChildListLock lock(node->AsGroupNode());
        for (int i = 0; i < lock.List().Count(); ++i)
            visit(lock.List()[i]);
    }
    // A rescan reads everything below its folder again.
    for (TDirNode* folder : folders)
        if (folder->Parent() == nullptr || !SelfOrAncestorIn(listed, folder->Parent()))
            AOrdered.push_back(folder);
    return listed;
}

} // namespace

bool IsShiftDownNow()
{
    // As of the input being handled: on a busy window the live keyboard
    // (queryKeyboardModifiers) may already be past the key or the click.
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

TDeleteCommand::TDeleteCommand(TBusyPredicate AIsBusy, TShiftState AShiftDown, TDeleteFiles ADeleteFiles)
    : FIsBusy(std::move(AIsBusy)), FShiftDown(std::move(AShiftDown)), FDeleteFiles(std::move(ADeleteFiles))
{
}

bool TDeleteCommand::Enabled(const std::vector<TFileSystemNode*>& ASelected) const
{
    if (ASelected.empty())
        return false;
    return std::none_of(ASelected.begin(), ASelected.end(),
                        [this](const TFileSystemNode* node) { return !node || (FIsBusy && FIsBusy(node)); });
}

namespace {

// Every path the selection stands for, with its node, in selection order: a
// group of small files stands for its files (its name is no path), whose
// folder's path is made once for the whole group.
template <typename TOnPath>
void ForEachSelectedPath(const std::vector<TFileSystemNode*>& ASelected, TOnPath&& AOnPath)
{
    for (TFileSystemNode* node : ASelected) {
        if (!node)
            continue;
        if (node->FileType() != fstFileGroup) {
            AOnPath(node->GetFullPathName(), node);
            continue;
        }
        TGroupNode* group = node->AsGroupNode();
        const std::string folder = group->Parent() != nullptr ? group->Parent()->GetFullPathName() : std::string();
        TChildListLock lock(group);
        for (int i = 0; i < lock.List().Count(); ++i) {
            const std::string_view name = lock.List()[i]->NameView();
            std::string path;
            path.reserve(folder.size() + 1 + name.size()); // one allocation a path
            path = folder;
            AppendPathComponent(path, name);
            AOnPath(std::move(path), lock.List()[i]);
        }
    }
}

} // namespace

std::vector<std::string> TDeleteCommand::PathsToDelete(const std::vector<TFileSystemNode*>& ASelected)
{
    std::vector<std::string> paths;
    ForEachSelectedPath(ASelected, [&paths](std::string&& APath, const TFileSystemNode*) {
        paths.push_back(std::move(APath));
    });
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
    return ItemOfNode(ScannedFoldersOf(ARoot, ANode->Parent()), ANode, ANode->GetFullPathName());
}

TDeleteCommand::TScannedFolders TDeleteCommand::ScannedFoldersOf(const TGroupNode* ARoot,
                                                                 const TFileSystemNode* AFolder)
{
    TScannedFolders result;
    if (!ARoot)
        return result;
    std::vector<TDirIdentity> folders;
    bool known = false;
    const TFileSystemNode* top = nullptr;
    for (const TFileSystemNode* node = AFolder; node && node->FileType() != fstComputer; node = node->Parent()) {
        top = node;
        if (node->FileType() == fstFileGroup)
            continue; // a small-files group is no folder on disk
        const auto* dir = dynamic_cast<const TDirNode*>(node);
        folders.push_back(dir ? dir->Identity() : TDirIdentity());
        known = known || folders.back().IsKnown();
    }
    if (!top)
        return result;
    result.RootPath = top->GetFullPathName();
    if (known) {
        std::reverse(folders.begin(), folders.end());
        result.Folders = std::make_shared<const std::vector<TDirIdentity>>(std::move(folders));
    }
    return result;
}

TDeleteItem TDeleteCommand::ItemOfNode(const TScannedFolders& AFolders, const TFileSystemNode* ANode,
                                       std::string APath)
{
    TDeleteItem item(std::move(APath));
    item.Root = AFolders.RootPath;
    item.Folders = AFolders.Folders;
    if (ANode->FileType() != fstFile)
        if (const auto* dir = dynamic_cast<const TDirNode*>(ANode))
            item.Identity = dir->Identity();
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
    std::vector<std::string> paths;
    std::vector<const TFileSystemNode*> pathNodes;
    ForEachSelectedPath(ASelected, [&](std::string&& APath, const TFileSystemNode* ANode) {
        paths.push_back(std::move(APath));
        pathNodes.push_back(ANode);
    });
    // The folders above a node, found once per parent (a group's files share
    // them, and come one after another).
    std::unordered_map<const TGroupNode*, TScannedFolders> scanned;
    const TGroupNode* lastParent = nullptr;
    const TScannedFolders* lastFolders = nullptr;
    const auto itemOf = [&](const TFileSystemNode* ANode, std::string&& APath) {
        const TGroupNode* parent = ANode->Parent();
        if (!lastFolders || parent != lastParent) {
            auto found = scanned.find(parent);
            if (found == scanned.end())
                found = scanned.emplace(parent, ScannedFoldersOf(ARoot, parent)).first;
            lastParent = parent;
            lastFolders = &found->second;
        }
        return ItemOfNode(*lastFolders, ANode, std::move(APath));
    };
    std::vector<TDeleteItem> items;
    items.reserve(paths.size());
    // One selected row (a node, or a group whose files are siblings with
    // names of their own) has neither nested paths nor repeats.
    if (ASelected.size() == 1) {
        for (size_t i = 0; i < paths.size(); ++i)
            items.push_back(itemOf(pathNodes[i], std::move(paths[i])));
        return items;
    }
    // The node of each path, found again after nested paths and repeats left.
    std::unordered_map<std::string_view, const TFileSystemNode*> nodes;
    nodes.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        nodes.emplace(paths[i], pathNodes[i]);
    std::vector<std::string> kept = paths;
    RemoveNestedPaths(kept);
    for (std::string& path : kept) {
        const auto found = nodes.find(path);
        items.push_back(found != nodes.end() ? itemOf(found->second, std::move(path)) : TDeleteItem(path));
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
    std::vector<TDeleteOutcome> outcomes;
    result.Code = FDeleteFiles(items, allowUndo, result.Aborted, outcomes);

    // The tree follows what the worker saw: what is gone leaves, a folder
    // that stayed in part or changed is rescanned, and so is the folder
    // holding an item that changed into no folder or whose fate is unknown
    // (never the item itself: it may be a link now). Without its word, a
    // delete reported as complete removed every item, any other none.
    const bool complete = result.Code == 0 && !result.Aborted;
    const bool told = outcomes.size() == items.size();
    std::vector<std::string_view> gonePaths;   // into items
    std::vector<std::string_view> partlyPaths; // into items
    std::vector<std::string_view> heldPaths;   // into items: their folders are rescanned
    gonePaths.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        TDeleteOutcome outcome = complete ? TDeleteOutcome::Gone : TDeleteOutcome::Stayed;
        if (told)
            outcome = outcomes[i];
        if (outcome == TDeleteOutcome::Gone)
            gonePaths.push_back(items[i].Path);
        else if (outcome == TDeleteOutcome::Partly)
            partlyPaths.push_back(items[i].Path);
        else if (outcome == TDeleteOutcome::Changed || outcome == TDeleteOutcome::Unknown)
            heldPaths.push_back(items[i].Path);
    }
    const std::string rootPath = ARoot->FileType() == fstComputer ? std::string() : ARoot->GetFullPathName();
    result.RootGone = std::any_of(gonePaths.begin(), gonePaths.end(), [&rootPath](std::string_view APath) {
        return IsPathInside(std::string_view(rootPath), APath);
    });
    if (result.RootGone) {
        // Everything below the root went with it.
        if (FBeforeRemoval)
            FBeforeRemoval();
        std::vector<TFileSystemNode*> children;
        {
            TChildListLock lock(ARoot);
            children = lock.List().ExtractAll();
        }
        for (TFileSystemNode* child : children)
            FreeNodeTree(child);
        ARoot->SetErrorCode(ENOENT);
        ARoot->RecalcSizeAndFileCount();
        result.RemovedNodes = static_cast<int>(children.size());
        result.SelectionTarget = ARoot;
    } else {
        const std::unordered_set<TFileSystemNode*> gone = FindNodesAtPaths(ARoot, gonePaths);
        const std::unordered_set<TFileSystemNode*> rescan =
            FoldersToRescan(ARoot, ASelected, partlyPaths, heldPaths, result.Rescan);
        const auto removed = [&gone, &rescan](TFileSystemNode* node) {
            // What lies inside a folder to be rescanned goes with the rescan.
            if (SelfOrAncestorIn(gone, node) ||
                (node->Parent() != nullptr && SelfOrAncestorIn(rescan, node->Parent())))
                return true;
            // A group of small files whose files all go leaves with them.
            if (node->FileType() != fstFileGroup)
                return false;
            TChildListLock lock(node->AsGroupNode());
            for (int i = 0; i < lock.List().Count(); ++i)
                if (!gone.contains(lock.List()[i]))
                    return false;
            return true;
        };
        for (TFileSystemNode* node = ASelected.front()->Parent(); node; node = node->Parent()) {
            if (!removed(node)) {
                result.SelectionTarget = node;
                break;
            }
        }
        if (!gone.empty()) {
            if (FBeforeRemoval)
                FBeforeRemoval();
            // Nested paths were removed, so no node of the set lies inside another.
            RemoveNodes(gone);
        }
        result.RemovedNodes = static_cast<int>(gone.size());
    }
    return result;
}
