// The window, column and recent-folder state: column texts and their bad
// tokens, the window's placement (first start, maximized, minimized, off
// screen, no drift), the recent folders in the ini file, and each load step
// standing on its own.
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "app/TreeViewStates.h"
#include "app/WindowState.h"
#include "controls/MRUDirList.h"
#include "controls/QxCanvas.h"
#include "core/GnuGettext.h"
#include "core/MountTable.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMainWindow>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTreeView>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// One main window with a five-column grid and the objects the store works on.
struct TWindowFixture
{
    // No rows and five columns; each column starts with its own width, 100 to 104, so every
    // token's effect can be told apart. Without the last-section stretch the header leaves column
    // 4's width alone, and a minimum of 0 lets small stored widths through.
    TWindowFixture() : Model(0, 5)
    {
        Tree.setModel(&Model);
        Tree.header()->setStretchLastSection(false);
        Tree.header()->setMinimumSectionSize(0);
        for (int i = 0; i < 5; ++i)
            Tree.header()->resizeSection(i, 100 + i);
        Window.setCentralWidget(&Tree);
    }
    // Takes the tree back from the window before the members are destroyed, because the tree is a
    // member the fixture destroys itself.
    ~TWindowFixture() { Window.takeCentralWidget(); }
    QHeaderView& Header() { return *Tree.header(); }

    // Declared first, so the window is destroyed after the tree and the model.
    QMainWindow Window;
    QStandardItemModel Model;
    QTreeView Tree;
    TMRUDirList Mru;
    TQuorvexTreeviewStates States;
};

class WindowStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FSavedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.path()));
        FPreviousHandler = SetMessageBoxHandler([this](TMessageBoxKind, const QString&, const QString& msg) {
            FErrors << msg;
            return false;
        });
        // Created only after the variable is set, so its file lands in the temporary folder.
        FSettings = std::make_unique<TSettings>();
    }
    void TearDown() override
    {
        // Puts back the handler and the variable taken in SetUp.
        SetMessageBoxHandler(FPreviousHandler);
        qputenv("XDG_CONFIG_HOME", FSavedConfigHome);
    }
    std::unique_ptr<TWindowStateStore> StoreFor(TWindowFixture& F)
    {
        // The recent list is passed as a getter, so a test can have it return null; the lambda
        // holds F by reference, so the store must not outlive F.
        return std::make_unique<TWindowStateStore>(
            *FSettings, F.Window, F.Header(), [&F] { return &F.Mru; }, F.States);
    }
    QString IniText() const
    {
        QFile file(FDir.path() + "/Quorvex/Quorvex.ini");
        // An empty string when nothing has been saved yet.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The 800 x 600 default, fitted on the screen with room for the frame
    // (the test screen is only 800 pixels wide).
    static QRect DefaultRect()
    {
        // Builds the rectangle a first start must give: the 800 x 600 default, fitted with the
        // frame margins of a window that has never been shown.
        TRect r;
        GetDefaultWindowRect(800, 600, r);
        const QMainWindow unshown;
        return TWindowStateStore::FitOnScreen(r.ToQRect(), TWindowStateStore::AvailableScreenAreas(),
                                              TWindowStateStore::FrameMargins(unshown));
    }

    QTemporaryDir FDir;
    QByteArray FSavedConfigHome;
    TMessageBoxHandler FPreviousHandler;
    QStringList FErrors;
    std::unique_ptr<TSettings> FSettings;
};

TEST_F(WindowStateTest, AHiddenColumnKeepsItsWidthThroughSaveAndLoad)
{
    {
        TWindowFixture f;
        auto store = StoreFor(f);
        const int widths[] = {250, 80, 120, 100, 90};
        for (int i = 0; i < 5; ++i)
            f.Header().resizeSection(i, widths[i]);
        // Hidden directly on the header, so the store must write the width as negative by itself.
        f.Header().hideSection(2); // hidden by the user, not by the store
        f.Header().moveSection(4, 0);
        EXPECT_EQ(store->GetColumnWidths(), QString("250,80,-120,100,90"));
        // Saved with column 2 hidden and column 4 moved to the front.
        store->SaveWindowState();
    }
    TWindowFixture f;
    auto store = StoreFor(f);
    // A fresh fixture loads what the first one saved.
    store->LoadWindowState();
    EXPECT_TRUE(f.Header().isSectionHidden(2));
    EXPECT_EQ(f.Header().sectionSize(0), 250);
    EXPECT_EQ(f.Header().visualIndex(4), 0);
    EXPECT_EQ(store->GetColumnWidths(), QString("250,80,-120,100,90"));
    f.Header().showSection(2);
    // Once shown again, the hidden column has its saved width, not a default one.
    EXPECT_EQ(f.Header().sectionSize(2), 120);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

TEST_F(WindowStateTest, BadWidthTokensKeepTheColumnAsItIs)
{
    // Each case starts from widths 100 to 104 with column 2 hidden, that is "-102"; SecondHidden
    // says whether column 2 must still be hidden afterwards.
    const struct
    {
        const char* Text;
        const char* Result;
        bool SecondHidden;
    } cases[] = {
        {"", "100,101,-102,103,104", true},
        {"300,abc,-2147483648,,-50", "300,101,-102,103,-50", true},
        {"0", "0,101,-102,103,104", true},
        {"250,80,-120", "250,80,-120,103,104", true},
        {"1e3,2147483648, 77 ,-0,x", "100,101,77,0,104", false},
    };
    for (const auto& c : cases) {
        TWindowFixture f;
        auto store = StoreFor(f);
        f.Header().hideSection(2);
        store->SetColumnWidths(c.Text);
        EXPECT_EQ(store->GetColumnWidths(), QString(c.Result)) << c.Text;
        // A hidden column stays hidden unless its own token shows it.
        EXPECT_EQ(f.Header().isSectionHidden(2), c.SecondHidden) << c.Text;
    }
}

TEST_F(WindowStateTest, MinimumWidthsAndClampedPositions)
{
    TWindowFixture f;
    auto store = StoreFor(f);
    // The minimum widths are applied to tokens from then on; column 4 has none.
    store->SetMinimumWidths({50, 50, 50, 50, 0});
    // 10 is raised to column 0's minimum of 50, while 0, the hidden "-5" and the 3 of the
    // unconstrained column are kept.
    store->SetColumnWidths("10,0,60,-5,3");
    EXPECT_EQ(store->GetColumnWidths(), QString("50,0,60,-5,3"));

    const struct
    {
        const char* Text;
        std::vector<int> Visual;
    } positions[] = {
        {"-5,1", {0, 1, 2, 3, 4}},
        {"4", {4, 0, 1, 2, 3}},
        {"99,x", {4, 0, 1, 2, 3}},
        {"", {0, 1, 2, 3, 4}},
    };
    for (const auto& p : positions) {
        TWindowFixture g;
        auto s = StoreFor(g);
        s->SetColumnPositions(p.Text);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(g.Header().visualIndex(i), p.Visual[size_t(i)]) << p.Text << " column " << i;
    }
}

TEST_F(WindowStateTest, FirstStartGivesTheCentredDefaultWindow)
{
    TWindowFixture f;
    auto store = StoreFor(f);
    std::vector<std::pair<int, int>> sorts;
    // Records every sort the store applies while loading.
    store->OnApplySort = [&](const TTreeViewState& s) {
        sorts.emplace_back(s.SortColumn(), s.SortDirection());
    };
    // Empty settings: a first start.
    store->LoadWindowState();
    EXPECT_EQ(f.Window.geometry(), DefaultRect());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(f.Window.width(),
              std::min(800, screen.width() - TWindowStateStore::FrameMargins(f.Window).left() -
                                TWindowStateStore::FrameMargins(f.Window).right()));
    EXPECT_EQ(f.Window.height(), 600);
    EXPECT_FALSE(f.Window.isMaximized());
    // Exactly one sort is applied on a first start, on column 1 with direction 1.
    EXPECT_EQ(sorts, (std::vector<std::pair<int, int>>{{1, 1}}));
    // The fixture's own widths stay; a first start does not overwrite them.
    EXPECT_EQ(store->GetColumnWidths(), QString("100,101,102,103,104"));
    EXPECT_EQ(f.Mru.Count(), 0);
    EXPECT_TRUE(FErrors.isEmpty());
}

// The stored placement is the client area: only a shown window has a frame
// (geometry() and frameGeometry() differ), and it comes back without drift too.
TEST_F(WindowStateTest, PlacementComesBackWithoutDrift)
{
    // Placed is the client rectangle; Stored is the line it must give, written as left, top,
    // right, bottom: 40 + 640 = 680 and 30 + 480 = 510.
    const struct
    {
        bool Shown;
        QRect Placed;
        const char* Stored;
    } cases[] = {
        {false, QRect(40, 30, 640, 480), "Position=40,30,680,510"},
        {true, QRect(60, 50, 600, 400), "Position=60,50,660,450"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown ? "shown" : "not shown");
        // Round 0 places the window; rounds 1 and 2 load what the round before saved and must get
        // the same rectangle, so any frame offset added at each save or load would show as a
        // shift.
        for (int round = 0; round < 3; ++round) {
            TWindowFixture f;
            auto store = StoreFor(f);
            store->LoadWindowState();
            if (c.Shown) {
                f.Window.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Window));
                // Without a frame both cases would test the same thing, so a missing frame stops
                // the case.
                ASSERT_NE(f.Window.frameGeometry(), f.Window.geometry()) << "a shown window has a frame";
            }
            if (round == 0)
                f.Window.setGeometry(c.Placed);
            EXPECT_EQ(f.Window.geometry(), c.Placed) << "round " << round;
            store->SaveWindowState();
        }
        EXPECT_TRUE(IniText().contains(c.Stored)) << IniText().toStdString();
    }
}

TEST_F(WindowStateTest, MaximizedReopensMaximizedAndMinimizedReopensNormal)
{
    {
        TWindowFixture f;
        auto store = StoreFor(f);
        // This normal rectangle is set before maximizing; restoring after the reload must still
        // give the default rectangle.
        f.Window.setGeometry(10, 10, 300, 200);
        f.Window.setWindowState(Qt::WindowMaximized);
        store->SaveWindowState();
    }
    {
        TWindowFixture f;
        auto store = StoreFor(f);
        store->LoadWindowState();
        EXPECT_TRUE(f.Window.windowState().testFlag(Qt::WindowMaximized));
        f.Window.setWindowState(Qt::WindowNoState);
        EXPECT_EQ(f.Window.geometry(), DefaultRect()) << "restored from maximized: the default rectangle";
        f.Window.setGeometry(40, 60, 400, 300);
        f.Window.setWindowState(Qt::WindowMinimized);
        store->SaveWindowState();
    }
    // The minimized window is saved with this state line.
    EXPECT_TRUE(IniText().contains("WindowState=1"));
    TWindowFixture f;
    auto store = StoreFor(f);
    store->LoadWindowState();
    EXPECT_EQ(f.Window.windowState(), Qt::WindowNoState);
    // It reopens in the normal state with the rectangle it had before it was minimized.
    EXPECT_EQ(f.Window.geometry(), QRect(40, 60, 400, 300));
}

TEST_F(WindowStateTest, ARectangleOnNoScreenGetsTheDefault)
{
    const QRect def(100, 100, 800, 600);
    // Two monitors side by side; together they reach x = 3200.
    const QList<QRect> screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    const struct
    {
        const char* Stored;
        QRect Result;
    } cases[] = {
        {"2000,100,2600,500", QRect(2000, 100, 600, 400)},  // second monitor
        {"3300,100,3900,500", def},                         // a monitor that is gone
        {"-900,-700,-100,-100", def},                       // left of everything
        {"1800,900,2000,1100", QRect(1800, 900, 200, 200)}, // partly on screen
        {"10,10,10,500", def},                              // no width
        {"500,500,100,100", def},                           // turned inside out
        {"-2147483648,0,2147483647,10", def},               // wider than any int
        {"1,2,3", def},
        {"", def},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWindowStateStore::RestoredGeometry(c.Stored, def, screens), c.Result) << c.Stored;

    // Through the full load, a rectangle far off every screen gives the fitted default.
    FSettings->SaveScreenStr("Position", "-9000,-9000,-8200,-8400");
    TWindowFixture f;
    auto store = StoreFor(f);
    store->LoadWindowState();
    EXPECT_EQ(f.Window.geometry(), DefaultRect());
}

// Absurd stored rectangles that touch a screen, and a default larger than a
// small or highly scaled screen: each is placed on the screen it covers most
// (the first when it covers none), no larger than that screen's available
// area less the frame, with the frame (and so the title bar) inside it.
TEST_F(WindowStateTest, EveryRectangleIsFittedOnAScreenWithItsTitleBarInReach)
{
    // The first screen's available area starts at y = 24.
    const QList<QRect> screens = {QRect(0, 24, 1920, 1016), QRect(1920, 0, 1280, 1024)};
    const QMargins frame(4, 30, 4, 4);
    const QRect def(100, 100, 800, 600);
    const struct
    {
        const char* Stored;
        QRect Result;
    } cases[] = {
        {"0,0,2147483647,2147483647", QRect(4, 54, 1912, 982)},
        {"-1000000000,-1000000000,1000000000,1000000000", QRect(4, 54, 1912, 982)},
        {"2000,-500,2600,500", QRect(2000, 30, 600, 990)},  // title bar above the screen
        {"1800,900,2000,1100", QRect(1716, 836, 200, 200)}, // across both, mostly the first
        {"3000,100,4000,600", QRect(2196, 100, 1000, 500)}, // off the right edge
        {"-100,500,900,2000", QRect(4, 54, 1000, 982)},     // taller than the screen
        {"100,200,900,800", QRect(100, 200, 800, 600)},     // already on screen
        {"3300,100,3900,500", def},                         // on no screen: the default
    };
    for (const auto& c : cases) {
        const QRect placed = TWindowStateStore::FitOnScreen(
            TWindowStateStore::RestoredGeometry(c.Stored, def, screens), screens, frame);
        EXPECT_EQ(placed, c.Result) << c.Stored;
        // With the frame added, the placed window lies wholly inside one screen.
        const QRect withFrame = placed.marginsAdded(frame);
        EXPECT_TRUE(std::any_of(screens.begin(), screens.end(), [&](const QRect& s) {
            return s.contains(withFrame);
        })) << c.Stored;
    }

    // The first start's default at twice the scale on a 1600 x 1000 screen
    // (800 x 500 device-independent pixels): 800 x 600 does not fit.
    const QList<QRect> scaled = {QRect(0, 0, 800, 500)};
    // The screen's rectangle is given twice to this form of the default.
    TRect wide = GetDefaultWindowRect(800, 600, scaled[0], scaled[0]);
    // The default is cut to the screen less the frame: 800 - 8 = 792 and 500 - 34 = 466.
    EXPECT_EQ(TWindowStateStore::FitOnScreen(wide.ToQRect(), scaled, frame), QRect(4, 30, 792, 466));
    // No screen at all: nothing to fit on.
    EXPECT_EQ(TWindowStateStore::FitOnScreen(def, {}, frame), def);
}

// The window and the settings dialog take the same rule from their stored
// rectangles: a giant stored window comes back within the screen.
TEST_F(WindowStateTest, AGiantStoredWindowComesBackWithinTheScreen)
{
    FSettings->SaveScreenStr("Position", "0,0,2147483647,2147483647");
    TWindowFixture f;
    auto store = StoreFor(f);
    store->LoadWindowState();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Checked on the real primary screen, with the frame the window actually has.
    const QRect withFrame = f.Window.geometry().marginsAdded(TWindowStateStore::FrameMargins(f.Window));
    EXPECT_TRUE(available.contains(withFrame)) << withFrame.width() << "x" << withFrame.height();
    EXPECT_GT(f.Window.geometry().width(), 0);
}

TEST_F(WindowStateTest, RecentFoldersRoundTripWithBlanksCommasAndQuotes)
{
    // A blank, a comma, double quotes and a line break, each in a folder name.
    const std::vector<std::string> folders = {"/home/u/My Files", "/srv/a,b", "/tmp/say \"hi\"", "/data",
                                              "/tmp/line\nbreak"};
    {
        TWindowFixture f;
        // Room for all of them, so none is dropped for lack of space.
        f.Mru.SetMaxItems(20);
        for (const std::string& folder : folders)
            f.Mru.AddDirectory(folder);
        auto store = StoreFor(f);
        store->SaveWindowState();
    }
    EXPECT_TRUE(
        IniText().contains("MRUDirList='\"/home/u/My Files\",\"/srv/a,b\",\"/tmp/say \"\"hi\"\"\",/data'"))
        << IniText().toStdString();
    TWindowFixture f;
    f.Mru.SetMaxItems(20);
    int changes = 0;
    f.Mru.OnChange = [&] { ++changes; };
    auto store = StoreFor(f);
    store->LoadWindowState();
    // A folder named with a line break cannot be kept in the ini file.
    EXPECT_EQ(f.Mru.Entries(), (std::vector<std::string>(folders.begin(), folders.end() - 1)));
    // The load fires one change event for the whole list, not one per folder.
    EXPECT_EQ(changes, 1);
}

// A drive root never stays in the recent list, also when the stored list
// holds one: it goes at load, with one change event.
TEST_F(WindowStateTest, StoredDriveRootsLeaveTheRecentListAtLoad)
{
    const QString mountInfo = FDir.filePath("mountinfo");
    QFile file(mountInfo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A mount table with "/" and "/home" on block devices, a sysfs "/sys", and a stick mounted at
    // "/media/my stick", the blank written in the mountinfo escape form.
    file.write("22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
               "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
               "28 27 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
               "30 27 0:40 / /media/my\\040stick rw - vfat /dev/sdb1 rw\n");
    file.close();
    TMountSources sources;
    sources.MountInfoFile = mountInfo.toStdString();
    // Both paths point at a folder that does not exist.
    sources.SysDevBlockDir = FDir.filePath("none").toStdString();
    sources.LabelDir = FDir.filePath("none").toStdString();
    const struct
    {
        const char* Stored;
        std::vector<std::string> Loaded;
    } cases[] = {
        {"'/,/home/user'", {"/home/user"}},
        {"'/srv/data,/home,\"/media/my stick\"'", {"/srv/data"}},
        {"'\"/media/my stick/photos\",/'", {"/media/my stick/photos"}},
        // Mounted but no drive, and a name that is not the mount point "/home".
        {"'/sys,/Home'", {"/sys", "/Home"}},
    };
    // Restored after the loop; the mount table is replaced for the whole process until then.
    const TMountSources previous = SetMountSources(sources);
    for (const auto& c : cases) {
        // Written straight to the settings, as if an earlier run had stored it.
        FSettings->SaveSettingStr(TWindowStateStore::MruDirListKey, c.Stored);
        TWindowFixture f;
        f.Mru.SetMaxItems(20);
        int changes = 0;
        f.Mru.OnChange = [&] { ++changes; };
        StoreFor(f)->LoadWindowState();
        EXPECT_EQ(f.Mru.Entries(), c.Loaded) << c.Stored;
        // Removing the drive roots during the load still fires only one change event.
        EXPECT_EQ(changes, 1) << c.Stored;
    }
    SetMountSources(previous);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

TEST_F(WindowStateTest, EachLoadStepStandsOnItsOwn)
{
    FSettings->SaveSettingStr(TWindowStateStore::MruDirListKey, "'/kept/one,/kept/two'");
    // The first token overflows an int; the second is valid.
    FSettings->SaveScreenStr("ColWidthsTreeView", "-2147483648,70");
    TWindowFixture f;
    // Hidden before the load, so a kept column shows as still hidden.
    f.Header().hideSection(0);
    auto store = StoreFor(f);
    // Every sort the load applies throws.
    store->OnApplySort = [](const TTreeViewState&) { throw EIntOverflow(); };
    store->LoadWindowState();
    // Exactly one error reaches the message handler, and the steps after it still run.
    EXPECT_EQ(FErrors, QStringList{"Integer overflow"});
    EXPECT_EQ(f.Mru.Entries(), (std::vector<std::string>{"/kept/one", "/kept/two"}));
    // The bad token leaves column 0 as it was, while the 70 after it is still applied.
    EXPECT_TRUE(f.Header().isSectionHidden(0)) << "the invalid width token keeps the column";
    EXPECT_EQ(f.Header().sectionSize(1), 70);
}

TEST_F(WindowStateTest, WithoutARecentListTheStoredOneIsKept)
{
    FSettings->SaveSettingStr(TWindowStateStore::MruDirListKey, "'/kept/one,\"/kept two\"'");
    TWindowFixture f;
    // In the list object but never stored.
    f.Mru.AddDirectory("/not/stored");
    // The list appears only after loading: loading skipped it, so saving
    // must not write it either (it would replace the user's list).
    TMRUDirList* list = nullptr;
    // The getter returns null until list is set, so loading and the first save run without a
    // recent list.
    TWindowStateStore store(
        *FSettings, f.Window, f.Header(), [&] { return list; }, f.States);
    store.LoadWindowState();
    store.SaveWindowState();
    // The first save leaves the stored list exactly as it was read.
    EXPECT_TRUE(IniText().contains("MRUDirList='/kept/one,\"/kept two\"'")) << IniText().toStdString();
    list = &f.Mru;
    store.SaveWindowState();
    // Once the list exists, saving writes it and replaces the stored one.
    EXPECT_TRUE(IniText().contains("MRUDirList='/not/stored'")) << IniText().toStdString();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

TEST_F(WindowStateTest, OtherViewsAreWrittenBackAsRead)
{
    // Stored values for the second view, which this fixture's header does not show.
    FSettings->SaveScreenStr("ColWidthsLargeFiles", "1,2,3");
    FSettings->SaveSettingStr("ColPositionsLargeFiles", "2,1,0");
    FSettings->SaveSettingInt("SortColumnLargeFiles", 3);
    FSettings->SaveSettingInt("SortDirectionLargeFiles", 7);
    {
        TWindowFixture f;
        auto store = StoreFor(f);
        store->LoadWindowState();
        store->SaveWindowState();
    }
    const QString ini = IniText();
    for (const char* line : {"ColWidthsLargeFiles=1,2,3", "ColPositionsLargeFiles=2,1,0",
                             "SortColumnLargeFiles=3", "SortDirectionLargeFiles=1", "SortColumnTreeView=1"})
        EXPECT_TRUE(ini.contains(line)) << line;
}

TEST_F(WindowStateTest, DefaultWidthsFitADateAndTwentyFourCharacters)
{
    // A large pixel font, so the widths must grow past their design values.
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    const QFontMetrics metrics(font);
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        const std::vector<int> widths = TWindowStateStore::DefaultColumnWidths(metrics, locale);
        ASSERT_EQ(widths.size(), 5u);
        // A late date and time, formatted the way each locale writes them.
        const QString date = locale.toString(QDate(2026, 12, 28), QLocale::ShortFormat) + " " +
                             locale.toString(QTime(23, 58), QLocale::ShortFormat);
        EXPECT_GT(widths[4], metrics.horizontalAdvance(date)) << date.toStdString();
        EXPECT_GT(widths[0], metrics.horizontalAdvance(QString(24, u'n')));
        // Column 1 keeps its design width of 90 whatever the font.
        EXPECT_EQ(widths[1], 90) << "sizes keep their design width";
    }
    const std::vector<int> small =
        TWindowStateStore::DefaultColumnWidths(QFontMetrics(QFont("DejaVu Sans", 6)), QLocale::c());
    EXPECT_EQ(small, (std::vector<int>{196, 90, 100, 285, 105})) << "never narrower than designed";
}

TEST_F(WindowStateTest, DefaultWidthsGoToTheHeaderAndAHiddenColumnKeepsItsOwn)
{
    TWindowFixture f;
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    f.Header().setFont(font);
    // Hidden before the defaults are applied.
    f.Header().hideSection(4);
    auto store = StoreFor(f);
    // Applies widths computed from the header's own font and the default locale.
    store->ApplyDefaultColumnWidths();
    const std::vector<int> widths = TWindowStateStore::DefaultColumnWidths(QFontMetrics(font), QLocale());
    EXPECT_EQ(f.Header().sectionSize(0), widths[0]);
    EXPECT_GT(widths[0], 196);
    EXPECT_TRUE(f.Header().isSectionHidden(4));
    // The hidden column takes the default width as its own and writes it as negative.
    EXPECT_TRUE(store->GetColumnWidths().endsWith(",-" + QString::number(widths[4])))
        << store->GetColumnWidths().toStdString();
    f.Header().showSection(4);
    // When shown, it has the default width it was given while hidden.
    EXPECT_EQ(f.Header().sectionSize(4), widths[4]);
}

} // namespace
