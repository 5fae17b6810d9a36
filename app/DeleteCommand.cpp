#include "app/DeleteCommand.h"

#include "core/QxFileUtils.h"
#include "core/TreeTypes.h"
#include "shell/ShellFileOperation.h"

#include <QGuiApplication>

#include <algorithm>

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

TDeleteCommand::TDeleteCommand(TBusyPredicate AIsBusy, TShiftState AShiftDown, TDeleteFiles ADeleteFiles,
                               TShowError AShowError)
    : FIsBusy(std::move(AIsBusy)), FShiftDown(std::move(AShiftDown)), FDeleteFiles(std::move(ADeleteFiles)),
      FShowError(std::move(AShowError)), FPathExists(PathExistsOnDisk)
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

TDeleteCommand::TResult TDeleteCommand::Execute(TGroupNode* ARoot,
                                                const std::vector<TFileSystemNode*>& ASelected)
{
    TResult result;
    if (!ARoot || !Enabled(ASelected))
        return result;
    const std::vector<std::string> paths = PathsToDelete(ASelected);
    if (paths.empty())
        return result;
    result.Ran = true;
    const bool allowUndo = !(FShiftDown && FShiftDown());
    result.Code = FDeleteFiles(paths, allowUndo, result.Aborted);

    // Whatever was reported, the tree follows the disk: what is gone leaves.
    std::vector<TFileSystemNode*> gone;
    for (const std::string& path : paths) {
        if (FPathExists(path))
            continue;
        if (TFileSystemNode* node = ARoot->FindChildNodePath(path))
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

    if (result.Code != 0 && FShowError)
        FShowError(QString::fromLocal8Bit(ShellFileOperationErrorText(result.Code)));
    return result;
}
