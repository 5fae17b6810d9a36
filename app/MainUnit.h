#pragma once

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolBar;
class QWidget;
class TCommandLineFolder;
class TExportFileWrite;
class TFileCommands;
class TGuiThreadQueue;
class THomeViewController;
class TMRUDirList;
class TQxGrayImageList;
class TQxImageList;
class TPathBarController;
class TPathBarHostFunctions;
class TScanControl;
class TSettings;
class TShellFileIcons;
class TShellFolderList;
class TTreeGrid;
class TTreeGridContent;
class TWindowStateStore;
class TgwPathViewer;

// The main window: its frame (menus, tool bar, status bar, the client area),
// its actions and their handlers. It wires the objects that own the rest:
// TTreeGridContent (what the grid shows) and TScanControl (what is scanned
// and when). MainUnit.cpp holds construction, shutdown order and settings,
// MainUnitFrame.cpp the frame, actions, language and command line,
// MainUnitCommands.cpp the actions' handlers. GUI thread only.
class TFormMain : public QMainWindow
{
    Q_OBJECT
public:
    // Arguments: the command line as the system gave it (bytes), program first.
    explicit TFormMain(std::vector<std::string> Arguments, QWidget* Parent = nullptr);
    ~TFormMain() override;

    // Logs the command line; a first argument that names an existing folder
    // (links followed, tested off the GUI thread) is shown with its scan, the
    // tree grid in front.
    void ProcessCommandLine();
    // Switches the translation and retranslates every text of the window.
    void ApplyLanguage(const QString& LanguageCode);
    // Makes the window follow the settings (the singleton's, or those the
    // settings dialog applies): refresh rate, size rounding, painter,
    // background shape, the recent list's maximum.
    void ApplySettings();
    void ApplySettings(TSettings& ASettings);

    // --- The window's parts ---
    TScanControl& ScanControl() const { return *FScanControl; }
    TTreeGridContent& TreeContent() const { return *FTreeContent; }
    // Drive roots and special folders with their icons.
    TShellFolderList& ShellFolders() const { return *FShellFolders; }
    TFileCommands& FileCommands() const { return *FFileCommands; }
    TWindowStateStore& WindowState() const { return *FWindowState; }
    // The recent-folders list (the home view's), or null while the window
    // has no home view: the window state then keeps the stored list as it is.
    TMRUDirList* RecentFolders() const;
    TTreeGrid* VirtualFileTree() const;
    THomeViewController& HomeView() const { return *FHomeView; }
    TPathBarController& PathBar() const { return *FPathBar; }
    TgwPathViewer* PathViewer() const { return FPathViewer; }
    // The command line's folder, or null when the command line named none;
    // IsWaiting() until it was shown or ignored.
    const TCommandLineFolder* CommandLineFolder() const { return FCommandLineFolder.get(); }
    // True while the home view, not the tree grid, is in front.
    bool IsHomeViewShown() const;
    QAction* Action(const char* Name) const;
    QMenu* PopupTree() const { return FPopupTree; }
    QAction* PopupMenuItemSelectedPath() const { return FPopupMenuItemSelectedPath; }

    // --- Status bar ---
    QString StatusPanelText(int Panel) const;
    void SetStatusPanelText(int Panel, const QString& Text);
    // The scan time in panel 1; a negative time clears it.
    void ShowScanTime(double Seconds);

    // --- Action handlers (MainUnitCommands.cpp) ---
    void ActDirSelectExecute();
    void ActRefreshExecute();
    void ActRefreshNodeExecute();
    void ActStopScanExecute();
    void ActOpenInExplorerExecute();
    void ActDeleteExecute();
    void ActShellOpenFileExecute();
    void ActSaveScanResultExecute();
    void ActionHomepageExecute();
    void ActConfigExecute();
    void ActHomepageExecute();
    void MenuItemExitClick();
    void Info1Click();
    // Enables each action by the state it depends on; runs when that state
    // changes (selection, scans, rebuilt tree), not on every idle turn.
    void UpdateActions();

signals:
    // Raised after the language changed and every text was retranslated.
    void LanguageApplied();

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateComponents();
    void CreateActions();
    void CreateMenusAndToolBar();
    void CreateStatusBar();
    void ConnectParts();
    void CreateWindowState();
    // Hands the icon sources to the grid.
    void InitImageLists();
    void TranslateTexts();
    void ShowTreeGrid();
    // The home view and the path bar (MainUnitHome.cpp).
    void CreateHomeViewAndPathBar();
    void ConnectHomeViewAndPathBar();
    void ShowHomeView();
    void DestroyHomeView();
    void ShowGroupMenu(const QString& FolderPath, const QPoint& GlobalPos);
    // Connects an action to its handler.
    void WireAction(QAction* Action, void (TFormMain::*Execute)());

    // Components.
    QLabel* FStatusPanel0 = nullptr;
    QLabel* FStatusPanel1 = nullptr;
    QToolBar* FActionToolBar1 = nullptr;
    TQxImageList* FImgListToolBar = nullptr;             // the actions' pictures; a child of the window
    TQxGrayImageList* FImgListToolBarDisabled = nullptr; // their gray copies; a child of the window
    QMenu* FMenuFile = nullptr;
    QMenu* FMenuAnalysis = nullptr;
    QMenu* FMenuExtras = nullptr;
    QMenu* FMenuHelp = nullptr;
    QWidget* FPanelMain = nullptr;
    QWidget* FBevel1 = nullptr;
    QStackedWidget* FClientArea = nullptr; // the tree grid and the views that cover it
    QMenu* FPopupTree = nullptr;
    QAction* FPopupMenuItemSelectedPath = nullptr;

    // Actions.
    QAction* ActDirSelect = nullptr;
    QAction* ActRefresh = nullptr;
    QAction* ActStopScan = nullptr;
    QAction* ActOpenInExplorer = nullptr;
    QAction* ActSaveScanResult = nullptr;
    QAction* ActRefreshNode = nullptr;
    QAction* ActConfig = nullptr;
    QAction* ActDelete = nullptr;
    QAction* ActShellOpenFile = nullptr;
    QAction* Action1 = nullptr;
    QAction* ActionExitApplication = nullptr;
    QAction* ActHomepage = nullptr;
    QAction* ActionRemoveInvalidRecentItems = nullptr;
    QAction* ActionHomepage = nullptr;

    // The parts; the scan control goes before the content it tells.
    std::unique_ptr<TTreeGridContent> FTreeContent;
    std::unique_ptr<TScanControl> FScanControl;
    TFileCommands* FFileCommands = nullptr; // a child of the window
    // Placement, columns and recent folders between runs.
    std::unique_ptr<TWindowStateStore> FWindowState;
    // The home view's slow reads, the folder list (drive roots and special
    // folders, filled in the background) and the icon thread answer through
    // the queue, which therefore outlives all three.
    std::unique_ptr<TGuiThreadQueue> FGuiQueue;
    std::unique_ptr<TShellFolderList> FShellFolders;
    std::unique_ptr<TShellFileIcons> FShellFileIcons;
    std::unique_ptr<THomeViewController> FHomeView;
    TgwPathViewer* FPathViewer = nullptr; // in the frame, above the client area
    std::unique_ptr<TPathBarHostFunctions> FPathBarHost;
    TPathBarController* FPathBar = nullptr; // a child of the window, deleted first

    std::vector<std::string> FArguments;
    // Tests the command line's folder off the GUI thread; answers through
    // FGuiQueue, so it goes before the queue.
    std::unique_ptr<TCommandLineFolder> FCommandLineFolder;
    // The save command's write while it is waited for (its close cancels it).
    TExportFileWrite* FExportWrite = nullptr;
    bool FShown = false;
};
