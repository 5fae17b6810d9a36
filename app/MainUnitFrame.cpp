// The main window's frame: components, actions, menus, tool bar, status bar,
// the wiring of its parts, language and command line.
#include "app/MainUnit.h"

#include "app/CommandLineFolder.h"
#include "app/ExportFileWrite.h"
#include "app/FileCommands.h"
#include "app/LangUtils.h"
#include "app/ScanControl.h"
#include "app/TreeGridContent.h"
#include "app/VirtualTreeUtils.h"
#include "controls/QxGrayImageList.h"
#include "core/GnuGettext.h"
#include "core/QxFileUtils.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"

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

namespace {

// The texts of one action: caption and hint, both translated when shown.
struct TActionTexts
{
    const char* Name;
    const char* Category;
    const char* Caption;
    const char* Hint;
};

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

// A theme icon, or the style's standard picture where the theme has none.
QIcon ThemeIcon(const char* Name, QStyle::StandardPixmap Fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(Name), QApplication::style()->standardIcon(Fallback));
}

} // namespace

void TFormMain::CreateComponents()
{
    setObjectName(QStringLiteral("FormMain"));
    resize(784, 466);
    CreateActions();
    CreateMenusAndToolBar();
    CreateStatusBar();

    // PanelMain: a 3-pixel spacer above the client area, which holds the
    // grid and the views that cover it.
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
    FTreeContent = std::make_unique<TTreeGridContent>(FClientArea);
    TTreeGrid* grid = FTreeContent->Grid();
    FClientArea->addWidget(grid);
    setCentralWidget(FPanelMain);
    // Enter and Del act only while the grid has the focus.
    for (QAction* action : {ActShellOpenFile, ActDelete}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        grid->addAction(action);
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
}

void TFormMain::CreateActions()
{
    // The pictures of the actions.
    const QIcon open = ThemeIcon("document-open", QStyle::SP_DirOpenIcon);
    const QIcon refresh = ThemeIcon("view-refresh", QStyle::SP_BrowserReload);
    const QIcon stop = ThemeIcon("process-stop", QStyle::SP_BrowserStop);
    const QIcon fileManager = ThemeIcon("system-file-manager", QStyle::SP_DirLinkIcon);
    const QIcon save = ThemeIcon("document-save", QStyle::SP_DialogSaveButton);
    const QIcon settings = ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView);
    const QIcon home = ThemeIcon("go-home", QStyle::SP_DirHomeIcon);
    const QIcon trash = ThemeIcon("edit-delete", QStyle::SP_TrashIcon);
    const QIcon clear = ThemeIcon("edit-clear", QStyle::SP_DialogResetButton);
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
    ActDirSelect->setIcon(open);
    ActRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    ActRefresh->setIcon(refresh);
    ActStopScan->setIcon(stop);
    ActOpenInExplorer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ActOpenInExplorer->setIcon(fileManager);
    ActSaveScanResult->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ActSaveScanResult->setIcon(save);
    ActRefreshNode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    ActConfig->setIcon(settings);
    ActDelete->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    ActDelete->setIcon(trash);
    ActShellOpenFile->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    ActHomepage->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    ActHomepage->setIcon(home);
    ActionRemoveInvalidRecentItems->setIcon(clear);

    WireAction(ActionExitApplication, &TFormMain::MenuItemExitClick);
    WireAction(Action1, &TFormMain::Info1Click);
    WireAction(ActStopScan, &TFormMain::ActStopScanExecute);
    WireAction(ActRefresh, &TFormMain::ActRefreshExecute);
    WireAction(ActRefreshNode, &TFormMain::ActRefreshNodeExecute);
    WireAction(ActDirSelect, &TFormMain::ActDirSelectExecute);
    WireAction(ActOpenInExplorer, &TFormMain::ActOpenInExplorerExecute);
    WireAction(ActSaveScanResult, &TFormMain::ActSaveScanResultExecute);
    WireAction(ActionHomepage, &TFormMain::ActionHomepageExecute);
    WireAction(ActDelete, &TFormMain::ActDeleteExecute);
    WireAction(ActShellOpenFile, &TFormMain::ActShellOpenFileExecute);
    WireAction(ActConfig, &TFormMain::ActConfigExecute);
    // Enabled while a recent folder is known to be gone.
    ActionRemoveInvalidRecentItems->setEnabled(false);
}

void TFormMain::CreateMenusAndToolBar()
{
    // The menu bar stays in the window. A global menu bar would have Qt's
    // platform theme look for the desktop's menu service on the session bus,
    // on the GUI thread and without a limit: a bus that accepts and never
    // answers would hold the start for good.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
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

    // A disabled command shows the gray copy of its picture, in the tool bar
    // and in the menus alike.
    FImgListToolBar = new TQxImageList(QSize(16, 16), this);
    FImgListToolBarDisabled = new TQxGrayImageList(QSize(16, 16), this);
    std::vector<std::pair<QAction*, int>> pictured;
    for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (!action->icon().isNull())
            pictured.emplace_back(action, FImgListToolBar->AddIcon(action->icon()));
    FImgListToolBarDisabled->SetLinkedImageList(FImgListToolBar);
    for (const auto& [action, index] : pictured)
        action->setIcon(FImgListToolBarDisabled->DisabledIcon(action->icon(), index));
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

void TFormMain::ConnectParts()
{
    TTreeGrid* grid = FTreeContent->Grid();
    TTreeGridContent* content = FTreeContent.get();
    TScanControl* scan = FScanControl.get();
    // Expanding everything stops at a fixed depth; the status bar says so.
    connect(grid, &TTreeGrid::ExpandAllStopped, this, [this](int Level) {
        SetStatusPanelText(0, _("Folders deeper than %1 levels stay closed").arg(QLocale().toString(Level)));
    });
    connect(content, &TTreeGridContent::FocusedNodeShown, this,
            [this](const QString& Path, const QString& Size) {
                SetStatusPanelText(0, Path);
                SetStatusPanelText(1, Size);
            });
    connect(content, &TTreeGridContent::OpenRequested, this,
            [this](bool OnNode) { (OnNode ? ActShellOpenFile : ActDirSelect)->trigger(); });
    connect(content, &TTreeGridContent::GroupMenuRequested, this, &TFormMain::ShowGroupMenu);
    connect(scan, &TScanControl::TreeGridWanted, this, &TFormMain::ShowTreeGrid);
    connect(scan, &TScanControl::FolderShown, this,
            [this](const QString& Caption) { setWindowTitle(QStringLiteral("Quorvex - ") + Caption); });
    connect(scan, &TScanControl::TreeReplaced, this, [this](const QString& Caption) {
        setWindowTitle(QStringLiteral("Quorvex - ") + Caption);
        ShowScanTime(-1);
    });
    connect(scan, &TScanControl::CurrentFolderChanged, this,
            [this](const QString& Path) { SetStatusPanelText(0, Path); });
    connect(scan, &TScanControl::ScanEnded, this, [this](double Seconds) {
        SetStatusPanelText(0, QString());
        ShowScanTime(Seconds);
    });
    // The animation of folders being scanned runs while scans run.
    connect(scan, &TScanControl::ScanStarted, &content->TimerAniSearch(), qOverload<>(&QTimer::start));
    connect(scan, &TScanControl::ScanEnded, &content->TimerAniSearch(), &QTimer::stop);
    // The actions follow the state they depend on.
    for (auto signal : {&TScanControl::ScanStarted, &TScanControl::ScanThreadEnded})
        connect(scan, signal, this, &TFormMain::UpdateActions);
    connect(scan, &TScanControl::ScanEnded, this, &TFormMain::UpdateActions);
    connect(scan, &TScanControl::TreeReplaced, this, &TFormMain::UpdateActions);
    connect(content, &TTreeGridContent::SelectionChanged, this, &TFormMain::UpdateActions);
    connect(content, &TTreeGridContent::TreeRebuilt, this, &TFormMain::UpdateActions);
    // Delete, open and the context menu of files, folders and drives.
    connect(content, &TTreeGridContent::ItemMenuRequested, FFileCommands, &TFileCommands::ShowGridMenu);
    connect(FFileCommands, &TFileCommands::ScannedRootGone, this, &TFormMain::ActHomepageExecute);
    connect(FFileCommands, &TFileCommands::HintChanged, this,
            [this](const QString& Hint) { SetStatusPanelText(0, Hint); });
}

void TFormMain::ShowGroupMenu(const QString& FolderPath, const QPoint& GlobalPos)
{
    FPopupMenuItemSelectedPath->setText(ShortenPath(FolderPath, fontMetrics(), 300));
    FPopupTree->popup(GlobalPos);
}

TTreeGrid* TFormMain::VirtualFileTree() const
{
    return FTreeContent->Grid();
}

void TFormMain::ShowScanTime(double Seconds)
{
    if (Seconds < 0) {
        SetStatusPanelText(1, QString());
        return;
    }
    // "%.2n": two decimals with the user's thousands and decimal separators.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    SetStatusPanelText(1, locale.toString(Seconds, 'f', 2) + QLatin1Char(' ') + _("sec."));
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
    FTreeContent->TranslateColumnTitles();
}

void TFormMain::ApplyLanguage(const QString& LanguageCode)
{
    UseLanguage(LanguageCode);
    // Qt's own texts (standard buttons, file dialogs, key names) follow.
    UseQtTranslation(GetCurrentLanguage());
    TranslateTexts();
    // The grid's texts are asked for again at the next paint.
    FTreeContent->Grid()->viewport()->update();
    emit LanguageApplied();
}

// ---------------------------------------------------------------------------
// Application events, show, close

void TFormMain::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (!FShown) {
        FShown = true;
        Logger().Debug(QStringLiteral("show main form"));
        // The user started the program to use it: the window asks for the
        // keyboard (a window manager may still decide otherwise), so that
        // the home view's focus takes the arrow keys without a click.
        activateWindow();
        FClientArea->currentWidget()->setFocus();
    }
    // The file-manager command needs the grid on screen.
    UpdateActions();
}

void TFormMain::closeEvent(QCloseEvent* Event)
{
    // A running scan never prevents closing; the destructor stops it. A
    // file being saved is given up as its box's Cancel does.
    if (FExportWrite != nullptr)
        FExportWrite->Cancel();
    Event->accept();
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
    // An existing folder (links followed) is shown with its scan in front,
    // as a tile's folder is; anything else is ignored. It is tested off the
    // GUI thread, where a dead mount cannot freeze the start. The folder is
    // made absolute and normal first, so that the root, the caption and the
    // tree all name it as the rest of the program does.
    const std::string path = AbsoluteNormalPath(FArguments[1], GetCurrentDir());
    FCommandLineFolder = std::make_unique<TCommandLineFolder>(
        *FGuiQueue, [this](const std::string& APath) { FScanControl->ShowPath(APath, false); });
    FCommandLineFolder->Start(path);
}

// ---------------------------------------------------------------------------
// Client area

void TFormMain::ShowTreeGrid()
{
    TTreeGrid* grid = FTreeContent->Grid();
    FClientArea->setCurrentWidget(grid);
    grid->setEnabled(true);
    grid->setFocus();
    UpdateActions();
}
