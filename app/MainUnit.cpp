// The main window's construction and shutdown order and the settings applied
// to its parts.
#include "app/MainUnit.h"

#include "app/AppIcon.h"
#include "app/CommandLineFolder.h"
#include "app/FileCommands.h"
#include "app/HomeViewController.h"
#include "app/LangUtils.h"
#include "app/PathBarController.h"
#include "app/QxSettings.h"
#include "app/ScanControl.h"
#include "app/TreeGridContent.h"
#include "app/TreeViewStates.h"
#include "app/WindowState.h"
#include "controls/FavoriteListView.h"
#include "controls/MRUDirList.h"
#include "core/GnuGettext.h"
#include "core/GuiThreadQueue.h"
#include "core/QxLogger.h"
#include "core/QxProfiler.h"
#include "shell/ShellDriveList.h"
#include "shell/ShellFileIcons.h"
#include "shell/ShellFolderList.h"

#include <QApplication>
#include <QHeaderView>
#include <QStackedWidget>

TFormMain::TFormMain(std::vector<std::string> Arguments, QWidget* Parent)
    : QMainWindow(Parent), FArguments(std::move(Arguments))
{
    CreateComponents();
    // Exceptions of the main thread are only logged (the application's
    // notify catches them); activation changes are logged.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState State) {
        if (State == Qt::ApplicationActive)
            Logger().Debug(QStringLiteral("application becomes active"));
        else if (State == Qt::ApplicationInactive)
            Logger().Debug(QStringLiteral("application becomes inactive"));
    });
    // The desktop's general font.
    setFont(QApplication::font());
    // Settings and their language.
    TSettings* settings = TSettings::GetInstance();
    settings->Load();
    UseLanguage(settings->LanguageCode());
    UseQtTranslation(GetCurrentLanguage());
    StartProfilerTimer(-1);
    TranslateTexts();
    StopProfilerTimerAndTrace(-1, "OnCreate1");
    FScanControl = std::make_unique<TScanControl>(*FTreeContent);
    FFileCommands = new TFileCommands(*FScanControl, *FTreeContent, this);
    CreateHomeViewAndPathBar();
    FShellFileIcons = std::make_unique<TShellFileIcons>(*FGuiQueue);
    ConnectParts();
    ConnectHomeViewAndPathBar();
    // The home view is in front; the grid waits behind it, disabled, with its
    // one root row (the prompt row until a folder is shown).
    FClientArea->setCurrentWidget(FHomeView->ListViewFavorites());
    FTreeContent->Grid()->setEnabled(false);
    FTreeContent->Grid()->RebuildRows(nullptr);
    setWindowTitle(QStringLiteral("Quorvex"));
    setWindowIcon(ApplicationIcon());
    FHomeView->RefreshDrives();
    // Drive roots and special folders get their icons in the background.
    std::vector<std::string> roots;
    for (int i = 0; i < FHomeView->ShellDriveList().Count(); ++i)
        roots.push_back(FHomeView->ShellDriveList().GetItem(i).Path());
    FShellFolders->Initialize(
        roots, std::vector<int>(std::begin(HomeViewSpecialFolders), std::end(HomeViewSpecialFolders)));
    // The start-up stages as the profiler trace names them.
    StopProfilerTimerAndTrace(-1, "OnCreate3");
    InitImageLists();
    StopProfilerTimerAndTrace(-1, "OnCreate4");
    FTreeContent->SetDefaultSort();
    StopProfilerTimerAndTrace(-1, "OnCreate5");
    CreateWindowState();
    FWindowState->LoadWindowState();
    ApplySettings();
    StopProfilerTimerAndTrace(-1, "OnCreate8");
    FHomeView->SetLockRefreshFavoriteItems(false);
    FHomeView->RefreshFavoriteItems();
    StopProfilerTimerAndTrace(-1, "OnCreate9");
    UpdateActions();
    ProcessCommandLine();
}

TFormMain::~TFormMain()
{
    // A late answer about the command line's folder shows nothing any more.
    FCommandLineFolder.reset();
    // Settings and the window's state are saved before anything stops, in
    // one write of the file.
    TSettings* settings = TSettings::GetInstance();
    settings->BeginBatch();
    settings->Save();
    FWindowState->SaveWindowState();
    settings->CommitBatch();
    FTreeContent->OnStoreTreeViewState = nullptr;
    FTreeContent->OnApplyTreeViewState = nullptr;
    FWindowState.reset();
    // The path bar goes first: its popups must not reach the window any more.
    delete FPathBar;
    FPathBar = nullptr;
    // The parts report nothing to the window from here on.
    FScanControl->disconnect(this);
    FTreeContent->disconnect(this);
    // Every scan thread stops and is joined, no row shows a node any more and
    // the tree is freed in the background; the scan control waits for the
    // freeing threads before the grid and its content go.
    FScanControl->Shutdown();
    FScanControl.reset();
    // The icon thread ends, and the folder lookup stops, before the grid
    // that shows their answers goes.
    FTreeContent->SetIconSources(nullptr, nullptr);
    FTreeContent->Icons().SetFolderProbe(nullptr, {});
    FShellFileIcons.reset();
    DestroyHomeView();
    FTreeContent.reset();
}

void TFormMain::InitImageLists()
{
    // Rows take their icons from the registry's small list (the system image
    // lists are views of the registry), the folder list and the icon thread;
    // the folder list's lookup started with the drive list.
    FTreeContent->SetIconSources(FShellFolders.get(), FShellFileIcons.get());
    TTreeGrid* grid = FTreeContent->Grid();
    FTreeContent->Icons().SetFolderProbe(FGuiQueue.get(), [grid] { grid->viewport()->update(); });
}

void TFormMain::ApplySettings()
{
    ApplySettings(*TSettings::GetInstance());
}

void TFormMain::ApplySettings(TSettings& ASettings)
{
    FScanControl->TimerTreeRefresh().setInterval(ASettings.TreeViewRefreshRate());
    // A view that borrows the grid's painter (the home view) must be lent
    // the new one before the grid frees the old one.
    FTreeContent->ApplySettings(ASettings);
    if (FHomeView)
        FHomeView->ListViewFavorites()->SetPaintBackgroundShape(FTreeContent->PaintBackgroundShape());
    if (TMRUDirList* list = RecentFolders())
        list->SetMaxItems(ASettings.MaxMruItems());
}

void TFormMain::CreateWindowState()
{
    TTreeGridContent& content = *FTreeContent;
    QHeaderView& columns = *content.Grid()->header();
    FWindowState = std::make_unique<TWindowStateStore>(
        *TSettings::GetInstance(), *this, columns, [this] { return RecentFolders(); },
        content.TreeViewStates());
    FWindowState->SetActiveState(content.GetActiveTreeViewState());
    FWindowState->SetMinimumWidths(std::vector<int>(size_t(columns.count()), columns.minimumSectionSize()));
    FWindowState->OnApplySort = [&content](const TTreeViewState& State) {
        content.Grid()->SortTree(State.SortColumn(),
                                 State.SortDirection() == sdAscending ? sdAscending : sdDescending);
    };
    FWindowState->OnStoreSort = [&content](TTreeViewState& State) {
        State.SetSortColumn(content.Grid()->Model().SortColumn());
        State.SetSortDirection(content.Grid()->Model().SortDirection());
    };
    TWindowStateStore* store = FWindowState.get();
    content.OnStoreTreeViewState = [store](TTreeViewState* State) { store->StoreTreeViewState(State); };
    content.OnApplyTreeViewState = [store](TTreeViewState* State) { store->ApplyTreeViewState(State); };
    // Stored widths, where there are any, replace the defaults.
    FWindowState->ApplyDefaultColumnWidths();
}

TMRUDirList* TFormMain::RecentFolders() const
{
    // The recent folders belong to the home view.
    return FHomeView ? &FHomeView->MRUDirList() : nullptr;
}
