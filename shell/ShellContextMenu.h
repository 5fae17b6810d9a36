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
// entries, which tests read) built for one or more paths from what is known
// about them, and a QMenu built from the model. The chosen command runs here,
// except the delete commands (the caller updates its tree) and Rename (the
// caller renames).
//
// Paths are never patterns: a name holding * or ? is that one item. Building
// the model touches no file system: the facts (whether the item is a file, a
// folder or missing, the applications for a file) come from the caller's tree
// or from ReadContextMenuFacts on a worker, and the menu is rebuilt when they
// arrive (FillContextMenu); meanwhile it says it is checking. A missing item
// gets no file commands, only an entry saying that it is missing.
//
// Threads: GUI thread only, except ReadContextMenuFacts (a worker's call).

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
    Checking, // disabled: the facts are being read
    Missing,  // disabled: the item is gone
    Separator
};

// What the menu knows of its (first) item.
enum class TContextMenuItemKind
{
    Unknown,
    File,
    Folder,
    Missing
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
    TContextMenuItemKind Kind = TContextMenuItemKind::Unknown;
    std::vector<TContextMenuEntry> Entries;
};

// What is known about the items.
struct TContextMenuFacts
{
    TContextMenuItemKind Kind = TContextMenuItemKind::Unknown; // of the first item
    bool ApplicationsKnown = false;                            // for a single file
    std::vector<TGioApplication> Applications;
    bool FileManagerHasProperties = false;
};

// Where the facts come from; empty members take the real ones.
struct TContextMenuSources
{
    // The applications for a file (any thread).
    std::function<std::vector<TGioApplication>(const std::string& APath)> Applications;
    // Whether the file manager offers a properties dialog on the session bus.
    std::function<bool()> FileManagerHasProperties;
};

// The model for APaths from AFacts: Open and Open With only for a single
// item (Open With for a file), Rename only when AAllowRename and a single
// item; while the kind is unknown, a checking entry and Copy Path; a missing
// item, its missing entry and Copy Path.
TContextMenuModel BuildContextMenuModel(const std::vector<std::string>& APaths, bool AAllowRename,
                                        const TContextMenuFacts& AFacts);
// The same with the facts read at once (ReadContextMenuFacts and the cached
// properties answer): for callers off the GUI thread's hot path and tests.
TContextMenuModel BuildContextMenuModel(const std::vector<std::string>& APaths, bool AAllowRename,
                                        const TContextMenuSources& ASources = {});

// The kind of APaths' first item (stat, links followed; lstat tells a
// dangling link from a missing item) and, for a single file, its content
// type, or its applications when ASources gives them. A worker's call: a hung
// mount blocks it. The GUI thread completes the facts with
// CompleteContextMenuFacts.
struct TContextMenuReadFacts
{
    TContextMenuItemKind Kind = TContextMenuItemKind::Unknown;
    std::string ContentType;
    bool ApplicationsKnown = false;
    std::vector<TGioApplication> Applications;
};
TContextMenuReadFacts ReadContextMenuFacts(const std::vector<std::string>& APaths,
                                           TContextMenuItemKind AKnownKind, const TContextMenuSources& ASources);
// GUI thread: the facts from what a worker read (the applications of the
// content type) and the cached properties answer.
TContextMenuFacts CompleteContextMenuFacts(const std::vector<std::string>& APaths,
                                           const TContextMenuReadFacts& ARead, const TContextMenuSources& ASources);

// Whether the file manager offers properties, asked on the session bus
// without waiting (the answer is cached for the run): the cached answer, false
// until it is known. AOnKnown runs on the GUI thread once, when the answer
// comes, if it was not known yet and AOnKnown is given.
bool FileManagerHasPropertiesCached(std::function<void()> AOnKnown = {});

// What the caller does for the commands the menu does not run itself.
struct TContextMenuHandlers
{
    // Hint of the hovered entry; empty when none or the menu closed.
    std::function<void(const QString& AHint)> OnHint;
    // Move to the trash (APermanent false) or delete for good.
    std::function<void(const std::vector<std::string>& APaths, bool APermanent)> OnDelete;
    // A translated message for an error box (Open, Open With); empty: a message box.
    std::function<void(const QString& AMessage)> OnError;
    // Open and Open With of a file (AAppId empty: the default application),
    // e.g. on a worker; empty: opened on the calling thread (ShellOpenFileWith).
    std::function<void(const std::string& AAppId, const std::string& APath)> OnOpenFile;
};

// The QMenu of a model, each action carrying its entry's index path in data().
QMenu* CreateContextMenu(const TContextMenuModel& AModel, QWidget* AParent,
                         const TContextMenuHandlers& AHandlers);
// Replaces the entries of a menu of CreateContextMenu (also while it shows).
void FillContextMenu(QMenu* AMenu, const TContextMenuModel& AModel);

// The entry an action of CreateContextMenu stands for; nullptr for none.
const TContextMenuEntry* ContextMenuEntryOfAction(const TContextMenuModel& AModel, const QAction* AAction);

// Runs the command of AEntry for AModel's paths (the menu's choice); false
// when it failed. ARenameChosen is set for Rename, which runs nothing.
bool RunContextMenuCommand(const TContextMenuModel& AModel, const TContextMenuEntry& AEntry,
                           const TContextMenuHandlers& AHandlers, bool& ARenameChosen);

