// The save command and what happens while its dialog is open: the tree
// written is the one shown when Save is pressed (a scan that replaced and
// freed the tree meanwhile is no read of freed memory; the sanitizer build
// tells), and the two settings keys of a save are one write of the
// settings file, so that a lock another program holds is waited for once.
#include "tests/support/SupportScanWindow.h"

#include "app/QxIniFile.h"
#include "core/TreeFreeingThread.h"
#include "core/TreeTypesExport.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportGolden.h"
#include "tests/support/SupportModalDialog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const bool HomeReady = UseTemporaryHome();

class ExportCommand : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HomeReady);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Window = MakeMainWindow();
    }
    void TearDown() override { Window.reset(); }

    void ShowAndWait(const std::string& Path)
    {
        Window->ScanControl().ShowPath(Path, false);
        ASSERT_TRUE(WaitForScansEnded(*Window));
    }

    std::unique_ptr<TFormMain> Window;
};

} // namespace

// The dialog runs the event loop: a scan of another folder starts there (as
// a waiting rescan does), the tree of the first scan is freed, and only then
// does the user press Save. The file holds the tree shown now.
TEST_F(ExportCommand, TheTreeWrittenIsTheOneShownWhenSaveIsPressed)
{
    TTempTree tree;
    tree.File("first/old-folder/f.bin", 10);
    tree.File("second/new-folder/g.bin", 10);
    ShowAndWait(tree.Path("first"));
    const QString out = QString::fromStdString(tree.Path("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    for (const int format : {0, 2, 3}) { // CSV, HTML, XML
        SCOPED_TRACE(format);
        ShowAndWait(tree.Path(format == 2 ? "second" : "first"));
        const std::string next = tree.Path(format == 2 ? "first" : "second");
        const QString base = out + QStringLiteral("/result") + QString::number(format);
        OnSaveDialog([&](TSaveFileDialog* d) {
            Window->ScanControl().ShowPath(next, false);
            ASSERT_TRUE(WaitForScansEnded(*Window));
            // The tree the dialog was opened on is gone for good.
            WaitForTreeFreeingThreads();
            SaveAs(d, format, base);
        });
        Window->ActSaveScanResultExecute();
        const QByteArray written =
            ReadFileBytes(base + QLatin1Char('.') + ExportRegistry().GetExtension(format).mid(1));
        const std::string shown = format == 2 ? "old-folder" : "new-folder";
        const std::string gone = format == 2 ? "new-folder" : "old-folder";
        const std::string goneRoot = tree.Path(format == 2 ? "second" : "first");
        EXPECT_TRUE(written.contains(QByteArray::fromStdString(next))) << written.toStdString();
        EXPECT_TRUE(written.contains(QByteArray::fromStdString(shown))) << written.toStdString();
        EXPECT_FALSE(written.contains(QByteArray::fromStdString(gone))) << written.toStdString();
        EXPECT_FALSE(written.contains(QByteArray::fromStdString(goneRoot))) << written.toStdString();
    }
}

// Another program holds the settings file's lock: the save's two keys wait
// for it once, in one write, and both arrive.
TEST_F(ExportCommand, TheSettingsOfASaveAreOneWriteOfTheFile)
{
    TTempTree tree;
    tree.File("a/sub/f.bin", 10);
    ShowAndWait(tree.Path("a"));
    const QString out = QString::fromStdString(tree.Path("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    TSettings* settings = TSettings::GetInstance();
    settings->SaveSettingInt(QStringLiteral("LastFilterIndex"), 1);

    // A lock of another open file description: the settings' own flock
    // waits for it as for another process's.
    const std::string lockFile = SettingsFileOfTest() + ".lock";
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int previousWait = TQxIniFile::SetLockWaitMilliseconds(50);
    DebugCapture capture;
    OnSaveDialog([&](TSaveFileDialog* d) { SaveAs(d, 2, out + QStringLiteral("/result")); });
    Window->ActSaveScanResultExecute();
    TQxIniFile::SetLockWaitMilliseconds(previousWait);
    ::close(held);

    EXPECT_EQ(capture.CountLinesWith({"written without its lock"}), 1);
    EXPECT_EQ(settings->ReadSettingInt(QStringLiteral("LastFilterIndex"), 0), 3);
    EXPECT_EQ(settings->ReadSettingStr(QStringLiteral("LastSaveDir"), QString()), out + QLatin1Char('/'));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/result.html")));
}
