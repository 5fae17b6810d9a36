#pragma once

#include "shell/DeleteJob.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDirNode;
class TFileSystemNode;
class TGroupNode;

// The delete command of the main window: the selected nodes of the scan tree
// go to the delete layer (to the trash, or for good while Shift is held at
// the moment the command runs), each with what the scan saw of it, then every
// entry the layer reports gone leaves the tree, with the totals up to the
// root recalculated; the folders that may show what is no longer on disk are
// handed back to be rescanned (TResult::Rescan). Nothing here looks at the
// disk: the layer's worker tells what became of each entry (a layer that
// tells nothing: a delete reported as complete removed every entry, any
// other removed none). The delete layer names every failure itself.
//
// Threads: GUI thread only. The tree may be scanned meanwhile only where the
// busy predicate says no scan will reach the selected nodes.
class TDeleteCommand
{
public:
    // True when a running scan will still reach ANode, or a scan's
    // termination event is pending: the node may not be deleted now.
    using TBusyPredicate = std::function<bool(const TFileSystemNode* ANode)>;
    // Whether Shift is held now.
    using TShiftState = std::function<bool()>;
    // The delete layer (ShellDeleteFiles): a result code, the aborted flag
    // and what became of each item (AOutcomes, one per item, or left empty).
    using TDeleteFiles = std::function<int(const std::vector<TDeleteItem>& AItems, bool AAllowUndo,
                                           bool& AAborted, std::vector<TDeleteOutcome>& AOutcomes)>;

    // Called once just before nodes leave the tree (and are freed): nothing
    // may show them from then on.
    using TBeforeRemoval = std::function<void()>;

    TDeleteCommand(TBusyPredicate AIsBusy, TShiftState AShiftDown, TDeleteFiles ADeleteFiles);

    void SetBeforeRemoval(TBeforeRemoval ABeforeRemoval) { FBeforeRemoval = std::move(ABeforeRemoval); }

    // The update handler: some node selected and none busy.
    bool Enabled(const std::vector<TFileSystemNode*>& ASelected) const;

    // The paths handed to the delete layer: in selection order, a group of
    // small files stands for its files (its name is no path), nested paths
    // and repeats removed.
    static std::vector<std::string> PathsToDelete(const std::vector<TFileSystemNode*>& ASelected);
    // The same as items that carry what the scan saw of each node and the
    // path of the scanned root ARoot.
    static std::vector<TDeleteItem> ItemsToDelete(const TGroupNode* ARoot,
                                                  const std::vector<TFileSystemNode*>& ASelected);
    // Whether a delete of ASelected is refused before any question (a mount
    // stub, "/", the home folder, a mount point or a folder holding one):
    // decided from the tree's attributes, the path texts and the mount table
    // alone, so the GUI thread may ask (menus leave their delete entries out).
    static bool AnyRefused(const std::vector<TFileSystemNode*>& ASelected);
    // What the scan saw of ANode below the scanned root ARoot.
    static TDeleteItem ItemOfNode(const TGroupNode* ARoot, const TFileSystemNode* ANode);
    // What the scan recorded of the folders from the scanned root down to
    // AFolder: the root's path and every folder's identity. Below the
    // fixed-drives root, the scanned root is the drive.
    struct TScannedFolders
    {
        std::string RootPath;
        std::shared_ptr<const std::vector<TDirIdentity>> Folders; // null: none recorded
    };
    static TScannedFolders ScannedFoldersOf(const TGroupNode* ARoot, const TFileSystemNode* AFolder);
    // The same with the scanned folders and the node's path known.
    static TDeleteItem ItemOfNode(const TScannedFolders& AFolders, const TFileSystemNode* ANode, std::string APath);

    struct TResult
    {
        bool Ran = false; // false: nothing selected, or a node busy
        int Code = 0;
        bool Aborted = false;
        int RemovedNodes = 0;
        // The scanned root's own path is gone: its children left the tree and
        // the root carries ENOENT as its error (no sizes are shown for it).
        bool RootGone = false;
        // The folders whose rows may no longer be what is on disk, to be
        // rescanned, in selection order, none inside another: a selected
        // folder that stayed with a part of it gone, whose delete failed or
        // that another folder replaced; the folder holding an item that
        // changed into no folder (a link or a file: the row follows what it
        // is now), or at which the delete worker was given up on.
        std::vector<TDirNode*> Rescan;
        // Whether the tree changed (nodes left it, the root is gone, or
        // folders are to be rescanned); when no node left, BeforeRemoval was
        // not called.
        bool TreeChanged() const { return RemovedNodes > 0 || RootGone || !Rescan.empty(); }
        // The row to select afterwards: the nearest ancestor of the first
        // selected node that is still in the tree and not inside a folder to
        // be rescanned; nullptr when none.
        TFileSystemNode* SelectionTarget = nullptr;
    };
    // ARoot is the tree's root; ASelected the selected nodes in row order.
    TResult Execute(TGroupNode* ARoot, const std::vector<TFileSystemNode*>& ASelected);

private:
    TBusyPredicate FIsBusy;
    TShiftState FShiftDown;
    TDeleteFiles FDeleteFiles;
    TBeforeRemoval FBeforeRemoval;
};

// Shift as it was with the input event that runs the command (the key, the
// click on the tool-bar button or the menu entry), not as the keyboard is
// now: a Shift let go or pressed after that input does not count.
bool IsShiftDownNow();
