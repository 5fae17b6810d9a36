// The main window's home view and path bar: where they sit in the frame,
// what they ask of the window, how scans reach them, and their shutdown.
#include "app/MainUnit.h"

#include "app/FileCommands.h"
#include "app/HomeViewController.h"
#include "app/PathBarController.h"
#include "app/ScanControl.h"
#include "app/TreeGrid.h"
#include "app/TreeGridContent.h"
#include "controls/FavoriteListView.h"
#include "controls/QxBarChartPainter.h"
#include "controls/gwPathViewer.h"
#include "core/GuiThreadQueue.h"
#include "shell/IconRegistry.h"
#include "shell/ShellDriveList.h"
#include "shell/ShellFolderList.h"
#include "shell/ShellUtils.h"

#include <QAction>
#include <QStackedWidget>
#include <QVBoxLayout>

void TFormMain::CreateHomeViewAndPathBar()
{
    FGuiQueue = std::make_unique<TGuiThreadQueue>();
    FShellFolders = std::make_unique<TShellFolderList>(*FGuiQueue);

    THomeViewHost host;
    host.ShowHomeView = [this] { ShowHomeView(); };
    host.IsHomeViewShown = [this] { return IsHomeViewShown(); };
    host.ShowPath = [this](const std::string& APath, bool ARescan) {
        FScanControl->ShowPath(APath, ARescan);
    };
    host.SetStatusPanelText = [this](int APanel, const QString& AText) { SetStatusPanelText(APanel, AText); };
    host.SetRemoveInvalidRecentItemsEnabled = [this](bool AEnabled) {
        ActionRemoveInvalidRecentItems->setEnabled(AEnabled);
    };
    host.SizeStrProc = [this]() -> THomeViewSizeStrProc {
        return FTreeContent ? FTreeContent->FileSizeStrProc() : nullptr;
    };
    FHomeView = std::make_unique<THomeViewController>(std::move(host), *FGuiQueue, FClientArea);
    // Nothing rebuilds the tiles until the window is complete.
    FHomeView->SetLockRefreshFavoriteItems(true);
    FHomeView->SetShellFolders(FShellFolders.get());
    // Icons of drive roots and special folders arrived: the tiles are rebuilt
    // and the grid's rows repainted with them.
    FShellFolders->OnPopulate = [this](TShellFolderList&) {
        FHomeView->ShellFoldersChange();
        FTreeContent->Grid()->viewport()->update();
    };
    FClientArea->addWidget(FHomeView->ListViewFavorites());
    // A tile's context menu is that of its folder.
    FHomeView->ListViewFavorites()->OnContextPopup = [this](const std::string& APath,
                                                            const QPoint& AScreenPos) {
        FFileCommands->ShowPathMenu(APath, AScreenPos);
    };
    // The grid's percentage painter is lent to the drive tiles.
    FTreeContent->SetPercentBarPainterReplacer(
        [this](std::unique_ptr<TQxBarChartPainter>& AOwned, std::unique_ptr<TQxBarChartPainter> ANew) {
            FHomeView->ReplacePercentBarPainter(AOwned, std::move(ANew));
        });

    // The path bar stands above the spacer and the client area.
    FPathViewer = new TgwPathViewer(FPanelMain);
    FPathViewer->setObjectName(QStringLiteral("gwPathViewer1"));
    FPathViewer->setFixedHeight(25);
    static_cast<QVBoxLayout*>(FPanelMain->layout())->insertWidget(0, FPathViewer);
    FPathBarHost = std::make_unique<TPathBarHostFunctions>();
    FPathBarHost->OnShowPath = [this](const std::string& APath, bool ARescan) {
        FScanControl->ShowPath(APath, ARescan);
    };
    FPathBarHost->OnShowHomeView = [this] { ActHomepageExecute(); };
    FPathBarHost->OnLastScanDir = [this] { return FScanControl->LastScanDir(); };
    FPathBarHost->OnHomeItemPaths = [this] {
        // The tiles in list order: drives, network locations, recent folders.
        std::vector<std::string> paths;
        const TFavoriteListView* view = FHomeView->ListViewFavorites();
        for (int i = 0; i < view->ItemCount(); ++i)
            paths.push_back(view->Item(i)->Path);
        return paths;
    };
    FPathBarHost->OnHomeMenuIcon = [this](const std::string& APath) {
        // Known icons only: the folder list's or the closed folder's.
        int index = FShellFolders->GetSysIconIndex(APath);
        if (index < 0)
            index = FShellFolders->GetClosedFolderIcon().IconIndex;
        return index >= 0 ? IconRegistry().Icon(index) : QIcon();
    };
    FPathBarHost->OnHomeImage = [this] { return ActHomepage->icon(); };
    FPathBar = new TPathBarController(FPathViewer, *FPathBarHost, *FGuiQueue, this);
}

void TFormMain::ConnectHomeViewAndPathBar()
{
    TScanControl* scan = FScanControl.get();
    connect(scan, &TScanControl::PathShown, this,
            [this](const std::string& APath) { FPathBar->SetShownPath(APath); });
    connect(scan, &TScanControl::DirScanStarting, this,
            [this](const std::string& APath) { FHomeView->AddRecentFolder(APath); });
    WireAction(ActHomepage, &TFormMain::ActHomepageExecute);
    connect(ActionRemoveInvalidRecentItems, &QAction::triggered, this,
            [this] { FHomeView->ActionRemoveInvalidRecentItemsExecute(); });
    connect(this, &TFormMain::LanguageApplied, this, [this] {
        FPathBar->Retranslate();
        // Group headers and drive texts are made by the rebuild.
        FHomeView->RefreshFavoriteItems();
    });
    FHomeView->StartChangeNotifier();
}

void TFormMain::DestroyHomeView()
{
    if (FHomeView) {
        // The tiles give back the lent painter before the controller goes,
        // and the controller goes before its queue and folder list.
        FTreeContent->SetPercentBarPainter(nullptr);
        FTreeContent->SetPercentBarPainterReplacer(nullptr);
        FHomeView->SetShellFolders(nullptr);
        FHomeView.reset();
    }
    FShellFolders.reset();
    FGuiQueue.reset();
}

bool TFormMain::IsHomeViewShown() const
{
    return FHomeView && FClientArea->currentWidget() == FHomeView->ListViewFavorites();
}

void TFormMain::ShowHomeView()
{
    TFavoriteListView* view = FHomeView->ListViewFavorites();
    FClientArea->setCurrentWidget(view);
    view->setFocus();
    FPathBar->SetShownPath(std::string());
    UpdateActions();
}

void TFormMain::ActHomepageExecute()
{
    FHomeView->ActHomepageExecute();
}
