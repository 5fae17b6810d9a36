#pragma once

#include "shell/GioApplications.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QWidget;

// Our own context menu of a file, folder or drive: a model (the list of
// entries, which tests read) built for one or more paths, and a QMenu built
// from the model. The chosen command runs here, except the delete commands
// (the caller updates its tree) and Rename (the caller renames).
//
// Threads: GUI thread only.

enum class TContextMenuCommand
{
    Open,
    OpenWith, // AppId names the application
    ShowInFileManager,
    CopyPath,
    MoveToTrash,
    DeletePermanently,
    Properties,
    Rename,
    Separator
};

struct TContextMenuEntry
{
    TContextMenuCommand Command = TContextMenuCommand::Separator;
    QString Caption;
    QString Hint;                              // for the status bar while hovered
    QString IconName;                          // a theme's icon name, or an absolute icon file
    std::string AppId;                         // OpenWith
    std::vector<TContextMenuEntry> SubEntries; // the Open With sub-menu
};

struct TContextMenuModel
{
    std::vector<std::string> Paths; // the items the menu acts on
    std::vector<TContextMenuEntry> Entries;
};

// Where the model's facts come from; empty members take the real ones.
struct TContextMenuSources
{
    // The applications for a file (GIO).
    std::function<std::vector<TGioApplication>(const std::string& APath)> Applications;
    // Whether the file manager offers a properties dialog on the session bus.
    std::function<bool()> FileManagerHasProperties;
};

// The items a path stands for: the path itself when it exists (a name that
// exists literally is never a pattern), else, when its last part holds * or ?,
// the entries of its folder that match (never "." and ".."), sorted by name.
std::vector<std::string> ExpandContextMenuPath(const std::string& APath);

// The model for APaths: Open and Open With only for a single file; Rename
// only when AAllowRename and a single item.
TContextMenuModel BuildContextMenuModel(const std::vector<std::string>& APaths, bool AAllowRename,
                                        const TContextMenuSources& ASources = {});

// What the caller does for the commands the menu does not run itself.
struct TContextMenuHandlers
{
    // Hint of the hovered entry; empty when none or the menu closed.
    std::function<void(const QString& AHint)> OnHint;
    // Move to the trash (APermanent false) or delete for good.
    std::function<void(const std::vector<std::string>& APaths, bool APermanent)> OnDelete;
    // A translated message for an error box (Open, Open With); empty: a message box.
    std::function<void(const QString& AMessage)> OnError;
};

// The QMenu of a model, each action carrying its entry's index path in data().
QMenu* CreateContextMenu(const TContextMenuModel& AModel, QWidget* AParent,
                         const TContextMenuHandlers& AHandlers);

// The entry an action of CreateContextMenu stands for; nullptr for none.
const TContextMenuEntry* ContextMenuEntryOfAction(const TContextMenuModel& AModel, const QAction* AAction);

// Runs the command of AEntry for AModel's paths (the menu's choice); false
// when it failed. ARenameChosen is set for Rename, which runs nothing.
bool RunContextMenuCommand(const TContextMenuModel& AModel, const TContextMenuEntry& AEntry,
                           const TContextMenuHandlers& AHandlers, bool& ARenameChosen);

// Shows the menu for APath (wildcards allowed in its last part) at
// AScreenPoint and runs the chosen command. False when the path stands for no
// item or the command failed; true when dismissed, renamed or run.
bool DisplayContextMenu(const std::string& APath, QWidget* AOwner, const QPoint& AScreenPoint,
                        bool AAllowRename, bool& ARenameChosen, const TContextMenuHandlers& AHandlers = {});
