// The main window's construction and shutdown order and the settings applied
// to its parts.
#include "app/MainUnit.h"

#include "app/AppIcon.h"
#include "app/FileCommands.h"
#include "app/LangUtils.h"
#include "app/QxSettings.h"
#include "app/ScanControl.h"
#include "app/TreeGridContent.h"
#include "core/GnuGettext.h"
#include "core/GuiThreadQueue.h"
#include "core/QxFileUtils.h"
#include "core/QxLogger.h"
#include "core/QxProfiler.h"
#include "shell/ShellFileIcons.h"
#include "shell/ShellFolderList.h"

#include <QApplication>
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
    FShellQueue = std::make_unique<TGuiThreadQueue>();
    FShellFolders = std::make_unique<TShellFolderList>(*FShellQueue);
    FShellFileIcons = std::make_unique<TShellFileIcons>(*FShellQueue);
    FScanControl = std::make_unique<TScanControl>(*FTreeContent);
    FFileCommands = new TFileCommands(*FScanControl, *FTreeContent, this);
    ConnectParts();
    // One root row (the prompt row until a folder is shown), enabled so that
    // it can be used.
    FTreeContent->Grid()->setEnabled(true);
    FClientArea->setCurrentWidget(FTreeContent->Grid());
    FTreeContent->Grid()->RebuildRows(nullptr);
    setWindowTitle(QStringLiteral("Quorvex"));
    setWindowIcon(ApplicationIcon());
    // The start-up stages as the profiler trace names them.
    StopProfilerTimerAndTrace(-1, "OnCreate3");
    InitImageLists();
    StopProfilerTimerAndTrace(-1, "OnCreate4");
    FTreeContent->SetDefaultSort();
    StopProfilerTimerAndTrace(-1, "OnCreate5");
    ApplySettings();
    StopProfilerTimerAndTrace(-1, "OnCreate8");
    StopProfilerTimerAndTrace(-1, "OnCreate9");
    UpdateActions();
    ProcessCommandLine();
}

TFormMain::~TFormMain()
{
    // Settings are saved before anything stops.
    TSettings::GetInstance()->Save();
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
    FShellFileIcons.reset();
    FShellFolders.reset();
    FTreeContent.reset();
}

void TFormMain::InitImageLists()
{
    // Rows take their icons from the registry's small list (the system image
    // lists are views of the registry), the folder list and the icon thread.
    FTreeContent->SetIconSources(FShellFolders.get(), FShellFileIcons.get());
    std::vector<std::string> driveRoots;
    GetDrives(AllDriveTypes, driveRoots);
    FShellFolders->Initialize(
        driveRoots, std::vector<int>(std::begin(HomeViewSpecialFolders), std::end(HomeViewSpecialFolders)));
}

void TFormMain::ApplySettings()
{
    FScanControl->TimerTreeRefresh().setInterval(TSettings::GetInstance()->TreeViewRefreshRate());
    FTreeContent->ApplySettings();
}
