#pragma once

#include "app/DeleteCommand.h"
#include "app/OpenFileCommand.h"
#include "shell/ShellContextMenu.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class TFileOpener;
class TGuiThreadQueue;
class TLaneWorkers;
class TScanControl;
class TTreeGridContent;

// The main window's commands on the items of the scan tree: delete (to the
// trash, or for good while Shift is held with the input that runs it),
// open a file, and the context menu of the grid's rows and of single paths
// (the home view's tiles). The tree follows every delete: nodes whose paths
// are gone leave it, the totals are recalculated, the rows are rebuilt and the
// surviving parent row is selected; the folders that may no longer show what
// is on disk are rescanned (TDeleteCommand::TResult::Rescan).
//
// A node may be deleted only while no scan will touch it (TScanControl's
// WillReach); the delete layer's dialogs are modal, so no input reaches the
// window while it works.
//
// Opening a file reads its type and starts the application on a worker, so
// a hung mount freezes nothing; a failure is reported when it comes.
//
// The context menus open at once with what the GUI thread knows (the tree's
// types for rows, nothing for a tile's path); whether a path exists and which
// applications open a file are read on workers and fill the open menu when
// they come.
//
// GUI thread only.
class TFileCommands : public QObject
{
    Q_OBJECT
public:
    // Replaceable parts (tests); empty members take the real ones.
    struct TLayers
    {
        TDeleteCommand::TDeleteFiles DeleteFiles;
        TDeleteCommand::TShiftState ShiftDown;
        TOpenFileCommand::TOpenFile OpenFile;
        TContextMenuSources MenuSources;
        // Shows a context menu and returns the chosen action (null: none).
        // AModel is the menu's live model: it changes as facts arrive.
        std::function<QAction*(QMenu& AMenu, const TContextMenuModel& AModel, const QPoint& AScreenPos)>
            ExecMenu;
    };

    // AOwner owns the dialogs and menus.
    TFileCommands(TScanControl& AScan, TTreeGridContent& AContent, QWidget* AOwner);
    ~TFileCommands() override;

    void SetLayers(TLayers ALayers) { FLayers = std::move(ALayers); }

    // The update rules of the actions.
    bool DeleteEnabled() const;
    bool OpenEnabled() const;

    // Deletes the selected items; Shift read now decides trash or for good.
    void DeleteSelected();
    // The same with the choice made (the context menu's entries).
    void DeleteSelected(bool APermanent);
    // Opens the first selected item when it is a file; the application
    // starts once the file's type is read on a worker.
    void OpenSelected();
    // Whether a file is being opened (its outcome not yet reported).
    bool Opening(const std::string& APath) const;

    // Opens ANode in the file manager when it is a folder (a mount's stub, or
    // a link that leads to a folder, too), else the folder that holds it. A
    // link's target is read on a worker; the file manager opens when it answers.
    void ExploreNode(const TFileSystemNode* ANode);
    // Links whose target is still being read for ExploreNode (tests).
    int ExploreReadsPending() const { return FExploreReads; }

    // The context menu of the selected rows at AScreenPos: a group of small
    // files stands for its files.
    void ShowGridMenu(const QPoint& AScreenPos);
    // The context menu of one path (a tile of the home view).
    void ShowPathMenu(const std::string& APath, const QPoint& AScreenPos);

signals:
    // The hint of the hovered menu entry; empty when none.
    void HintChanged(const QString& AHint);
    // A delete removed the scanned root itself: its row stays without sizes
    // (error ENOENT); the window shows the home view.
    void ScannedRootGone();

private:
    // The delete layer: the replaced one, else the shell's.
    int DeleteFiles(const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                    std::vector<TDeleteOutcome>& AOutcomes);
    TDeleteCommand MakeDeleteCommand(TDeleteCommand::TShiftState AShiftDown);
    void RunDelete(const std::vector<TFileSystemNode*>& ANodes, TDeleteCommand::TShiftState AShiftDown);
    void ShowMenu(const std::vector<std::string>& APaths, TContextMenuItemKind AKind, const QPoint& AScreenPos,
                  const std::function<void(bool APermanent)>& AOnDelete);

    TScanControl& FScan;
    TTreeGridContent& FContent;
    QPointer<QWidget> FOwner;
    TLayers FLayers;
    // The menus' reads on workers and their answers (the queue outlives them).
    std::unique_ptr<TGuiThreadQueue> FMenuAnswers;
    std::unique_ptr<TLaneWorkers> FMenuReads;
    // Opens files on workers, its outcomes through FMenuAnswers.
    std::unique_ptr<TFileOpener> FOpener;
    int FExploreReads = 0;
};
