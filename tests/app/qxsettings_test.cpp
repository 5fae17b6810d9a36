// The settings store: defaults, the file the first exit writes, loading each
// option on its own, the scan-settings flag and the accessors of other parts.
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "core/AtomicFileWriter.h"
#include "core/GnuGettext.h"
#include "tests/support/SupportQStringPrinter.h"
#include "tests/support/SupportSyncCounter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Each test gets its own temporary config home and the en_GB language. Message boxes are recorded
// in FBoxes instead of being shown.
class QxSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is saved so TearDown can put it back. Test 86 expects GetFileName to lie
        // under FDir, so each test's ini file stays apart from the user's and from other tests.
        FSavedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.path()));
        // The language is fixed so the default LanguageCode checked in ExpectDefaults and the
        // message texts compare as en_GB.
        UseLanguage("en_GB");
        // Each box's text is appended to FBoxes and the box is answered false. Any kind other than
        // mbkError fails the test from inside the handler.
        FPreviousHandler =
            SetMessageBoxHandler([this](TMessageBoxKind kind, const QString&, const QString& msg) {
                FBoxes.append(msg);
                EXPECT_EQ(kind, mbkError);
                return false;
            });
    }
    void TearDown() override
    {
        // The previous handler is put back before the lambda, which captures this, is destroyed
        // with the fixture.
        SetMessageBoxHandler(FPreviousHandler);
        UseLanguage(QString());
        qputenv("XDG_CONFIG_HOME", FSavedConfigHome);
    }
    QString IniPath() const { return FDir.path() + "/Quorvex/Quorvex.ini"; }
    // The file is replaced with content as given. The folder is made first because a test may
    // write before any TSettings object exists. ASSERT_TRUE here leaves only this helper on
    // failure.
    void WriteIni(const QByteArray& content)
    {
        QDir().mkpath(FDir.path() + "/Quorvex");
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray ReadIni() const
    {
        QFile file(IniPath());
        // A file that can't be opened reads as an empty array, so a missing ini compares equal to
        // empty content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A fresh object loaded from settingsSection as the "Settings" section.
    std::unique_ptr<TSettings> LoadFrom(const QByteArray& settingsSection)
    {
        // Every call overwrites the whole file, so keys from an earlier LoadFrom don't carry over.
        // The new object starts from its defaults before Load.
        WriteIni("[Settings]\n" + settingsSection);
        auto settings = std::make_unique<TSettings>();
        settings->Load();
        return settings;
    }

    QTemporaryDir FDir;
    QByteArray FSavedConfigHome;
    TMessageBoxHandler FPreviousHandler;
    QStringList FBoxes;
};

// These are the values a TSettings holds with nothing stored, e.g. a 1048576-byte group size, a
// 500 refresh rate, 20 MRU items and truncating rounding.
void ExpectDefaults(const TSettings& s)
{
    EXPECT_TRUE(s.GroupSmallFiles());
    EXPECT_EQ(s.GroupFileSize(), 1048576);
    EXPECT_EQ(s.LanguageCode(), "en_GB");
    EXPECT_FALSE(s.ScanSettingsChanged());
    EXPECT_EQ(s.TreeViewRefreshRate(), 500);
    EXPECT_EQ(s.PaintOptions(), TQxPaintOptions::Of({poPaintBackgroundShape}));
    EXPECT_EQ(s.FileSizeRounding(), rsTruncate);
    EXPECT_EQ(s.BarChartPainterClass(), DefaultBarChartPainterClass());
    EXPECT_EQ(s.MaxMruItems(), 20);
}

} // namespace

TEST_F(QxSettingsTest, DefaultsWithoutAFileAndTheFileOfTheFirstSave)
{
    // Constructing the object already creates the Quorvex folder, yet Load with no file writes
    // nothing.
    TSettings settings;
    EXPECT_EQ(TSettings::GetFileName(), IniPath());
    EXPECT_TRUE(QDir(FDir.path() + "/Quorvex").exists());
    settings.Load();
    ExpectDefaults(settings);
    EXPECT_FALSE(QFile::exists(IniPath())); // loading writes nothing

    // The first Save writes every option in this fixed key order. FileSizeRounding is written as a
    // number: 2 for the default rsTruncate.
    settings.Save();
    const QByteArray expected = "[Settings]\n"
                                "GroupSmallFiles=1\n"
                                "GroupFileSize=1048576\n"
                                "Language=en_GB\n"
                                "TreeViewRefreshRate=500\n"
                                "PaintOptions=[poPaintBackgroundShape]\n"
                                "FileSizeRounding=2\n"
                                "BarChartPainterClass=TDefaultBarChartPainter\n"
                                "MaxMruItems=20\n";
    EXPECT_EQ(ReadIni(), expected);

    // The window state written at the same exit follows in its sections.
    settings.SaveSettingStr("MRUDirList", "'/home/a','/home/b'");
    settings.SaveScreenStr("Position", "1,2,3,4");
    EXPECT_EQ(ReadIni(), expected + "MRUDirList='/home/a','/home/b'\n[" +
                             TSettings::GetScreenSection().toUtf8() + "]\nPosition=1,2,3,4\n");
    EXPECT_TRUE(FBoxes.isEmpty());
}

TEST_F(QxSettingsTest, SavedOptionsLoadBack)
{
    TSettings written;
    written.SetGroupSmallFiles(false);
    // 5 << 32 = 21474836480 needs more than 32 bits. The round trip shows it isn't truncated.
    written.SetGroupFileSize(int64_t(5) << 32);
    written.SetLanguageCode("pt_BR");
    written.SetPaintOptions(TQxPaintOptions());
    written.SetFileSizeRounding(rsBankers);
    written.SetBarChartPainterClass(ClassOf<TQuorvexBarChartPainter>());
    written.SetMaxMruItems(65535);
    written.Save();

    TSettings loaded;
    // Load leaves ScanSettingsChanged false even though every loaded value differs from its
    // default.
    loaded.Load();
    EXPECT_FALSE(loaded.GroupSmallFiles());
    EXPECT_EQ(loaded.GroupFileSize(), int64_t(5) << 32);
    EXPECT_EQ(loaded.LanguageCode(), "pt_BR");
    EXPECT_EQ(loaded.PaintOptions(), TQxPaintOptions());
    EXPECT_EQ(loaded.FileSizeRounding(), rsBankers);
    EXPECT_EQ(loaded.BarChartPainterClass(), ClassOf<TQuorvexBarChartPainter>());
    EXPECT_EQ(loaded.MaxMruItems(), 65535);
    EXPECT_FALSE(loaded.ScanSettingsChanged());
}

TEST_F(QxSettingsTest, EachValueLoadsOnItsOwn)
{
    // "yes" reads as true. "12abc" isn't a whole number, so GroupFileSize keeps its default of
    // 1048576.
    auto s = LoadFrom("GroupSmallFiles=yes\nGroupFileSize=12abc\n");
    EXPECT_TRUE(s->GroupSmallFiles());
    EXPECT_EQ(s->GroupFileSize(), 1048576);

    // Hex is accepted in both spellings: $100 gives 256 and 0x10 gives 16. The value 2 counts as
    // true.
    s = LoadFrom("GroupSmallFiles=2\nGroupFileSize=$100\nMaxMruItems=0x10\n");
    EXPECT_TRUE(s->GroupSmallFiles());
    EXPECT_EQ(s->GroupFileSize(), 256);
    EXPECT_EQ(s->MaxMruItems(), 16);

    // An out-of-range value gives its default; the keys after it still load.
    s = LoadFrom("GroupSmallFiles=0\nMaxMruItems=70000\nLanguage=fr\nPaintOptions=[]\nFileSizeRounding=1\n"
                 "BarChartPainterClass=tquorvexbarchartpainter\n");
    EXPECT_FALSE(s->GroupSmallFiles());
    // 70000 lies above the 65535 that loads back in SavedOptionsLoadBack, so the default 20 is
    // kept. The lowercase painter name still matches, and 1 loads as rsBankers.
    EXPECT_EQ(s->MaxMruItems(), 20);
    EXPECT_EQ(s->LanguageCode(), "fr");
    EXPECT_EQ(s->PaintOptions(), TQxPaintOptions());
    EXPECT_EQ(s->FileSizeRounding(), rsBankers);
    EXPECT_EQ(s->BarChartPainterClass(), ClassOf<TQuorvexBarChartPainter>());
    EXPECT_FALSE(s->ScanSettingsChanged());

    // An empty PaintOptions value keeps the default set, while "[]" above gives the empty set. A
    // rounding of 7 is kept as stored.
    s = LoadFrom("MaxMruItems=-1\nPaintOptions=\nFileSizeRounding=7\n");
    EXPECT_EQ(s->MaxMruItems(), 20);
    EXPECT_EQ(s->PaintOptions(), TQxPaintOptions::Of({poPaintBackgroundShape}));
    EXPECT_EQ(int(s->FileSizeRounding()), 7); // taken as stored; selects neither style

    // One unknown name makes the whole set load as TQxPaintOptions(). The next case shows that
    // spaces and case in names are ignored.
    s = LoadFrom("PaintOptions=[poPaintBackgroundShape,Unknown]\n");
    EXPECT_EQ(s->PaintOptions(), TQxPaintOptions());
    s = LoadFrom("PaintOptions= [ popaintbackgroundshape ] \n");
    EXPECT_EQ(s->PaintOptions(), TQxPaintOptions::Of({poPaintBackgroundShape}));
    EXPECT_TRUE(FBoxes.isEmpty()) << FBoxes.join('|').toStdString();
}

TEST_F(QxSettingsTest, PainterClassNameInAnyCaseElseTheDefault)
{
    // Each name is paired with the class Load must give. Unknown and empty names give the default
    // painter.
    const std::pair<const char*, TQxBarChartPainterClass> cases[] = {
        {"TQuorvexBarChartPainter", ClassOf<TQuorvexBarChartPainter>()},
        {"TQUORVEXBARCHARTPAINTER", ClassOf<TQuorvexBarChartPainter>()},
        {"tdefaultbarchartpainter", DefaultBarChartPainterClass()},
        {"TDefaultBarChartPainter", DefaultBarChartPainterClass()},
        {"TRemovedSkinPainter", DefaultBarChartPainterClass()},
        {"", DefaultBarChartPainterClass()},
    };
    for (const auto& [name, expected] : cases) {
        TSettings s;
        // The object is first set to the class other than the expected one. A Load that left the
        // field untouched would then fail the check instead of passing by chance.
        s.SetBarChartPainterClass(ClassOf<TQuorvexBarChartPainter>() == expected
                                      ? DefaultBarChartPainterClass()
                                      : ClassOf<TQuorvexBarChartPainter>());
        WriteIni(QByteArray("[Settings]\nBarChartPainterClass=") + name + "\n");
        s.Load();
        EXPECT_EQ(s.BarChartPainterClass(), expected) << name;
    }
    // Every registered painter is found by its own class name.
    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    // Every registry entry's lowercased class name must load back to that same entry pointer.
    for (int i = 0; i < registry.Count(); ++i) {
        auto s = LoadFrom("BarChartPainterClass=" + registry.Items(i)->ClassName().toLower().toUtf8() + "\n");
        EXPECT_EQ(s->BarChartPainterClass(), registry.Items(i));
    }
}

TEST_F(QxSettingsTest, ScanSettingsChangedRules)
{
    TSettings s;
    // Setting the value already held doesn't raise the flag.
    s.SetGroupFileSize(1048576); // the value it holds
    s.SetGroupSmallFiles(true);
    s.SetMaxMruItems(20);
    // Language, refresh rate, paint options and rounding don't raise the flag even when they
    // change: it is still false after all these setters.
    s.SetLanguageCode("de");
    s.SetTreeViewRefreshRate(300);
    s.SetPaintOptions(TQxPaintOptions());
    s.SetFileSizeRounding(rsBankers);
    EXPECT_FALSE(s.ScanSettingsChanged());

    // Changing the group size or toggling small-file grouping raises the flag.
    // SetScanSettingsChanged(false) clears it between checks.
    s.SetGroupFileSize(2048);
    EXPECT_TRUE(s.ScanSettingsChanged());
    s.SetScanSettingsChanged(false);
    s.SetGroupSmallFiles(false);
    EXPECT_TRUE(s.ScanSettingsChanged());

    s.SetScanSettingsChanged(false);
    s.SetMaxMruItems(30); // a raise
    EXPECT_TRUE(s.ScanSettingsChanged());
    s.SetScanSettingsChanged(false);
    s.SetMaxMruItems(10); // a lowering leaves the flag alone
    EXPECT_FALSE(s.ScanSettingsChanged());
    // Once the group size change has raised the flag, a later lowering of MaxMruItems doesn't
    // clear it.
    s.SetGroupFileSize(4096);
    s.SetMaxMruItems(5);
    EXPECT_TRUE(s.ScanSettingsChanged());
}

TEST_F(QxSettingsTest, RefreshRateIsClamped)
{
    TSettings s;
    // The setter clamps to 100..10000. For example, 50 and INT32_MIN both give 100, and 20000
    // gives 10000. The same object is reused, since each case sets a fresh value.
    const std::pair<int32_t, int32_t> cases[] = {{50, 100},      {100, 100},     {700, 700},
                                                 {10000, 10000}, {20000, 10000}, {INT32_MIN, 100}};
    for (const auto& [value, expected] : cases) {
        s.SetTreeViewRefreshRate(value);
        EXPECT_EQ(s.TreeViewRefreshRate(), expected) << value;
    }
}

TEST_F(QxSettingsTest, AssignAndCloneCopyEveryOption)
{
    TSettings source;
    source.SetGroupSmallFiles(false);
    source.SetGroupFileSize(77);
    source.SetLanguageCode("de");
    source.SetTreeViewRefreshRate(1234);
    // Clearing the only default option leaves the empty set compared at 261.
    source.SetPaintOption(poPaintBackgroundShape, false);
    source.SetFileSizeRounding(rsBankers);
    source.SetBarChartPainterClass(ClassOf<TQuorvexBarChartPainter>());
    source.SetMaxMruItems(3);
    ASSERT_TRUE(source.ScanSettingsChanged());

    const std::unique_ptr<TSettings> clone = source.GetClone();
    TSettings assigned;
    assigned.Assign(source);
    for (const TSettings* s : {clone.get(), &assigned}) {
        EXPECT_FALSE(s->GroupSmallFiles());
        EXPECT_EQ(s->GroupFileSize(), 77);
        EXPECT_EQ(s->LanguageCode(), "de");
        EXPECT_EQ(s->TreeViewRefreshRate(), 1234);
        EXPECT_EQ(s->PaintOptions(), TQxPaintOptions());
        EXPECT_EQ(s->FileSizeRounding(), rsBankers);
        EXPECT_EQ(s->BarChartPainterClass(), ClassOf<TQuorvexBarChartPainter>());
        EXPECT_EQ(s->MaxMruItems(), 3);
        EXPECT_TRUE(s->ScanSettingsChanged());
    }
    clone->SaveSettingInt("FromClone", 1); // the clone works on the same file
    EXPECT_EQ(source.ReadSettingInt("FromClone", 0), 1);
}

TEST_F(QxSettingsTest, AccessorsOfOtherParts)
{
    TSettings s;
    // With nothing stored, each reader returns the default passed to it.
    EXPECT_EQ(s.ReadSettingInt("LastFilterIndex", 1), 1);
    EXPECT_EQ(s.ReadScreenSetting("Position", "none"), "none");
    EXPECT_TRUE(s.SaveSettingInt("LastFilterIndex", 3));
    EXPECT_TRUE(s.SaveSettingStr("LastSaveDir", QString::fromUtf8("/home/\xc3\xbc/")));
    EXPECT_TRUE(s.SaveScreenInt("WindowState", 2));
    EXPECT_TRUE(s.SaveScreenStr("ColWidthsTreeView", "10,20"));
    EXPECT_TRUE(s.SaveStr("Export", "Format", "x"));
    EXPECT_FALSE(s.SaveSettingStr("MRUDirList", "'/home/new\nline'"));
    // Keys and sections match in any case: "lastfilterindex" and "export"/"format" find what was
    // saved under other casing.
    EXPECT_EQ(s.ReadSettingInt("lastfilterindex", 1), 3);
    EXPECT_EQ(s.ReadSettingStr("LastSaveDir", ""), QString::fromUtf8("/home/\xc3\xbc/"));
    EXPECT_EQ(s.ReadScreenSettingInt("WindowState", 0), 2);
    EXPECT_EQ(s.ReadScreenSetting("ColWidthsTreeView", ""), "10,20");
    EXPECT_EQ(s.ReadStr("export", "format", ""), "x");
    // A value saved with SaveScreenInt reads back as text through ReadStr when given the screen
    // section's name.
    EXPECT_EQ(s.ReadStr(TSettings::GetScreenSection(), "WindowState", ""), "2");
    EXPECT_EQ(s.ReadSettingStr("MRUDirList", "none"), "none");

    const QSize size = QGuiApplication::primaryScreen()->size();
    // The section is named after the primary screen's size, e.g. 1920x1080.
    EXPECT_EQ(TSettings::GetScreenSection(), QString("%1x%2").arg(size.width()).arg(size.height()));
}

TEST_F(QxSettingsTest, SingletonLivesUntilFreed)
{
    // The first call creates the instance. Later calls return the same pointer until FreeInstance.
    TSettings* first = TSettings::GetInstance();
    EXPECT_EQ(TSettings::GetInstance(), first);
    TSettings::FreeInstance();
    TSettings* second = TSettings::GetInstance();
    ASSERT_NE(second, nullptr);
    delete second; // the destructor empties the reference
    // After the delete, GetInstance builds a new object rather than returning the freed pointer.
    TSettings* third = TSettings::GetInstance();
    ASSERT_NE(third, nullptr);
    TSettings::FreeInstance();
}

TEST_F(QxSettingsTest, FolderThatCannotBeCreatedRaisesSettingsError)
{
    // A plain file stands where the config home's folder would be, so the Quorvex folder below it
    // can't be created.
    QFile blocker(FDir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.path() + "/file"));
    try {
        TSettings s;
        // This line is reached only if the constructor didn't throw.
        FAIL() << "no exception";
    } catch (const ESettingsError& e) {
        EXPECT_EQ(e.Message(),
                  "The application data directory '" + FDir.path() + "/file/Quorvex/' could not be created.");
    }
}

TEST_F(QxSettingsTest, SaveFailureIsShownOnceAndLoadKeepsDefaults)
{
    TSettings s;
    // With a folder at the file's path, Load shows no box and keeps the defaults. Save then
    // reports the failure exactly once, naming the path.
    ASSERT_TRUE(QDir().mkpath(IniPath())); // a folder where the file should be
    s.Load();
    ExpectDefaults(s);
    EXPECT_TRUE(FBoxes.isEmpty());
    s.Save();
    ASSERT_EQ(FBoxes.size(), 1);
    EXPECT_TRUE(FBoxes[0].contains(IniPath())) << FBoxes[0].toStdString();
}

TEST_F(QxSettingsTest, LoadReadsTheFileOnceAndSaveRewritesItOnce)
{
    WriteIni("[Settings]\nGroupFileSize=5\nLanguage=de\nMaxMruItems=7\n");
    // Opens of the file, counted by the kernel (closes are watched too: the
    // kernel merges an event with an identical one just before it).
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes are watched only for the merging reason given above; only events carrying IN_OPEN are
    // counted.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(IniPath()).constData(), IN_OPEN | IN_CLOSE), 0);
    TSettings s;
    s.Load();
    int opens = 0;
    // Alignment makes the casts valid. Each record is an inotify_event header followed by len
    // bytes of name, and the inner loop steps by that sum.
    alignas(inotify_event) char buffer[4096];
    // The descriptor is nonblocking, so read returns -1 once the queue is drained and the loop
    // ends.
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + got;
             p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
    close(watch);
    // Load opened the file a single time for all three keys.
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(s.GroupFileSize(), 5);
    EXPECT_EQ(s.MaxMruItems(), 7);

    TSyncCounter syncs;
    s.Save();
    syncs.Restore();
    // The whole rewrite is expected to sync once.
    EXPECT_EQ(syncs.Syncs(), 1);
    EXPECT_TRUE(FBoxes.isEmpty());
    // Keys already in the file keep their place, and missing options are appended after them in
    // the first-save order.
    EXPECT_EQ(ReadIni(),
              "[Settings]\nGroupFileSize=5\nLanguage=de\nMaxMruItems=7\nGroupSmallFiles=1\n"
              "TreeViewRefreshRate=500\nPaintOptions=[poPaintBackgroundShape]\nFileSizeRounding=2\n"
              "BarChartPainterClass=TDefaultBarChartPainter\n");
}
