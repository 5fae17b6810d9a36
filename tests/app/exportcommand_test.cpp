// The save command and what happens while its dialog is open: a scan that
// started there, running or ended, makes the save write nothing and say so
// (and read nothing of a freed tree: the sanitizer build tells), and the
// two settings keys of a save are one write of the settings file, so that a
// lock another program holds is waited for once.
#include "tests/support/SupportScanWindow.h"

#include "app/QxIniFile.h"
#include "core/TreeFreeingThread.h"
#include "core/TreeTypesExport.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportGolden.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportQStringPrinter.h"
#include "tests/support/SupportShownBoxes.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const bool HomeReady = UseTemporaryHome();

const QString NotSavedText = QStringLiteral("The scan result was not saved, because a new scan started while the "
                                            "dialog was open. Please save again when the scan has ended.");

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
// a waiting rescan does). When Save is pressed that scan still writes the
// tree, or it has ended and the tree the dialog was opened for is freed:
// nothing is written (nor read: the sanitizer build tells), and a box says
// why. Once the scan has ended, the next save writes the tree shown.
TEST_F(ExportCommand, ASaveWhileANewScanCameUpWritesNothingAndSaysWhy)
{
    TScanGate gate("held");
    gate.Release();
    Window->ScanControl().SetScanFunction(gate.Function());
    TTempTree tree;
    tree.File("first/old-folder/f.bin", 10);
    tree.File("second/held/g.bin", 10);
    const QString out = QString::fromStdString(tree.Path("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "the new scan ended, the old tree freed" : "the new scan runs");
        ShowAndWait(tree.Path("first"));
        gate.Arm();
        if (ended)
            gate.Release();
        bool scanRunning = !ended;
        TShownBoxes boxes;
        OnSaveDialog([&](TSaveFileDialog* d) {
            Window->ScanControl().ShowPath(tree.Path("second"), false);
            if (ended) {
                ASSERT_TRUE(WaitForScansEnded(*Window));
                // The tree the dialog was opened on is gone for good.
                WaitForTreeFreeingThreads();
            } else {
                ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
            }
            scanRunning = Window->ScanControl().IsMainScanRunning();
            SaveAs(d, 0, out + (ended ? QStringLiteral("/ended") : QStringLiteral("/running")));
        });
        Window->ActSaveScanResultExecute();
        EXPECT_EQ(scanRunning, !ended);
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(boxes.Messages(), QStringList{NotSavedText});
        EXPECT_EQ(boxes.Kinds(), std::vector<TMessageBoxKind>{mbkError});
        gate.Release();
        ASSERT_TRUE(WaitForScansEnded(*Window));
    }

    TShownBoxes boxes;
    OnSaveDialog([&](TSaveFileDialog* d) { SaveAs(d, 0, out + QStringLiteral("/result")); });
    Window->ActSaveScanResultExecute();
    const QByteArray written = ReadFileBytes(out + QStringLiteral("/result.csv"));
    EXPECT_TRUE(written.contains(QByteArray::fromStdString(tree.Path("second/held")))) << written.toStdString();
    EXPECT_FALSE(written.contains("old-folder")) << written.toStdString();
    EXPECT_EQ(boxes.Messages(), QStringList());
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
