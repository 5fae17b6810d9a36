#pragma once

#include "core/SysUtils.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QDBusMessage;

// Raised by BrowseForFolder when the chosen item is no folder path.
class BrowseForFolderException : public Exception
{
public:
    using Exception::Exception;
};

// Shows the folder picker: APrompt above a tree of the local folders, centred
// on the screen's work area, starting at AInitialFolder (or the home folder
// when that has gone, is no folder or does not answer). Nothing it does on
// the GUI thread touches a file system (TFolderTree). True with the chosen
// folder's path in AFolder (the file system's bytes, whatever the name);
// false with AFolder empty when the user cancelled.
bool BrowseForFolder(const QString& APrompt, const std::string& AInitialFolder, std::string& AFolder);

// Shows a path in the desktop's file manager: a folder (AIsFolder, which the
// caller knows: nothing here touches the file system) is opened, anything
// else is shown selected in its folder. Without a file manager on the session
// bus the folder opens with xdg-open, else with the desktop's default
// application for folders; when nothing can open it, an error box says so.
// That application is started on a worker (GIO may wait on the session bus
// or the folder's file system), so the error box comes later.
//
// Threads: these and the Set...Proc functions are for the GUI thread; the
// folder-application proc runs on a worker, the error proc on the GUI thread.
void ExploreFolder(const std::string& APath, bool AIsFolder);

// Shows APath selected in its folder in the desktop's file manager (a folder
// too); without a file manager on the session bus, opens the folder that
// holds it as ExploreFolder does.
void ShowItemInFileManager(const std::string& APath);

// The last way of ExploreFolder: starts the desktop's default application
// for folders with AFolder. GIO's launch may wait on the session bus and read
// the folder, so it runs on a worker of the folder's mount; when it fails, an
// error box says so on the GUI thread. GUI thread.
void OpenWithDefaultFolderApplication(const std::string& AFolder);

// The desktop file manager's D-Bus name (org.freedesktop.FileManager1) and a
// call of its AMethod ("ShowFolders", "ShowItems", "ShowItemProperties") for
// the "file://" addresses of APaths, with no startup id.
extern const char* const FileManagerService;
QDBusMessage FileManagerCall(const QString& AMethod, const std::vector<std::string>& APaths);

// The "file://" address of a local path, percent-encoded from its bytes so that
// names that are not valid UTF-8 reach the file manager unchanged.
QString LocalPathToFileUri(const std::string& APath);

// Starts a program detached with an argument list (never through a shell).
// Tests replace it to see what would have been started; returns the previous
// one. An empty function restores the real start.
using TStartDetachedProc = std::function<bool(const QString& AProgram, const QStringList& AArguments)>;
TStartDetachedProc SetExploreStartDetachedProc(TStartDetachedProc AProc);
// The same for the default application for folders (GIO; a launch takes the
// proc set when it is asked for and calls it on a worker) and for the error
// box shown on the GUI thread when no way opens the folder.
using TOpenFolderAppProc = std::function<bool(const std::string& AFolder)>;
TOpenFolderAppProc SetExploreFolderAppProc(TOpenFolderAppProc AProc);
using TExploreErrorProc = std::function<void(const QString& AMessage)>;
TExploreErrorProc SetExploreErrorProc(TExploreErrorProc AProc);
// Launches of the folder application whose answer (the error box, if any)
// has not run yet.
int PendingFolderAppLaunches();
