#pragma once

#include "app/ScanThread.h"
#include "app/TreeGrid.h"

#include <QEvent>
#include <QFontMetrics>
#include <QList>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QWidget;
class QStackedWidget;
class TDirScanThread;
class TDirScanThreadList;
class TQxBarChartPainter;
class TQuorvexTreeviewStates;
class TTreeViewState;

// The size formatter chosen by the settings (same type as QxFileUtils').
using TMainFileSizeStrProc = QString (*)(int64_t size);

// An image list: pictures addressed by index, all of one size.
using TImageList = QList<QIcon>;

// Event posted to the main window to start a scan that waited for running
// scans to stop (the window message WM_USER + 1 of the design).
inline constexpr QEvent::Type WM_START_WAITING_SCAN = static_cast<QEvent::Type>(QEvent::User + 1);

// The main window: frame, actions, timers, status bar, the tree grid and the
// scan tree it shows. Its behaviour is spread over several source files:
// MainUnit.cpp (construction and shutdown order, settings, percentage
// column), MainUnitFrame.cpp (components, actions, language, command line),
// MainUnitTree.cpp (the tree grid's events and rebuild), MainUnitScan.cpp
// (scan control) and MainUnitCommands.cpp (file commands).
class TFormMain : public QMainWindow, public TTreeGridEvents
{
    Q_OBJECT
public:
    // Arguments: the command line as the system gave it (bytes), program first.
    explicit TFormMain(std::vector<std::string> Arguments, QWidget* Parent = nullptr);
    ~TFormMain() override;

    // Logs the command line; a first argument that names an existing folder
    // (links followed) starts a scan of it.
    void ProcessCommandLine();
    // Switches the translation and retranslates every text of the window.
    void ApplyLanguage(const QString& LanguageCode);

    // --- Tree grid (operations used by the other parts of the window) ---
    void RefreshTree();
    void RebuildTree();
    void UpdateNodeRow(const TFileSystemNode* ModelNode);
    TFileSystemNode* GetSelectedFileNode() const;
    void SetPaintNode(TDirNode* Node);
    void StoreTreeViewState(TTreeViewState* State);
    void ApplyTreeViewState(TTreeViewState* State);
    TTreeViewState* GetActiveTreeViewState() const { return FActiveTreeViewState; }
    void SetDefaultSort();

    // --- Scan control (MainUnitScan.cpp) ---
    // What waits for the running scans to stop.
    enum TWaitingScan
    {
        wsNone,
        wsFolder,
        wsFixedDrives
    };
    void ShowPath(const std::string& APath, bool ARescan);
    void ScanDir(const std::string& APath);
    void ScanFixedDrives();
    void ScanSubDirNode(TDirNode* ANode);
    void ScanThreadTerminate(TDirScanThread* Sender);
    void SubScanThreadTerminate(TDirScanThread* Sender);
    void ScanFinished(TDirScanThread* AThread);
    void ShowScanTime(double Seconds);
    void StartTimers();
    void WMStartWaitingScan();
    void TimerStatusBarTimer();
    void TimerTreeRefreshTimer();
    void ActRefreshUpdate();
    void ActRefreshExecute();
    void ActStopScanUpdate();
    void ActStopScanExecute();
    void ActRefreshNodeUpdate();
    void ActRefreshNodeExecute();
    // Replaces how scan threads run their scans (tests); only while no scan runs.
    void SetScanFunction(TDirScanFunction AScanFunction);
    // Makes the fixed-drives root (tests give their own drives); null: the system's.
    void SetMakeFixedDrivesNode(std::function<TFixedDrivesNode*()> Make)
    {
        FMakeFixedDrivesNode = std::move(Make);
    }

    // --- File commands (MainUnitCommands.cpp) ---
    bool IsMainScanRunning() const;
    void ActDirSelectExecute();
    void ActOpenInExplorerUpdate();
    void ActOpenInExplorerExecute();
    void ActSaveScanResultUpdate();
    void ActSaveScanResultExecute();
    void ActionHomepageExecute();

    // --- Accessors for the window's parts (tests, the other parts) ---
    TTreeGrid* VirtualFileTree() const { return FVirtualFileTree; }
    QString StatusPanelText(int Panel) const;
    void SetStatusPanelText(int Panel, const QString& Text);
    TRootNode* RootNode() const { return FRootNode; }
    TDirNode* PaintNode() const { return FPaintNode; }
    TDirScanThreadList* ScanThreads() const { return FScanThreads.get(); }
    QAction* Action(const char* Name) const;
    // Connects an action to its execute handler.
    void WireAction(QAction* Action, void (TFormMain::*Execute)());
    QMenu* PopupTree() const { return FPopupTree; }
    QAction* PopupMenuItemSelectedPath() const { return FPopupMenuItemSelectedPath; }
    const std::string& LastScanDir() const { return FLastScanDir; }
    bool PaintBackgroundShape() const { return FPaintBackgroundShape; }
    void SetPaintBackgroundShape(bool Value) { FPaintBackgroundShape = Value; }
    void SetFileSizeStrProc(TMainFileSizeStrProc Proc) { FFileSizeStrProc = Proc; }
    // Replaces the percentage painter (the settings choose it).
    void SetPercentBarPainter(std::unique_ptr<TQxBarChartPainter> Painter);
    QTimer& TimerTreeRefresh() { return FTimerTreeRefresh; }
    QTimer& TimerStatusBar() { return FTimerStatusBar; }
    QTimer& TimerAniSearch() { return FTimerAniSearch; }
    QTimer& TimerGarbage() { return FTimerGarbage; }

    // --- Tree grid events ---
    void VirtualFileTreeInitNode(TTreeGridRow* ParentRow, TTreeGridRow& Row) override;
    int VirtualFileTreeInitChildren(const TTreeGridRow& Row) override;
    QString VirtualFileTreeGetText(const TTreeGridRow& Row, int Column, TVSTTextType TextType) override;
    void VirtualFileTreePaintText(TTreeGridTextStyle& Style, const TTreeGridRow& Row, int Column,
                                  TVSTTextType TextType, bool Selected) override;
    void VirtualFileTreeAfterCellPaint(QPainter& Painter, const TTreeGridRow& Row, int Column,
                                       const QRect& CellRect, bool Selected) override;
    bool VirtualFileTreeGetCellIsEmpty(const TTreeGridRow& Row, int Column) override;
    TTreeGridSortKey VirtualFileTreeGetSortKey(const TFileSystemNode* Node, int Column) override;
    int VirtualFileTreeCompareNodes(const TFileSystemNode* Node1, const TFileSystemNode* Node2, int Column);
    void VirtualFileTreeHeaderClick(int Column) override;
    void VirtualFileTreeExpanding(TTreeGridRow& Row) override;
    void VirtualFileTreeExpanded(TTreeGridRow& Row) override;
    void VirtualFileTreeCollapsed(TTreeGridRow& Row) override;
    void VirtualFileTreeChange(TTreeGridRow* Row) override;
    int VirtualFileTreeIncrementalSearch(const TTreeGridRow& Row, const QString& SearchText) override;
    void VirtualFileTreeDblClick() override;
    void VirtualFileTreeMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                const QPoint& Pos) override;
    QIcon VirtualFileTreeGetImage(const TTreeGridRow& Row) override;

    // The percentage text of a ratio: one decimal, ties to even, shortest
    // form in the user's locale, then "%" (12.5%, 100%, 0%).
    static QString PercentText(double Ratio);
    // A ratio with at most four decimals in the user's locale.
    static QString RatioText(double Ratio);
    // The size formatter of a rounding choice.
    static TMainFileSizeStrProc SizeFormatter(bool Round);
    // The folder part of a path shortened to MaxWidth pixels in Metrics: the
    // first and the last part stay, middle parts become "...".
    static QString ShortenPath(const QString& Path, const QFontMetrics& Metrics, int MaxWidth);
    // The application's handler of an exception that escaped an event
    // handler: one error log line, nothing shown.
    static void AppException(const std::exception& E);

signals:
    // Raised after the language changed and every text was retranslated.
    void LanguageApplied();

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateComponents();
    void CreateActions();
    void CreateMenusAndToolBar();
    void CreateStatusBar();
    void CreateImageLists();
    void TranslateTexts();
    void UpdateActions();
    void InitImageLists();
    void SetIconTitleFont(QFont& Font);
    const std::vector<std::string>& GetDriveRoots();
    void RefreshDrives();
    void FormShow();
    void AppActivate();
    void AppDeactivate();
    void MenuItemExitClick();
    void Info1Click();
    void StatusBar1Resize();
    void ApplySettings();
    // Hooks for the parts of the window that come with later work; each says
    // what it will do and does nothing until its objects exist.
    void CreateShellObjects();
    void CreateHomeView();
    void StartChangeNotifier();
    void LoadWindowState();
    void SaveWindowState();
    void RefreshFavoriteItems();
    void FreeShellObjects();
    void ShowTreeGrid();
    void ShutdownScanThreads();
    // Scan control helpers (MainUnitScan.cpp).
    void ConnectScanControl();
    void UpdateScanControlActions();
    bool ScansPending() const;
    TDirScanThread* StartScanThread(TDirNode* ANode, void (TFormMain::*AOnTerminate)(TDirScanThread*));
    void QueueScan(TWaitingScan AKind, const std::string& APath);
    void ReplaceTree(const QString& ACaption);
    void PostWaitingScan();
    QIcon Image(const TImageList& List, int Index) const;
    int64_t PaintNodeSize();

    // Components.
    QLabel* FStatusPanel0 = nullptr;
    QLabel* FStatusPanel1 = nullptr;
    QToolBar* FActionToolBar1 = nullptr;
    QMenu* FMenuFile = nullptr;
    QMenu* FMenuAnalysis = nullptr;
    QMenu* FMenuExtras = nullptr;
    QMenu* FMenuHelp = nullptr;
    QWidget* FPanelMain = nullptr;
    QWidget* FBevel1 = nullptr;
    QStackedWidget* FClientArea = nullptr; // the tree grid and, later, the home view over it
    TTreeGrid* FVirtualFileTree = nullptr;
    QMenu* FPopupTree = nullptr;
    QAction* FPopupMenuItemSelectedPath = nullptr;
    TImageList FImgListToolBar;
    TImageList FImgListTreeView;
    TImageList FImgListOverlay;
    QTimer FTimerAniSearch;
    QTimer FTimerTreeRefresh;
    QTimer FTimerStatusBar;
    QTimer FTimerGarbage;

    // Actions, in the order of the design.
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

    // Fields.
    std::vector<std::string> FArguments;
    TDirScanThread* FMainScanThread = nullptr; // not owned
    std::unique_ptr<TDirScanThreadList> FScanThreads;
    std::unique_ptr<TQuorvexTreeviewStates> FTreeViewStates;
    std::string FLastScanDir;
    std::string FWaitForScanDir;
    TWaitingScan FWaitingScan = wsNone;
    int FPendingTerminations = 0; // termination events still to run
    bool FScanControlConnected = false;
    std::function<TFixedDrivesNode*()> FMakeFixedDrivesNode;
    TDirNode* FPaintNode = nullptr; // not owned
    TRootNode* FRootNode = nullptr; // owned; freed on a tree-freeing thread
    std::unordered_set<const TFileSystemNode*> FSelectedNodes;
    int FAniSearchImageIndex = 0;
    int FSystemIconIndexUnknown = -1;
    std::vector<std::string> FDrives;
    bool FDrivesMade = false;
    TMainFileSizeStrProc FFileSizeStrProc = nullptr;
    std::unique_ptr<TQxBarChartPainter> FPercentBarPainter;
    std::unique_ptr<TQxBarChartPainter> FBackgroundPainter;
    bool FPaintBackgroundShape = true;
    TTreeViewState* FActiveTreeViewState = nullptr; // element of FTreeViewStates
    bool FLockRefreshFavoriteItems = false;
    bool FShown = false;
    // The shown root's size, computed once per paint of the grid.
    int FPaintNodeSizeCycle = -1;
    const TDirNode* FPaintNodeSizeNode = nullptr;
    int64_t FPaintNodeSize = 0;
};

// The one main window while it exists (FormMain of the design), else null.
extern TFormMain* FormMain;
