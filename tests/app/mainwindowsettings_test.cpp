// The main window's settings and state: placement, columns, sort and recent
// folders from one run to the next, and the Options command whose dialog
// changes the grid at once (Apply), undoes it (Cancel) and switches the
// language of the window.
#include "app/LangUtils.h"
#include "app/MainUnit.h"
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "app/QxSettingsDlg.h"
#include "app/SettingsCommands.h"
#include "app/TreeGridContent.h"
#include "app/WindowState.h"
#include "controls/KvComboBox.h"
#include "controls/MRUDirList.h"
#include "controls/QxBarChartPainter.h"
#include "controls/QxCanvas.h"
#include "core/GnuGettext.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportPainterRegistry.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <typeinfo>

namespace {

// Settings in a config folder of their own, the shipped catalogues, English.
class MainWindowSettingsTest : public testing::Test
{
protected:
    // The config folder is switched before the settings instance is freed, so the instance built
    // on next use reads and writes only the temporary folder; the old value is kept for TearDown.
    void SetUp() override
    {
        FSavedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.path()));
        TSettings::FreeInstance(); // the next use reads this folder
        // Catalogues come from the locale folder found beside the test binary. English is made
        // both the running translation and the stored language, so the first menu title starts as
        // "&File".
        InitGnuGettext(FindLocaleFolder(QCoreApplication::applicationDirPath()));
        UseLanguage("en");
        TSettings::GetInstance()->SetLanguageCode("en");
        // The C locale keeps QLocale-based formatting the same on every machine the test runs on.
        QLocale::setDefault(QLocale::c());
        // Error boxes are collected in FErrors instead of being shown, and each is answered with
        // false. The tests end by expecting FErrors to be empty.
        FPreviousBox = SetMessageBoxHandler([this](TMessageBoxKind, const QString&, const QString& msg) {
            FErrors << msg;
            return false;
        });
        // Information boxes are only collected; the Options test expects none.
        FPreviousInfo = SetInformationBoxHandler([this](QWidget*, const QString& msg) { FInfos << msg; });
    }
    // SetUp is undone in reverse order. The settings instance is freed before the variable is
    // restored, so no later test keeps an instance tied to the temporary folder.
    void TearDown() override
    {
        SetInformationBoxHandler(FPreviousInfo);
        SetMessageBoxHandler(FPreviousBox);
        TSettings::FreeInstance();
        UseLanguage(QString());
        qputenv("XDG_CONFIG_HOME", FSavedConfigHome);
    }

    // A new run of the program: the settings are read from the file again.
    static std::unique_ptr<TFormMain> Restart()
    {
        // Callers let the previous window leave its scope block first, so the state it left is in
        // the file before the cached instance is dropped.
        TSettings::FreeInstance();
        return Start();
    }
    static std::unique_ptr<TFormMain> Start()
    {
        // The argument list holds only a program name.
        auto window = std::make_unique<TFormMain>(std::vector<std::string>{"quorvex"});
        window->show();
        // Events are processed so queued work from showing has run before the caller looks at the
        // window.
        QApplication::processEvents();
        return window;
    }
    // Runs Steps on the settings dialog once the Options command has opened it.
    static void Options(TFormMain& Window, const std::function<void(TDlgSettings&)>& Steps)
    {
        bool ran = false;
        // The handler is registered before the trigger because the dialog runs modally and trigger
        // returns only once it closes. If Steps leaves the dialog open, reject closes it so the
        // trigger can return.
        OnModalDialog<TDlgSettings>([&](TDlgSettings* Dialog) {
            ran = true;
            Steps(*Dialog);
            if (Dialog->isVisible())
                Dialog->reject();
        });
        Window.Action("ActConfig")->trigger();
        // ran stays false if no TDlgSettings reached the handler.
        EXPECT_TRUE(ran) << "the Options action opens the settings dialog";
    }
    static void Choose(TKvComboBox& Box, int Index)
    {
        Box.setCurrentIndex(Index);
        // setCurrentIndex alone does not emit activated, which QComboBox emits only for a user's
        // choice. It is emitted here so the dialog reacts as if the item was picked.
        emit Box.activated(Index);
    }
    static bool GridPaintsWith(TFormMain& Window, TQxBarChartPainterClass Class)
    {
        const TQxBarChartPainter* painter = Window.TreeContent().PercentBarPainter();
        // Dynamic types are compared, so a fresh painter made from Class serves only to read its
        // type. A grid with no painter never matches.
        return painter != nullptr && typeid(*painter) == typeid(*Class->Create());
    }
    static QString StoredRecentFolders()
    {
        return TSettings::GetInstance()->ReadSettingStr(TWindowStateStore::MruDirListKey, QString());
    }
    static QStringList MenuTitles(TFormMain& Window)
    {
        QStringList titles;
        // Each top-level menu is one action of the menu bar, and its text keeps the & mnemonic
        // marker.
        for (QAction* menu : Window.menuBar()->actions())
            titles << menu->text();
        return titles;
    }

    // The folder exists before SetUp runs and is removed only when the fixture is destroyed, after
    // TearDown.
    QTemporaryDir FDir;
    QByteArray FSavedConfigHome;
    TMessageBoxHandler FPreviousBox;
    TInformationBoxHandler FPreviousInfo;
    QStringList FErrors;
    QStringList FInfos;
};

TEST_F(MainWindowSettingsTest, WindowColumnsSortAndRecentFoldersComeBackAtTheNextStart)
{
    // One entry holds a space and one a comma inside quotes, so a correct reading gives three
    // folders, not four.
    const QString recent = "'\"/srv/My Files\",\"/data/a,b\",/home/u'";
    TSettings::GetInstance()->SaveSettingStr(TWindowStateStore::MruDirListKey, recent);
    int nameWidth = 0;
    int countWidth = 0;
    {
        auto window = Start();
        window->resize(730, 507); // within the 800-pixel test screen
        QHeaderView* header = window->VirtualFileTree()->header();
        // The widths are moved off whatever the window chose (+37, +11), so an equal width after
        // the restart can only come from the stored state.
        nameWidth = header->sectionSize(tgcName) + 37;
        countWidth = header->sectionSize(tgcFileCount) + 11;
        header->resizeSection(tgcName, nameWidth);
        header->resizeSection(tgcFileCount, countWidth);
        // The column is hidden after its resize, so its width is checked after it is shown again.
        header->hideSection(tgcFileCount);
        header->moveSection(header->visualIndex(tgcDate), 0);
        window->VirtualFileTree()->SortTree(tgcDate, sdAscending);
    }
    auto window = Restart();
    EXPECT_EQ(window->size(), QSize(730, 507));
    EXPECT_FALSE(window->isMaximized());
    QHeaderView* header = window->VirtualFileTree()->header();
    EXPECT_EQ(header->sectionSize(tgcName), nameWidth);
    EXPECT_TRUE(header->isSectionHidden(tgcFileCount));
    EXPECT_EQ(header->visualIndex(tgcDate), 0);
    EXPECT_EQ(window->VirtualFileTree()->Model().SortColumn(), tgcDate);
    EXPECT_EQ(window->VirtualFileTree()->Model().SortDirection(), sdAscending);
    // Showing a folder stores and applies the view's columns again.
    window->TreeContent().SetPaintNode(nullptr);
    EXPECT_TRUE(header->isSectionHidden(tgcFileCount));
    header->showSection(tgcFileCount);
    EXPECT_EQ(header->sectionSize(tgcFileCount), countWidth) << "a hidden column keeps its width";
    // The recent folders survive both runs, in the ini file and on the home view.
    TMRUDirList stored;
    // The limit is raised so the list's capacity cannot cut the comparison short.
    stored.SetMaxItems(20);
    stored.SetCommaText(StoredRecentFolders());
    EXPECT_EQ(stored.Entries(), (std::vector<std::string>{"/srv/My Files", "/data/a,b", "/home/u"}));
    const TMRUDirList* list = window->RecentFolders();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Entries(), stored.Entries());
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

TEST_F(MainWindowSettingsTest, AMaximizedWindowReopensMaximized)
{
    {
        auto window = Start();
        window->showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(window->isMaximized());
    }
    auto window = Restart();
    EXPECT_TRUE(window->windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(MainWindowSettingsTest, StoredStateThatCannotBeUsedFallsBackPartByPart)
{
    TSettings& settings = *TSettings::GetInstance();
    // A monitor that was removed, a width no column can have, a bad sort.
    settings.SaveScreenStr("Position", "-30000,-30000,-29000,-29300");
    // The first width is out of range, the second is not a number and only the third is usable.
    settings.SaveScreenStr("ColWidthsTreeView", "-2147483648,x,133");
    // 99 is past the last column, so the sort falls back.
    settings.SaveSettingInt("SortColumnTreeView", 99);
    settings.SaveSettingStr(TWindowStateStore::MruDirListKey, "'/kept/one,/kept/two'");
    // The stored string is read now, so the check at the end compares the exact text against what
    // the window writes back.
    const QString storedRecent = StoredRecentFolders();
    TRect defaultRect;
    GetDefaultWindowRect(800, 600, defaultRect);
    {
        auto window = Start();
        // Where the desktop lets programs place windows: at the default
        // place, give or take what the window system adds for the frame.
        if (TWindowStateStore::CanPlaceWindows()) {
            // A distance of up to 8 pixels allows for the frame the window system adds.
            EXPECT_LE((window->geometry().topLeft() - defaultRect.ToQRect().topLeft()).manhattanLength(), 8)
                << window->geometry().x() << "," << window->geometry().y();
        }
        // The default's size, fitted on the screen with room for the frame.
        const QMainWindow unshown;
        // An unshown QMainWindow supplies the frame margins, and FitOnScreen shrinks the default
        // rectangle to the available area.
        EXPECT_EQ(window->size(), TWindowStateStore::FitOnScreen(defaultRect.ToQRect(),
                                                                 TWindowStateStore::AvailableScreenAreas(),
                                                                 TWindowStateStore::FrameMargins(unshown))
                                      .size());
        QHeaderView* header = window->VirtualFileTree()->header();
        EXPECT_FALSE(header->isSectionHidden(tgcName)) << "the invalid width keeps the column";
        EXPECT_GE(header->sectionSize(tgcName), 196);
        EXPECT_EQ(header->sectionSize(tgcFileCount), 133) << "the tokens after it still count";
        // The out-of-range sort column falls back to the size column.
        EXPECT_EQ(window->VirtualFileTree()->Model().SortColumn(), tgcSize);
        const TMRUDirList* list = window->RecentFolders();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Entries(), (std::vector<std::string>{"/kept/one", "/kept/two"}));
    }
    EXPECT_EQ(StoredRecentFolders(), storedRecent) << "a bad column token must not cost the recent list";
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

TEST_F(MainWindowSettingsTest, ApplyChangesTheGridAtOnceAndCancelUndoesIt)
{
    TSettings& settings = *TSettings::GetInstance();
    // Saved before Start, so the window begins with painter 1 and truncating rounding.
    settings.SetBarChartPainterClass(PainterAt(1));
    settings.SetFileSizeRounding(rsTruncate);
    settings.Save();
    auto window = Start();
    TTreeGridContent& content = window->TreeContent();
    ASSERT_TRUE(GridPaintsWith(*window, PainterAt(1)));
    ASSERT_EQ(content.FileSizeStrProc(), TTreeGridContent::SizeFormatter(false));
    Options(*window, [&](TDlgSettings& d) {
        // The item is found by its text rather than a fixed index, since its position in the combo
        // box can change.
        Choose(*d.CmbBoxBarChartPaintStyle(), 3);
        const int bankers = d.CmbBoxRoundingStyle()->findText(RoundingStyleToText(rsBankers));
        ASSERT_GE(bankers, 0) << d.CmbBoxRoundingStyle()->itemText(0).toStdString();
        Choose(*d.CmbBoxRoundingStyle(), bankers);
        // Apply changes the grid while the dialog stays open; the Cancel after it must restore
        // both the grid and the settings.
        d.BtnApply()->click();
        EXPECT_TRUE(GridPaintsWith(*window, PainterAt(3)));
        EXPECT_EQ(content.FileSizeStrProc(), TTreeGridContent::SizeFormatter(true));
        EXPECT_TRUE(d.isVisible());
        d.BtnCancel()->click();
    });
    EXPECT_TRUE(GridPaintsWith(*window, PainterAt(1))) << "Cancel after Apply restores the painter";
    EXPECT_EQ(content.FileSizeStrProc(), TTreeGridContent::SizeFormatter(false));
    // Cancel also restores the stored painter class, not only the grid.
    EXPECT_EQ(settings.BarChartPainterClass(), PainterAt(1));

    Options(*window, [&](TDlgSettings& d) {
        Choose(*d.CmbBoxBarChartPaintStyle(), 2);
        // OK applies the choice and keeps it, in the grid and in the settings.
        d.BtnOK()->click();
    });
    EXPECT_TRUE(GridPaintsWith(*window, PainterAt(2)));
    EXPECT_EQ(settings.BarChartPainterClass(), PainterAt(2));
    EXPECT_TRUE(FInfos.isEmpty()) << "no scan tree: nothing to rescan";
}

TEST_F(MainWindowSettingsTest, ALanguageChosenInTheDialogRetranslatesTheWindowAndComesBack)
{
    {
        auto window = Start();
        ASSERT_EQ(MenuTitles(*window).first(), "&File");
        Options(*window, [&](TDlgSettings& d) {
            // The entry is looked up by its shown text; a negative index means the German
            // catalogue was not listed.
            const int german = d.ComboBoxLanguage()->findText("German [de]");
            ASSERT_GE(german, 0);
            Choose(*d.ComboBoxLanguage(), german);
            // A painter is changed along with the language, so a second setting is checked to
            // survive the retranslation and the restart.
            Choose(*d.CmbBoxBarChartPaintStyle(), 5);
            d.BtnOK()->click();
        });
        // Two titles are given in German. The other two pass through _() under the now active
        // language, so they match whatever the catalogue holds.
        EXPECT_EQ(MenuTitles(*window), (QStringList{"&Datei", _("&Analysis"), "E&xtras", _("&Help")}));
        EXPECT_EQ(window->Action("ActConfig")->text(), "&Einstellungen...");
        EXPECT_TRUE(GridPaintsWith(*window, PainterAt(5)));
    }
    // English is made active again before the restart, so German titles afterwards can only come
    // from the stored language code.
    UseLanguage("en");
    auto window = Restart();
    EXPECT_EQ(MenuTitles(*window).first(), "&Datei") << "the language comes back at the next start";
    EXPECT_TRUE(GridPaintsWith(*window, PainterAt(5)));
}

} // namespace
