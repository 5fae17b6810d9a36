#pragma once

// What the main window does with its path bar: it writes the shown folder
// into the bar, turns a click on a part into that folder, lets the user type
// a folder, and fills the scrolling popups of the parts' arrows (the home
// view's items after "Home", the sub-folders after a folder, the hidden
// leading parts behind the back arrow). The window stays in charge of what
// "show a folder" and "show the home view" mean; it answers through
// TPathBarHost.
//
// The sub-folders of a folder part are listed off the GUI thread (a folder on
// a dead network mount must not freeze the window): the bar holds the arrow
// pressed meanwhile, and the popup opens when the listing arrives through the
// window's GUI thread queue, if the bar still waits for it (the user did
// nothing else meanwhile) and it is the latest one asked for.
//
// Threads: GUI thread only; the listings run on the workers of a TPathProbe
// owned by the controller, which must go before the queue. A listing still
// blocked when the controller goes is left behind and reports nothing.
// Ownership: the controller is a child of the
// window and goes with it; the popup menus are children of the controller,
// so a popup still open when the window goes is freed with it (its list
// window hides and never reaches the menu again). The bar is the window's;
// the controller lets go of it when either goes first.

#include "controls/ScrollPopup.h"
#include "controls/gwPathViewer.h"
#include "shell/PathProbe.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QWidget;
class TGuiThreadQueue;

// The window's side of the path bar.
class TPathBarHost
{
public:
    virtual ~TPathBarHost() = default;
    // Shows a folder (the scan control's ShowPath).
    virtual void ShowPath(const std::string& APath, bool ARescan) = 0;
    // Brings the home view to the front (ActHomepageExecute).
    virtual void ShowHomeView() = 0;
    // The folder of the last scan started: the editor opens with it.
    virtual std::string LastScanDir() const = 0;
    // The paths of the home view's items in its list order (drives, network
    // locations, recent folders newest first). Must not touch the disk.
    virtual std::vector<std::string> HomeItemPaths() const = 0;
    // The icon of a folder in the home popup: the shell folder list's icon
    // of APath, else the closed-folder icon. Must not touch the disk.
    virtual QIcon HomeMenuIcon(const std::string& APath) const = 0;
    // The image before the first part (the picture of ActHomepage).
    virtual QIcon HomeImage() const = 0;
    // The folder a relative path typed into the bar starts from.
    virtual std::string CurrentDir() const;
};

// A host made of functions, for a window that wires the bar in a few lines.
// An unset function does nothing and answers empty.
class TPathBarHostFunctions final : public TPathBarHost
{
public:
    std::function<void(const std::string& APath, bool ARescan)> OnShowPath;
    std::function<void()> OnShowHomeView;
    std::function<std::string()> OnLastScanDir;
    std::function<std::vector<std::string>()> OnHomeItemPaths;
    std::function<QIcon(const std::string& APath)> OnHomeMenuIcon;
    std::function<QIcon()> OnHomeImage;

    void ShowPath(const std::string& APath, bool ARescan) override;
    void ShowHomeView() override;
    std::string LastScanDir() const override;
    std::vector<std::string> HomeItemPaths() const override;
    QIcon HomeMenuIcon(const std::string& APath) const override;
    QIcon HomeImage() const override;
};

class TPathBarController : public QObject
{
    Q_OBJECT
public:
    // Sets the bar up (no extra or drop button, custom popups, an arrow
    // after the last part, the home image) and shows "Home" alone. AWindow
    // owns the controller and holds the popups on its screen. Listings come
    // back through AQueue; an empty AFolderLister lists with ListSubFolders.
    TPathBarController(TgwPathViewer* ABar, TPathBarHost& AHost, TGuiThreadQueue& AQueue, QWidget* AWindow,
                       TPathProbe::TFolderLister AFolderLister = {});
    ~TPathBarController() override;

    // The path-bar step of showing a folder: the home label, "/" and the
    // folder's names. An empty folder leaves "Home" alone.
    void SetShownPath(const std::string& AFolder);
    const std::string& ShownPath() const { return FShownPath; }
    // Writes the shown folder again under the current language's home label.
    void Retranslate();

    // The bar's events.
    void gwPathViewer1PathClick(int PathIdx);
    void gwPathViewer1PathEdit(QLineEdit* AEdit, std::string& APath);
    void gwPathViewer1EditedPath(std::string& APath);
    void gwPathViewer1CustomPopup(const std::string& APath, int Offset, int Index, int X, int Y);
    // A popup line was chosen: shows its folder (the home view for "").
    void PathViewerPopupClick(QAction* Sender);
    // A popup's list window went: the menu is freed back in the event loop.
    void PathPopupClose(TScrollPopupMenu* Sender);

    // The popup being filled or shown last, while it exists (tests, screenshots).
    TScrollPopupMenu* PopupMenu() const { return FPopupMenu; }
    TgwPathViewer* Bar() const { return FBar; }
    // The listings asked and not yet answered (tests).
    int ListingsPending() const { return FProbe->PendingCount(); }

private:
    TScrollPopupMenu* NewPopupMenu();
    void AddHomeMenuItem(const std::string& Path);
    // A listing arrived: the popup of the folder waited for, if still wanted.
    void SubFoldersListed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders);

    QPointer<TgwPathViewer> FBar;
    TPathBarHost& FHost;
    QPointer<QWidget> FWindow;
    QPointer<TScrollPopupMenu> FPopupMenu;
    std::string FShownPath;
    std::unique_ptr<TPathProbe> FProbe;
    // The folder whose popup the bar waits for, the bar's wait and where the
    // popup goes.
    std::string FWaitFolder;
    unsigned FWait = 0;
    QPoint FWaitPos;
};
