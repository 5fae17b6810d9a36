// The main window's start and shutdown: components, actions, menus, the
// command line, closing while a scan runs, and switching the language.
#include "tests/app/GridTestSupport.h"

#include "app/AppException.h"
#include "app/AppIcon.h"
#include "app/CommandLineFolder.h"
#include "app/HomeViewController.h"
#include "app/LangUtils.h"
#include "app/QxSettings.h"
#include "controls/FavoriteListView.h"
#include "controls/gwPathViewer.h"
#include "core/GnuGettext.h"
#include "core/QxFileUtils.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportMoCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Turns a menu's or tool bar's actions into their object names, with "-" for each separator, so a
// whole layout can be compared as one string list.
QStringList Names(const QList<QAction*>& Actions)
{
    QStringList names;
    for (QAction* action : Actions)
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

TEST(MainWindowTest, StartWithoutArgumentsShowsTheHomeViewBeforeThePromptRow)
{
    DebugCapture capture;
    auto window = MakeWindow();
    window->show();
    EXPECT_EQ(window->windowTitle(), "Quorvex");
    TTreeGrid* grid = window->VirtualFileTree();
    // The home view is in front; the grid waits behind it, disabled, with
    // its prompt row.
    EXPECT_TRUE(window->IsHomeViewShown());
    EXPECT_TRUE(window->HomeView().ListViewFavorites()->isVisible());
    // In front and focused: the arrow keys move among the tiles at once.
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    EXPECT_TRUE(window->HomeView().ListViewFavorites()->hasFocus());
    EXPECT_FALSE(grid->isVisible());
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_EQ(window->PathViewer()->PathParts(), std::vector<std::string>{"Home"});
    // Even before any scan the grid has a root row; its node stays null until a folder is shown.
    ASSERT_NE(grid->Model().RootRow(), nullptr);
    EXPECT_EQ(grid->Model().RootRow()->Node, nullptr);
    EXPECT_EQ(window->ScanControl().RootNode(), nullptr);
    EXPECT_FALSE(window->ScanControl().TimerTreeRefresh().isActive());
    EXPECT_FALSE(window->ScanControl().TimerStatusBar().isActive());
    EXPECT_FALSE(window->TreeContent().TimerAniSearch().isActive());
    // At start only the garbage timer runs, every 10000 ms. The tree refresh, status bar and
    // search timers wait for a scan or a search, and the refresh interval comes from the settings.
    EXPECT_TRUE(window->TreeContent().TimerGarbage().isActive());
    EXPECT_EQ(window->TreeContent().TimerGarbage().interval(), 10000);
    EXPECT_EQ(window->ScanControl().TimerTreeRefresh().interval(),
              TSettings::GetInstance()->TreeViewRefreshRate());
    // With no folder given, the logged command line holds the program name alone.
    EXPECT_TRUE(capture.HasLineWith("CmdLine: quorvex"));
    EXPECT_TRUE(capture.HasLineWith("show main form"));
    // The startup traces are matched by their prefixes only. Neither their order nor any other
    // steps are checked.
    for (const char* trace :
         {"OnCreate1: ", "OnCreate3: ", "OnCreate4: ", "OnCreate5: ", "OnCreate8: ", "OnCreate9: "})
        EXPECT_TRUE(capture.HasLineWith(trace)) << trace;
}

TEST(MainWindowTest, MenusToolBarActionsAndShortcuts)
{
    auto window = MakeWindow();
    const QList<QAction*> menus = window->menuBar()->actions();
    // The menus are checked by index, so their order is fixed: the File menu comes first, then
    // three more, each compared entry by entry.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(Names(menus[0]->menu()->actions()),
              QStringList({"ActDirSelect", "ActionRemoveInvalidRecentItems", "-", "ActShellOpenFile",
                           "ActDelete", "-", "ActionExitApplication"}));
    EXPECT_EQ(Names(menus[1]->menu()->actions()),
              QStringList({"ActHomepage", "ActRefresh", "ActRefreshNode", "ActStopScan"}));
    EXPECT_EQ(Names(menus[2]->menu()->actions()),
              QStringList({"ActOpenInExplorer", "ActSaveScanResult", "-", "ActConfig"}));
    EXPECT_EQ(Names(menus[3]->menu()->actions()), QStringList({"ActionHomepage", "Action1"}));
    // The tool bar is looked up by its object name, so renaming it breaks this lookup.
    QToolBar* toolBar = window->findChild<QToolBar*>("ActionToolBar1");
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(Names(toolBar->actions()),
              QStringList({"ActDirSelect", "ActDelete", "-", "ActRefresh", "ActStopScan", "-",
                           "ActOpenInExplorer", "ActSaveScanResult", "ActConfig"}));

    EXPECT_EQ(window->Action("ActDirSelect")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(window->Action("ActRefresh")->shortcut(), QKeySequence("F5"));
    EXPECT_EQ(window->Action("ActRefreshNode")->shortcut(), QKeySequence("Ctrl+F5"));
    EXPECT_EQ(window->Action("ActOpenInExplorer")->shortcut(), QKeySequence("Ctrl+E"));
    EXPECT_EQ(window->Action("ActSaveScanResult")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(window->Action("ActHomepage")->shortcut(), QKeySequence("Alt+Home"));
    EXPECT_EQ(window->Action("ActDelete")->shortcuts(),
              QList<QKeySequence>({QKeySequence("Del"), QKeySequence("Shift+Del")}));
    // Enter and Del act only while the grid has the focus.
    for (const char* name : {"ActDelete", "ActShellOpenFile"}) {
        EXPECT_EQ(window->Action(name)->shortcutContext(), Qt::WidgetShortcut) << name;
        // A WidgetShortcut fires only on the widget that holds the action, which is why both
        // actions must be added to the grid itself.
        EXPECT_TRUE(window->VirtualFileTree()->actions().contains(window->Action(name))) << name;
    }
    EXPECT_EQ(window->Action("ActRefresh")->property("category").toString(), "Analysis");
    EXPECT_EQ(window->Action("ActionHomepage")->property("category").toString(), "Help");
    // Only the window's direct child actions that have an object name are checked, and each of
    // them must carry a text.
    for (QAction* action : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!action->objectName().isEmpty()) {
            EXPECT_FALSE(action->text().isEmpty()) << action->objectName().toStdString();
        }
    }
}

TEST(MainWindowTest, StatusPanelOneKeepsItsWidthWhenTheWindowResizes)
{
    auto window = MakeWindow();
    window->show();
    QWidget* panel0 = window->statusBar()->findChild<QWidget*>("StatusPanel0");
    QWidget* panel1 = window->statusBar()->findChild<QWidget*>("StatusPanel1");
    ASSERT_TRUE(panel0 && panel1);
    window->resize(900, 400);
    QApplication::processEvents();
    const int wide = panel0->width();
    window->resize(700, 400);
    QApplication::processEvents();
    // When the window shrinks from 900 to 700 pixels, panel 1 stays 200 wide and panel 0 gives up
    // the width.
    EXPECT_EQ(panel1->width(), 200);
    EXPECT_LT(panel0->width(), wide);
}

TEST(MainWindowTest, StartWithAFolderScansIt)
{
    TTempTree tree;
    tree.File("a/one.bin", 1000);
    tree.File("a/two.bin", 3000);
    tree.File("b.bin", 500);
    auto window = MakeWindow({"quorvex", tree.Path()});
    window->show();
    // Shown once a worker has found it a folder.
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->ScanControl().RootNode() != nullptr; }));
    EXPECT_EQ(window->ScanControl().RootNode()->Name(), tree.Path());
    EXPECT_FALSE(window->IsHomeViewShown());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex - ") + QString::fromStdString(tree.Path()));
    EXPECT_EQ(window->ScanControl().LastScanDir(), tree.Path());
    // The tree and the time are final only once no scan thread remains and the refresh timer has
    // stopped.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return window->ScanControl().ScanThreads()->IsEmpty() &&
               !window->ScanControl().TimerTreeRefresh().isActive();
    }));
    // The end of the scan shows its time and the tree.
    EXPECT_TRUE(window->StatusPanelText(1).endsWith(" sec.")) << window->StatusPanelText(1).toStdString();
    TTreeGridRow* root = window->VirtualFileTree()->Model().RootRow();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Node, window->ScanControl().RootNode());
    // The sizes add up to 1000 + 3000 + 500 = 4500. The root row has two children: folder "a" and
    // file "b.bin".
    EXPECT_EQ(window->ScanControl().RootNode()->GetSize(), 4500);
    EXPECT_EQ(root->ChildCount(), 2);
}

TEST(MainWindowTest, StartWithAFileOrAMissingPathIgnoresIt)
{
    TTempTree tree;
    tree.File("file.txt", 10);
    // A file and a missing path take the same route. The folder check stops waiting, and no root
    // node, scan thread or new title appears. The raw argument is still logged.
    for (const std::string& argument : {tree.Path("file.txt"), tree.Path("missing")}) {
        DebugCapture capture;
        auto window = MakeWindow({"quorvex", argument});
        ASSERT_NE(window->CommandLineFolder(), nullptr);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !window->CommandLineFolder()->IsWaiting(); }));
        EXPECT_TRUE(window->IsHomeViewShown());
        EXPECT_EQ(window->ScanControl().RootNode(), nullptr);
        EXPECT_EQ(window->windowTitle(), "Quorvex");
        EXPECT_TRUE(window->ScanControl().ScanThreads()->IsEmpty());
        EXPECT_TRUE(capture.HasLineWith("CmdLine: quorvex " + argument));
    }
}

TEST(MainWindowTest, CloseWhileAScanRunsSavesStopsAndJoins)
{
    TTempTree tree;
    tree.File("x.bin", 10);
    auto window = MakeWindow();
    std::atomic<bool> scanning{false};
    std::atomic<bool> ended{false};
    // The scan function is replaced. It flags its start, blocks until the scanner is told to stop,
    // then flags its end. The atomics are shared with the worker thread.
    window->ScanControl().SetScanFunction(
        [&](TDirScanner& Scanner, const std::string&, const TDirScanOptions&) {
            scanning = true;
            HoldUntilStopped(Scanner);
            ended = true;
        });
    window->show();
    window->ScanControl().ScanDir(tree.Path());
    ASSERT_TRUE(SleepUntil([&] { return scanning.load(); }));
    EXPECT_FALSE(window->ScanControl().ScanThreads()->IsEmpty());
    EXPECT_TRUE(window->ScanControl().TimerTreeRefresh().isActive());

    const QString ini = TSettings::GetFileName();
    // The ini file is removed first, so finding it afterwards proves that the shutdown wrote it.
    QFile::remove(ini);
    window->close();
    EXPECT_FALSE(window->isVisible());
    window.reset(); // the destructor stops the scan and waits for its thread
    // "ended" can only be true if the scan was stopped and the worker left HoldUntilStopped before
    // the window was gone.
    EXPECT_TRUE(ended.load());
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "settings saved at shutdown";
    EXPECT_TRUE(file.readAll().contains("GroupSmallFiles="));
}

TEST(MainWindowTest, LanguageSwitchRetranslatesTheWindow)
{
    QTemporaryDir locale;
    // A catalogue for the code "xx" translates five texts. Binding its folder lets
    // ApplyLanguage("xx") find it.
    ASSERT_TRUE(CompileCatalogue(locale.path(), "xx",
                                 {{"&File", "&Akte"},
                                  {"E&xit", "&Ende"},
                                  {"Size", "Umfang"},
                                  {"Close the program", "Schluss"},
                                  {"Home", "Heim"}}));
    InitGnuGettext(locale.path());
    auto window = MakeWindow();
    QMenu* fileMenu = window->menuBar()->actions()[0]->menu();
    EXPECT_EQ(fileMenu->title(), "&File");
    int applied = 0;
    // Counting LanguageApplied checks that each switch emits it exactly once.
    QObject::connect(window.get(), &TFormMain::LanguageApplied, [&] { ++applied; });

    window->ApplyLanguage("xx");
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(fileMenu->title(), "&Akte");
    EXPECT_EQ(window->Action("ActionExitApplication")->text(), "&Ende");
    EXPECT_EQ(window->Action("ActionExitApplication")->statusTip(), "Schluss");
    // The header text comes from the grid model's headerData, so the switch must reach the model
    // too. The path bar's "Home" part must change as well.
    EXPECT_EQ(window->VirtualFileTree()->model()->headerData(tgcSize, Qt::Horizontal).toString(), "Umfang");
    EXPECT_EQ(window->PathViewer()->PathParts(), std::vector<std::string>{"Heim"});

    // Going back to "en" restores the English texts. UseLanguage(QString()) at the end resets the
    // language for the tests that follow.
    window->ApplyLanguage("en");
    EXPECT_EQ(fileMenu->title(), "&File");
    EXPECT_EQ(window->VirtualFileTree()->model()->headerData(tgcSize, Qt::Horizontal).toString(), "Size");
    UseLanguage(QString());
}

TEST(MainWindowTest, EscapedExceptionsAreOnlyLogged)
{
    DebugCapture capture;
    // An exception handed directly to AppException is expected to produce only an ERROR log line
    // carrying its message.
    AppException(std::runtime_error("disk on fire"));
    EXPECT_TRUE(capture.HasLineWith("ERROR"));
    EXPECT_TRUE(capture.HasLineWith("disk on fire"));
}

} // namespace

// The folder of the command line is made absolute and normal on its bytes;
// a link in it stays a link.
TEST(MainWindowTest, StartWithARelativeOrUntidyFolderScansItsAbsoluteNormalForm)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    // "link" is a directory link to "a". Its expected form keeps "/link" and does not resolve it
    // to "/a".
    std::filesystem::create_directory_symlink("a", tree.Path("link"));
    const std::string previous = GetCurrentDir();
    // The working directory is moved into the tree so that relative arguments resolve there. It is
    // changed back after the loop.
    ASSERT_EQ(::chdir(tree.Path().c_str()), 0);
    const std::string here = GetCurrentDir(); // as the system names it
    // Normalising works on the text alone. "a/../a//." drops ".." together with its "a", the
    // doubled slash and the trailing ".", giving here + "/a". The "//" in front of "/" + here
    // folds to one slash.
    const struct
    {
        std::string Argument;
        std::string Expected;
    } cases[] = {
        {".", here},
        {"./a/", here + "/a"},
        {"a/../a//.", here + "/a"},
        {"link/", here + "/link"},
        {"/" + here + "//a/", here + "/a"},
    };
    // Each case starts its own window and waits for its scan to finish before the next case
    // begins.
    for (const auto& c : cases) {
        auto window = MakeWindow({"quorvex", c.Argument});
        ASSERT_TRUE(ProcessEventsUntil([&] { return window->ScanControl().RootNode() != nullptr; }))
            << c.Argument;
        EXPECT_EQ(window->ScanControl().RootNode()->Name(), c.Expected) << c.Argument;
        EXPECT_EQ(window->ScanControl().LastScanDir(), c.Expected) << c.Argument;
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex - ") + QString::fromStdString(c.Expected));
        EXPECT_TRUE(ProcessEventsUntil([&] {
            return window->ScanControl().ScanThreads()->IsEmpty() &&
                   !window->ScanControl().TimerTreeRefresh().isActive();
        })) << c.Argument;
    }
    ASSERT_EQ(::chdir(previous.c_str()), 0);
}

TEST(MainWindowTest, TheWindowShowsTheApplicationsIcon)
{
    auto window = MakeWindow();
    const QImage shown = window->windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(shown.isNull());
    // The icons are compared pixel by pixel at 32 by 32.
    EXPECT_EQ(shown, ApplicationIcon().pixmap(32, 32).toImage());
}

// Qt's own texts (standard buttons, key names) follow the program's language.
TEST(MainWindowTest, QtsOwnTextsFollowTheLanguage)
{
    auto window = MakeWindow();
    // The Cancel text is read from a new button box on each call, so it reflects the Qt
    // translation active at that moment.
    const auto cancelText = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    };
    // NativeText key names come from Qt's translation, so Ctrl reads "Strg" in German.
    const auto keyText = [] { return QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText); };
    ASSERT_EQ(cancelText(), QStringLiteral("Cancel"));
    window->ApplyLanguage("de");
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(keyText(), QStringLiteral("Strg+S"));
    window->ApplyLanguage("en");
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(keyText(), QStringLiteral("Ctrl+S"));
    // A language Qt has no catalogue for leaves its texts in English.
    EXPECT_FALSE(UseQtTranslation(QStringLiteral("xx")));
    // The regional code "de_AT" is accepted and gives German texts. An empty code returns false
    // and brings back the English texts.
    EXPECT_TRUE(UseQtTranslation(QStringLiteral("de_AT")));
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
    EXPECT_FALSE(UseQtTranslation(QString()));
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    UseLanguage(QString());
}
