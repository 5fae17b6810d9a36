// The main window's frame: components, actions, menus, tool bar, status bar,
// timers, image lists, command line, language and the hooks of later work.
#include "app/MainUnit.h"

#include "app/InfoForm.h"
#include "app/LangUtils.h"
#include "app/QxDialogs.h"
#include "app/ScanThread.h"
#include "core/GnuGettext.h"
#include "core/QxFileUtils.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"
#include "core/TreeTypes.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

// The texts of one action: caption and hint, both translated when shown.
struct TActionTexts
{
    const char* Name;
    const char* Category;
    const char* Caption;
    const char* Hint;
};

// In the order of the design's action list.
const TActionTexts ActionTexts[] = {
    {"ActDirSelect", "File", N_("&Open Folder..."), N_("Choose a drive or folder to analyze")},
    {"ActRefresh", "Analysis", N_("&Refresh"), N_("Repeat the last analysis")},
    {"ActStopScan", "Analysis", N_("&Stop"), N_("Stop the analysis")},
    {"ActOpenInExplorer", "Extras", N_("Open in File &Manager"),
     N_("Open the selected folder in the file manager")},
    {"ActSaveScanResult", "Extras", N_("&Save Scan Result..."),
     N_("Save the scan result in an export format")},
    {"ActRefreshNode", "Analysis", N_("Refresh &Folder"), N_("Repeat the analysis of the selected folders")},
    {"ActConfig", "Extras", N_("S&ettings..."), N_("Change the settings")},
    {"ActDelete", "File", N_("&Delete"), N_("Delete the selected items (with Shift: permanently)")},
    {"ActShellOpenFile", "File", N_("O&pen File"), N_("Open the selected file")},
    {"Action1", "Help", N_("&About..."), N_("About Quorvex")},
    {"ActionExitApplication", "File", N_("E&xit"), N_("Close the program")},
    {"ActHomepage", "Navigation", N_("&Home"), N_("Show the home view")},
    {"ActionRemoveInvalidRecentItems", "File", N_("&Remove Invalid Recent Folders"),
     N_("Remove the recent folders that no longer exist")},
    {"ActionHomepage", "Help", N_("Quorvex on the &Web"), N_("Open the Quorvex web site")},
};

const char* const ColumnTitles[tgcColumnCount] = {N_("Name"), N_("Size"), N_("Files"), N_("Percent"),
                                                  N_("Date")};

// A theme icon, or the style's standard picture where the theme has none.
QIcon ThemeIcon(const char* Name, QStyle::StandardPixmap Fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(Name), QApplication::style()->standardIcon(Fallback));
}

} // namespace

void TFormMain::ShutdownScanThreads()
{
    if (!FScanThreads)
        return;
    ShutdownMessageBoxes();
    FScanThreads->StopAndWaitFor();
    FScanThreads.reset();
}

// ---------------------------------------------------------------------------
// Components

void TFormMain::CreateImageLists()
{
    // ImgListToolBar: the pictures of the actions, by the design's indexes.
    FImgListToolBar = TImageList(14);
    FImgListToolBar[0] = ThemeIcon("document-open", QStyle::SP_DirOpenIcon);
    FImgListToolBar[3] = ThemeIcon("view-refresh", QStyle::SP_BrowserReload);
    FImgListToolBar[4] = ThemeIcon("process-stop", QStyle::SP_BrowserStop);
    FImgListToolBar[5] = ThemeIcon("system-file-manager", QStyle::SP_DirLinkIcon);
    FImgListToolBar[7] = ThemeIcon("document-save", QStyle::SP_DialogSaveButton);
    FImgListToolBar[9] = ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView);
    FImgListToolBar[11] = ThemeIcon("go-home", QStyle::SP_DirHomeIcon);
    FImgListToolBar[12] = ThemeIcon("edit-delete", QStyle::SP_TrashIcon);
    FImgListToolBar[13] = ThemeIcon("edit-clear", QStyle::SP_DialogResetButton);
    // ImgListTreeView: the grid's fallback images (0 closed folder, 1 open
    // folder, 4 computer, 5 link; 2 file and 3 drive are ours).
    FImgListTreeView = TImageList(6);
    FImgListTreeView[0] = ThemeIcon("folder", QStyle::SP_DirClosedIcon);
    FImgListTreeView[1] = ThemeIcon("folder-open", QStyle::SP_DirOpenIcon);
    FImgListTreeView[2] = ThemeIcon("text-x-generic", QStyle::SP_FileIcon);
    FImgListTreeView[3] = ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon);
    FImgListTreeView[4] = ThemeIcon("computer", QStyle::SP_ComputerIcon);
    FImgListTreeView[5] = ThemeIcon("emblem-symbolic-link", QStyle::SP_FileLinkIcon);
    // ImgListOverlay (18 group of small files, 19 scan stopped) and the
    // animation frames come with the grid's icons.
}

QIcon TFormMain::Image(const TImageList& List, int Index) const
{
    return Index >= 0 && Index < List.size() ? List[Index] : QIcon();
}

void TFormMain::CreateComponents()
{
    setObjectName(QStringLiteral("FormMain"));
    resize(784, 466);
    CreateActions();
    CreateMenusAndToolBar();
    CreateStatusBar();

    // PanelMain: the path bar's place, a 3-pixel spacer, then the grid (and,
    // later, the home view over it).
    FPanelMain = new QWidget(this);
    FPanelMain->setObjectName(QStringLiteral("PanelMain"));
    auto* layout = new QVBoxLayout(FPanelMain);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(0);
    FBevel1 = new QWidget(FPanelMain);
    FBevel1->setObjectName(QStringLiteral("Bevel1"));
    FBevel1->setFixedHeight(3);
    layout->addWidget(FBevel1);
    FClientArea = new QStackedWidget(FPanelMain);
    layout->addWidget(FClientArea, 1);
    FVirtualFileTree = new TTreeGrid(*this, FClientArea);
    FClientArea->addWidget(FVirtualFileTree);
    // Expanding everything stops at a fixed depth; the status bar says so.
    connect(FVirtualFileTree, &TTreeGrid::ExpandAllStopped, this, [this](int Level) {
        SetStatusPanelText(0, _("Folders deeper than %1 levels stay closed").arg(QLocale().toString(Level)));
    });
    setCentralWidget(FPanelMain);
    // Enter and Del act only while the grid has the focus.
    for (QAction* action : {ActShellOpenFile, ActDelete}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        FVirtualFileTree->addAction(action);
    }

    // PopupTree: the popup of a group of small files.
    FPopupTree = new QMenu(this);
    FPopupTree->setObjectName(QStringLiteral("PopupTree"));
    FPopupMenuItemSelectedPath = FPopupTree->addAction(QString());
    FPopupMenuItemSelectedPath->setObjectName(QStringLiteral("PopupMenuItemSelectedPath"));
    FPopupMenuItemSelectedPath->setEnabled(false);
    FPopupTree->addSeparator()->setObjectName(QStringLiteral("N4"));
    FPopupTree->addAction(ActOpenInExplorer);
    FPopupTree->addAction(ActRefreshNode);

    FTimerAniSearch.setInterval(100);
    FTimerTreeRefresh.setInterval(500);
    FTimerStatusBar.setInterval(100);
    FTimerGarbage.setInterval(10000);
    connect(&FTimerTreeRefresh, &QTimer::timeout, this, &TFormMain::TimerTreeRefreshTimer);
    connect(&FTimerStatusBar, &QTimer::timeout, this, &TFormMain::TimerStatusBarTimer);
    // The animation frames and the icon requests that TimerAniSearch and
    // TimerGarbage serve come with the grid's icons; TimerGarbage runs from
    // the start as designed.
    FTimerGarbage.start();

    // Action update handlers run while the application is idle.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TFormMain::UpdateActions);
}

void TFormMain::CreateActions()
{
    QAction** targets[] = {&ActDirSelect,
                           &ActRefresh,
                           &ActStopScan,
                           &ActOpenInExplorer,
                           &ActSaveScanResult,
                           &ActRefreshNode,
                           &ActConfig,
                           &ActDelete,
                           &ActShellOpenFile,
                           &Action1,
                           &ActionExitApplication,
                           &ActHomepage,
                           &ActionRemoveInvalidRecentItems,
                           &ActionHomepage};
    static_assert(std::size(ActionTexts) == 14);
    for (size_t i = 0; i < std::size(ActionTexts); ++i) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(ActionTexts[i].Name));
        action->setProperty("category", QString::fromLatin1(ActionTexts[i].Category));
        *targets[i] = action;
    }
    ActDirSelect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ActDirSelect->setIcon(Image(FImgListToolBar, 0));
    ActRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    ActRefresh->setIcon(Image(FImgListToolBar, 3));
    ActStopScan->setIcon(Image(FImgListToolBar, 4));
    ActOpenInExplorer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ActOpenInExplorer->setIcon(Image(FImgListToolBar, 5));
    ActSaveScanResult->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ActSaveScanResult->setIcon(Image(FImgListToolBar, 7));
    ActRefreshNode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    ActConfig->setIcon(Image(FImgListToolBar, 9));
    ActDelete->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    ActDelete->setIcon(Image(FImgListToolBar, 12));
    ActShellOpenFile->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    ActHomepage->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    ActHomepage->setIcon(Image(FImgListToolBar, 11));
    ActionRemoveInvalidRecentItems->setIcon(Image(FImgListToolBar, 13));

    WireAction(ActionExitApplication, &TFormMain::MenuItemExitClick);
    WireAction(Action1, &TFormMain::Info1Click);
    WireAction(ActStopScan, &TFormMain::ActStopScanExecute);
    // The commands of these come with later work (settings dialog, delete and
    // open through the desktop, home view); until then they stay disabled.
    for (QAction* action :
         {ActConfig, ActDelete, ActShellOpenFile, ActHomepage, ActionRemoveInvalidRecentItems})
        action->setEnabled(false);
}

void TFormMain::CreateMenusAndToolBar()
{
    menuBar()->setObjectName(QStringLiteral("ActionMainMenuBar1"));
    FMenuFile = menuBar()->addMenu(QString());
    FMenuFile->addAction(ActDirSelect);
    FMenuFile->addAction(ActionRemoveInvalidRecentItems);
    FMenuFile->addSeparator();
    FMenuFile->addAction(ActShellOpenFile);
    FMenuFile->addAction(ActDelete);
    FMenuFile->addSeparator();
    FMenuFile->addAction(ActionExitApplication);
    FMenuAnalysis = menuBar()->addMenu(QString());
    FMenuAnalysis->addAction(ActHomepage);
    FMenuAnalysis->addAction(ActRefresh);
    FMenuAnalysis->addAction(ActRefreshNode);
    FMenuAnalysis->addAction(ActStopScan);
    FMenuExtras = menuBar()->addMenu(QString());
    FMenuExtras->addAction(ActOpenInExplorer);
    FMenuExtras->addAction(ActSaveScanResult);
    FMenuExtras->addSeparator();
    FMenuExtras->addAction(ActConfig);
    FMenuHelp = menuBar()->addMenu(QString());
    FMenuHelp->addAction(ActionHomepage);
    FMenuHelp->addAction(Action1);

    FActionToolBar1 = addToolBar(QString());
    FActionToolBar1->setObjectName(QStringLiteral("ActionToolBar1"));
    FActionToolBar1->setMovable(false);
    FActionToolBar1->setIconSize(QSize(16, 16));
    FActionToolBar1->addAction(ActDirSelect);
    FActionToolBar1->addAction(ActDelete);
    FActionToolBar1->addSeparator();
    FActionToolBar1->addAction(ActRefresh);
    FActionToolBar1->addAction(ActStopScan);
    FActionToolBar1->addSeparator();
    FActionToolBar1->addAction(ActOpenInExplorer);
    FActionToolBar1->addAction(ActSaveScanResult);
    FActionToolBar1->addAction(ActConfig);
}

void TFormMain::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    // Panel 0 takes the width that panel 1 (200) leaves.
    FStatusPanel0 = new QLabel(bar);
    FStatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    FStatusPanel0->setMinimumWidth(100);
    FStatusPanel0->setTextFormat(Qt::PlainText);
    FStatusPanel1 = new QLabel(bar);
    FStatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    FStatusPanel1->setFixedWidth(200);
    FStatusPanel1->setTextFormat(Qt::PlainText);
    bar->addWidget(FStatusPanel0, 1);
    bar->addPermanentWidget(FStatusPanel1);
}

QString TFormMain::StatusPanelText(int Panel) const
{
    return Panel == 0 ? FStatusPanel0->text() : FStatusPanel1->text();
}

void TFormMain::SetStatusPanelText(int Panel, const QString& Text)
{
    (Panel == 0 ? FStatusPanel0 : FStatusPanel1)->setText(Text);
}

void TFormMain::WireAction(QAction* Action, void (TFormMain::*Execute)())
{
    connect(Action, &QAction::triggered, this, [this, Execute] { (this->*Execute)(); });
}

QAction* TFormMain::Action(const char* Name) const
{
    return findChild<QAction*>(QString::fromLatin1(Name), Qt::FindDirectChildrenOnly);
}

// ---------------------------------------------------------------------------
// Texts

void TFormMain::TranslateTexts()
{
    for (const TActionTexts& texts : ActionTexts) {
        QAction* action = Action(texts.Name);
        action->setText(_(texts.Caption));
        action->setStatusTip(_(texts.Hint));
        action->setToolTip(QString(_(texts.Caption)).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    }
    FMenuFile->setTitle(_("&File"));
    FMenuAnalysis->setTitle(_("&Analysis"));
    FMenuExtras->setTitle(_("E&xtras"));
    FMenuHelp->setTitle(_("&Help"));
    FActionToolBar1->setWindowTitle(_("Tool Bar"));
    QStringList titles;
    for (const char* title : ColumnTitles)
        titles << _(title);
    FVirtualFileTree->SetColumnTitles(titles);
}

void TFormMain::ApplyLanguage(const QString& LanguageCode)
{
    UseLanguage(LanguageCode);
    // Qt's own texts (standard buttons, file dialogs, key names) follow.
    UseQtTranslation(GetCurrentLanguage());
    TranslateTexts();
    // The grid's texts are asked for again at the next paint.
    FVirtualFileTree->viewport()->update();
    emit LanguageApplied();
}

// ---------------------------------------------------------------------------
// Application events, show, close

void TFormMain::AppException(const std::exception& E)
{
    if (const auto* own = dynamic_cast<const Exception*>(&E))
        Logger().Error(own->Message(), E);
    else
        Logger().Error(QString::fromLocal8Bit(E.what()), E);
}

void TFormMain::AppActivate()
{
    Logger().Debug(QStringLiteral("application becomes active"));
}

void TFormMain::AppDeactivate()
{
    Logger().Debug(QStringLiteral("application becomes inactive"));
}

void TFormMain::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TFormMain::FormShow()
{
    Logger().Debug(QStringLiteral("show main form"));
    // The home view takes the focus once it exists; until then the grid
    // stands in its place.
    FClientArea->currentWidget()->setFocus();
}

void TFormMain::closeEvent(QCloseEvent* Event)
{
    // A running scan never prevents closing; the destructor stops it.
    Event->accept();
}

bool TFormMain::event(QEvent* Event)
{
    if (Event->type() == WM_START_WAITING_SCAN) {
        WMStartWaitingScan();
        return true;
    }
    return QMainWindow::event(Event);
}

void TFormMain::MenuItemExitClick()
{
    close();
}

void TFormMain::Info1Click()
{
    TFormInfo info(nullptr);
    info.exec();
}

void TFormMain::SetIconTitleFont(QFont& Font)
{
    // The desktop's general font stands for the icon-title font.
    Font = QApplication::font();
}

// ---------------------------------------------------------------------------
// Command line

void TFormMain::ProcessCommandLine()
{
    std::string line;
    for (size_t i = 0; i < FArguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += FArguments[i];
    }
    Logger().Info(QStringLiteral("CmdLine: ") + QFile::decodeName(QByteArray::fromStdString(line)));
    if (FArguments.size() < 2)
        return;
    // An existing folder (links followed) starts a scan; anything else is
    // ignored. The folder is made absolute and normal first, so that the root,
    // the caption and the tree all name it as the rest of the program does.
    const std::string path = AbsoluteNormalPath(FArguments[1], GetCurrentDir());
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    ScanDir(path);
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Actions

void TFormMain::UpdateActions()
{
    if (FScanThreads == nullptr)
        return;
    ActStopScanUpdate();
}

void TFormMain::ActStopScanUpdate()
{
    ActStopScan->setEnabled(!FScanThreads->IsEmpty());
}

void TFormMain::ActStopScanExecute()
{
    FScanThreads->StopAll();
}

// ---------------------------------------------------------------------------
// Drives and image lists

const std::vector<std::string>& TFormMain::GetDriveRoots()
{
    if (!FDrivesMade) {
        FDrivesMade = true;
        GetDrives(TDriveTypes{dtRemovable, dtFixed, dtRemote, dtCDROM, dtRAMDisk}, FDrives);
    }
    return FDrives;
}

void TFormMain::RefreshDrives()
{
    // Rebuilds the home view's drive list (FShellDriveList) once the shell
    // drive list exists.
}

void TFormMain::InitImageLists()
{
    // Disabled actions show gray pictures: QIcon makes the disabled variant
    // of every image itself, so no separate gray list is kept.
    FSystemIconIndexUnknown = -1;
    // The system image lists and the special-folder lookup (drive roots of
    // GetDriveRoots, then the special folders) come with the shell lists.
}

// ---------------------------------------------------------------------------
// Hooks of later work

void TFormMain::CreateShellObjects()
{
    // Shell drive list, shell folder list (its change event rebuilds the home
    // view), icon-lookup thread and its request list, recent-folders list.
}

void TFormMain::CreateHomeView()
{
    // The home view covers the grid in FClientArea and takes the focus; the
    // path bar above shows "Home". Until it exists the grid stands in its
    // place, enabled, so that its prompt row can be used.
    FVirtualFileTree->setEnabled(true);
    FClientArea->setCurrentWidget(FVirtualFileTree);
}

void TFormMain::StartChangeNotifier()
{
    // Drive added and removed notifications (DriveAdded, DriveRemoved).
}

void TFormMain::LoadWindowState()
{
    // Window placement, column state and recent folders from the ini file.
}

void TFormMain::SaveWindowState()
{
    // Window placement, column state and recent folders to the ini file.
}

void TFormMain::RefreshFavoriteItems()
{
    if (FLockRefreshFavoriteItems)
        return;
    // Rebuilds the home view's items once the home view exists.
}

void TFormMain::FreeShellObjects()
{
    // Frees, in order, the change notifier, the icon-lookup thread, the
    // request list, the recent-folders list, the drive and folder lists and
    // the home view, once they exist.
}

void TFormMain::ShowTreeGrid()
{
    FClientArea->setCurrentWidget(FVirtualFileTree);
    FVirtualFileTree->setEnabled(true);
    FVirtualFileTree->setFocus();
}
