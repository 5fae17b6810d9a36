// The main window's construction and shutdown order, the settings applied to
// it and the painting of the percentage column.
#include "app/MainUnit.h"

#include "app/AppIcon.h"
#include "app/LangUtils.h"
#include "app/QxSettings.h"
#include "app/ScanThread.h"
#include "app/TreeViewStates.h"
#include "controls/QxBarChartPainter.h"
#include "controls/QxColors.h"
#include "core/DebugOutput.h"
#include "core/GnuGettext.h"
#include "core/QxProfiler.h"
#include "core/TreeTypes.h"

#include <QApplication>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

TFormMain* FormMain = nullptr;

TFormMain::TFormMain(std::vector<std::string> Arguments, QWidget* Parent)
    : QMainWindow(Parent), FArguments(std::move(Arguments))
{
    FormMain = this;
    // The window's components.
    CreateImageLists();
    CreateComponents();
    // Nothing rebuilds the home view before the end of construction.
    FLockRefreshFavoriteItems = true;
    // Exceptions of the main thread are only logged (the application's
    // notify catches them); activation changes are logged.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState State) {
        if (State == Qt::ApplicationActive)
            AppActivate();
        else if (State == Qt::ApplicationInactive)
            AppDeactivate();
    });
    // The window's font.
    QFont font = this->font();
    SetIconTitleFont(font);
    setFont(font);
    // Settings and their language.
    TSettings* settings = TSettings::GetInstance();
    settings->Load();
    UseLanguage(settings->LanguageCode());
    UseQtTranslation(GetCurrentLanguage());
    // Every text of the window.
    StartProfilerTimer(-1);
    TranslateTexts();
    StopProfilerTimerAndTrace(-1, "OnCreate1");
    // Objects: shell lists, icon thread and requests, recent folders come
    // with the shell and home-view work; the scan-thread pool is here.
    CreateShellObjects();
    FScanThreads = std::make_unique<TDirScanThreadList>(9);
    FSelectedNodes.clear();
    ConnectScanControl();
    // The home view over the grid.
    CreateHomeView();
    // One root row (the prompt row until a folder is shown).
    FVirtualFileTree->RebuildRows(nullptr);
    // The flat painter of the percentage column's background shape.
    FBackgroundPainter =
        TQuorvexBarChartPainter::CreateWithParams(RGBToColor(0xD7, 0xD7, 0xD7), RGBToColor(0xF7, 0xF7, 0xF7));
    // Drive notifications.
    StartChangeNotifier();
    // The caption and the program's icon.
    setWindowTitle(QStringLiteral("Quorvex"));
    setWindowIcon(ApplicationIcon());
    // Per-view column state.
    FTreeViewStates = std::make_unique<TQuorvexTreeviewStates>();
    FActiveTreeViewState = FTreeViewStates->DirScanView();
    // The drive list of the home view.
    RefreshDrives();
    StopProfilerTimerAndTrace(-1, "OnCreate3");
    // Image lists.
    InitImageLists();
    StopProfilerTimerAndTrace(-1, "OnCreate4");
    // The grid's default sort.
    SetDefaultSort();
    StopProfilerTimerAndTrace(-1, "OnCreate5");
    // Window placement, column state and recent folders.
    LoadWindowState();
    // The settings in force.
    ApplySettings();
    StopProfilerTimerAndTrace(-1, "OnCreate8");
    // The home view is built once, now.
    FLockRefreshFavoriteItems = false;
    RefreshFavoriteItems();
    StopProfilerTimerAndTrace(-1, "OnCreate9");
    // Taskbar progress has no portable Linux form: left out.
    ProcessCommandLine();
}

TFormMain::~TFormMain()
{
    // Settings and window state are saved before anything stops.
    TSettings::GetInstance()->Save();
    SaveWindowState();
    // Every scan thread stops and is joined; a message box a scan thread
    // waits for is cancelled rather than waited for.
    ShutdownScanThreads();
    // The change notifier goes with the shell objects (below).
    // No row may show a node any more; then the tree is freed in the
    // background while the rest is taken down.
    FVirtualFileTree->ClearRows();
    FSelectedNodes.clear();
    FPaintNode = nullptr;
    FMainScanThread = nullptr;
    std::unique_ptr<TDestroyGroupNodeThread> freeing;
    if (FRootNode != nullptr) {
        freeing = std::make_unique<TDestroyGroupNodeThread>(FRootNode);
        FRootNode = nullptr;
        freeing->start();
    }
    ::DrainRetiredNodes();
    // Owned objects.
    FreeShellObjects();
    FDrives.clear();
    FPercentBarPainter.reset();
    FBackgroundPainter.reset();
    FTreeViewStates.reset();
    FActiveTreeViewState = nullptr;
    // The grid calls back into this window; it goes before the window does.
    delete FVirtualFileTree;
    FVirtualFileTree = nullptr;
    // The tree-freeing threads, this one and those of earlier rescans, end
    // before the window does.
    if (freeing)
        freeing->wait();
    WaitForTreeFreeingThreads();
    if (FormMain == this)
        FormMain = nullptr;
}

// ---------------------------------------------------------------------------
// Settings applied to the window

void TFormMain::ApplySettings()
{
    TSettings* settings = TSettings::GetInstance();
    FTimerTreeRefresh.setInterval(settings->TreeViewRefreshRate());
    FFileSizeStrProc = SizeFormatter(settings->FileSizeRounding() == rsBankers);
    TQxBarChartPainterClass painterClass = settings->BarChartPainterClass();
    if (painterClass == nullptr)
        painterClass = DefaultBarChartPainterClass();
    FPercentBarPainter = painterClass->Create();
    FPaintBackgroundShape = settings->PaintOptions().Contains(poPaintBackgroundShape);
    // The recent folders' maximum and the home view's painter follow with
    // the home view.
    FVirtualFileTree->viewport()->update();
}

void TFormMain::SetPercentBarPainter(std::unique_ptr<TQxBarChartPainter> Painter)
{
    FPercentBarPainter = std::move(Painter);
    FVirtualFileTree->viewport()->update();
}

// ---------------------------------------------------------------------------
// Percentage column

void TFormMain::VirtualFileTreeAfterCellPaint(QPainter& Painter, const TTreeGridRow& Row, int Column,
                                              const QRect& CellRect, bool Selected)
{
    if (Column != tgcPercent)
        return;
    const QRect area = CellRect.adjusted(1, 1, -1, -1);
    if (area.isEmpty())
        return;
    const QPalette::ColorGroup group = FVirtualFileTree->hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor background =
        FVirtualFileTree->palette().color(group, Selected ? QPalette::Highlight : QPalette::Base);
    TQxCanvasComposer composer(Painter, TRect::FromQRect(area), background);
    TQxCanvas& canvas = composer.Canvas();
    canvas.SetFont(FVirtualFileTree->font());
    const TRect R = TRect::FromQRect(area);
    if (FPaintBackgroundShape && !Selected && FBackgroundPainter)
        FBackgroundPainter->DrawBar(canvas, R, QString(), 1.0);
    if (FPaintNode == nullptr || Row.Node == nullptr || !FPercentBarPainter)
        return;
    const int64_t total = PaintNodeSize();
    if (total <= 0)
        return;
    const double ratio = static_cast<double>(Row.Node->GetSize()) / static_cast<double>(total);
    if (ratio > 1.0) {
        // A child summed while its parent was busy.
        std::string line = "ratio = ";
        line += RatioText(ratio).toStdString();
        line += ", ";
        line += Row.Node->GetFullPathName();
        OutputDebugLine(line);
    }
    const QString text = PercentText(ratio);
    // A selected bar is drawn with the caller's brush: the row's selection colour.
    if (Selected) {
        canvas.SetBrushColor(QColorToColor(background));
        FPercentBarPainter->DrawSelectedBar(canvas, R, text, ratio);
    } else
        FPercentBarPainter->DrawBar(canvas, R, text, ratio);
}

int64_t TFormMain::PaintNodeSize()
{
    // The shown root's total is the same for every row of one paint; a
    // scanning root's live sum is computed once per paint, not per row.
    const int cycle = FVirtualFileTree->PaintCycle();
    if (cycle != FPaintNodeSizeCycle || FPaintNode != FPaintNodeSizeNode) {
        FPaintNodeSizeCycle = cycle;
        FPaintNodeSizeNode = FPaintNode;
        FPaintNodeSize = FPaintNode != nullptr ? FPaintNode->GetSize() : 0;
    }
    return FPaintNodeSize;
}
