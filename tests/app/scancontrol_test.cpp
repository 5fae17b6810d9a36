// The main window's scan control and file commands, driven with real scans of
// temporary trees: showing folders from the tree or by a new scan, the scan
// time, the action states, the save command and the file manager hand-over.
#include "tests/support/SupportScanWindow.h"

#include "app/FileCommands.h"
#include "app/QxDialogs.h"
#include "core/MountTable.h"
#include "core/QxFileUtils.h"
#include "core/TreeTypesExport.h"
#include "core/WinUtils.h"
#include "shell/ShellBrowseForFolder.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportGolden.h"
#include "tests/support/SupportModalDialog.h"

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const bool HomeReady = UseTemporaryHome();

class ScanControl : public testing::Test
{
protected:
    void SetUp() override
    {
        // The default locale fixes the digit grouping and decimal point of texts the window
        // formats, such as "1,234.57 sec." and "3,145,728 Bytes". TheEndOfTheScanShowsTheScanTime
        // switches to German itself, and this line sets English again for the next test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Small-file grouping and its threshold of 1048576 bytes (1 MiB) are set explicitly, so
        // results do not depend on settings left behind by other tests. The file rows selected in
        // the status-bar and control-character tests are 2 or 3 MiB, above the threshold.
        TSettings::GetInstance()->SetGroupSmallFiles(true);
        TSettings::GetInstance()->SetGroupFileSize(1048576);
        Window = MakeMainWindow();
    }
    // The window is destroyed after each test, and SetUp makes a new one, so no tree, selection or
    // scan carries over between tests.
    void TearDown() override { Window.reset(); }

    // Shows Path and waits until every scan has ended.
    void ShowAndWait(const std::string& Path, bool Rescan = false)
    {
        Window->ScanControl().ShowPath(Path, Rescan);
        // ASSERT_TRUE inside a helper returns only from the helper. After a failed wait, the
        // calling test goes on with the failure recorded.
        ASSERT_TRUE(WaitForScansEnded(*Window));
    }

    std::unique_ptr<TFormMain> Window;
};

// The example tree of the export golden files: data (a file, A&B, C); A&B (a
// file, D); D (a file); C empty.
void MakeExampleTree(TTempTree& Tree)
{
    // Every file holds 1024 bytes, so the folder totals are whole kilobytes: data 3072, A&B 2048
    // and D 1024 bytes.
    Tree.File("data/notes.txt", 1024);
    Tree.File("data/A&B/a.bin", 1024);
    Tree.File("data/A&B/D/d.bin", 1024);
    // Folder makes C with nothing in it, the empty folder the golden files list.
    Tree.Folder("data/C");
}

} // namespace

// After one finished scan of a, showing a/sub and then a again must start no second scan. The
// capture proves this by counting ended main scans.
TEST_F(ScanControl, SubfolderOfAFinishedScanIsShownFromTheTree)
{
    TTempTree tree;
    tree.File("a/sub/f.bin", 10);
    tree.File("a/g.bin", 20);
    // From here on the capture records debug output, and EndedMainScans counts the main-scan ends
    // found in it.
    DebugCapture capture;
    ShowAndWait(tree.Path("a"));
    TRootNode* root = Window->ScanControl().RootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(EndedMainScans(capture), 1);
    EXPECT_FALSE(Window->VirtualFileTree()->isHidden());

    // Both spellings, with and without the trailing separator, must reach the same node. A
    // FileCount of 1 is sub's f.bin alone, not a's g.bin.
    for (const std::string& path : {tree.Path("a/sub"), tree.Path("a/sub/")}) {
        Window->ScanControl().ShowPath(path, false);
        // Nothing was started: no thread, the same tree, the folder shown.
        EXPECT_TRUE(Window->ScanControl().ScanThreads()->IsEmpty());
        EXPECT_EQ(Window->ScanControl().RootNode(), root);
        ASSERT_NE(Window->TreeContent().PaintNode(), nullptr);
        EXPECT_EQ(Window->TreeContent().PaintNode()->GetFullPathName(), tree.Path("a/sub"));
        EXPECT_EQ(Window->TreeContent().PaintNode()->FileCount(), 1);
    }
    // The root itself is shown from the tree too.
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    // Showing the root path switches the painted node straight back to the root. The wait that
    // follows still ends with a count of 1.
    EXPECT_EQ(Window->TreeContent().PaintNode(), root);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(EndedMainScans(capture), 1);
}

// Paths are compared by exact letter case. data and DATA are two folders here, so the second show
// runs its own scan and finds DATA's two files.
TEST_F(ScanControl, AnotherLetterCaseIsAnotherFolderAndStartsANewScan)
{
    TTempTree tree;
    tree.File("data/f.bin", 10);
    tree.File("DATA/g.bin", 20);
    tree.File("DATA/h.bin", 20);
    DebugCapture capture;
    ShowAndWait(tree.Path("data"));
    ShowAndWait(tree.Path("DATA"));
    EXPECT_EQ(EndedMainScans(capture), 2);
    EXPECT_EQ(Window->ScanControl().RootNode()->Name(), tree.Path("DATA"));
    EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 2);
    // A prefix that ends inside a name is not inside the root either.
    tree.File("data2/x.bin", 1);
    // Only data2 exists, in lower case. DATA2 is still not taken as a folder under the root DATA
    // just because it starts with that name: it gets a scan of its own, and the count reaches 3.
    ShowAndWait(tree.Path("DATA2"));
    EXPECT_EQ(EndedMainScans(capture), 3);
}

// A folder inside the tree of a scan that was stopped, or that still runs,
// is not shown from that incomplete tree: it gets a scan of its own.
TEST_F(ScanControl, AFolderOfAStoppedOrRunningScanStartsANewScan)
{
    // Each pass starts a fresh tree and gate. One pass stops the scan of a before a/sub is asked
    // for, and the other leaves it held at the gate.
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped" : "running");
        TTempTree tree;
        tree.File("a/sub/f.bin", 10);
        tree.File("a/gate/g.bin", 10);
        // The gate's scan function blocks at the folder named gate until Release. Waiting counts
        // the scans held there, so a value of 1 means the tree of a is not finished.
        TScanGate gate("gate");
        Window->ScanControl().SetScanFunction(gate.Function());
        DebugCapture capture;
        Window->ScanControl().ShowPath(tree.Path("a"), false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
        if (stopFirst) {
            Window->Action("ActStopScan")->trigger();
            ASSERT_TRUE(WaitForScansEnded(*Window));
            // A stopped scan leaves its root marked as canceled, an incomplete tree that must not
            // serve a/sub.
            EXPECT_TRUE(Window->ScanControl().RootNode()->ScanCanceled());
        }
        Window->ScanControl().ShowPath(tree.Path("a/sub"), false);
        // Release comes only after a/sub was requested, so in the running pass the scan of a is
        // still unfinished at that moment. Either way two main scans end.
        gate.Release();
        ASSERT_TRUE(WaitForScansEnded(*Window));
        EXPECT_EQ(EndedMainScans(capture), 2);
        EXPECT_EQ(Window->ScanControl().RootNode()->Name(), tree.Path("a/sub"));
        // LastScanDir follows the new scan's folder, not the earlier a.
        EXPECT_EQ(Window->ScanControl().LastScanDir(), tree.Path("a/sub"));
        EXPECT_EQ(Window->ScanControl().RootNode()->FileCount(), 1);
        EXPECT_FALSE(Window->ScanControl().RootNode()->ScanCanceled());
    }
}

TEST_F(ScanControl, TheEndOfTheScanShowsTheScanTime)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    // Starting a scan arms the status-bar and tree-refresh timers. Its end stops the refresh timer
    // and the search animation and puts the folder in the caption.
    EXPECT_TRUE(Window->ScanControl().TimerStatusBar().isActive());
    EXPECT_TRUE(Window->ScanControl().TimerTreeRefresh().isActive());
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_FALSE(Window->ScanControl().TimerTreeRefresh().isActive());
    EXPECT_FALSE(Window->TreeContent().TimerAniSearch().isActive());
    EXPECT_EQ(Window->StatusPanelText(0), QString());
    EXPECT_TRUE(Window->StatusPanelText(1).endsWith(QStringLiteral(" sec.")))
        << Window->StatusPanelText(1).toStdString();
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Quorvex - ") + QString::fromStdString(tree.Path("a")));

    // Times print with two decimals and the locale's grouping: 0.004 becomes "0.00", and 1234.567
    // becomes "1,234.57". A negative time empties the panel.
    const struct
    {
        double Seconds;
        const char* Text;
    } cases[] = {{12.5, "12.50 sec."}, {0.004, "0.00 sec."}, {1234.567, "1,234.57 sec."}, {-1, ""}};
    for (const auto& c : cases) {
        Window->ShowScanTime(c.Seconds);
        EXPECT_EQ(Window->StatusPanelText(1), QString::fromUtf8(c.Text)) << c.Seconds;
    }
    // Under German the separators swap, so 1234.5 shows as "1.234,50".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Window->ShowScanTime(1234.5);
    EXPECT_EQ(Window->StatusPanelText(1), QStringLiteral("1.234,50 sec."));
}

TEST_F(ScanControl, ActionsFollowTheState)
{
    // Running idle work first lets updates that wait for an idle turn reach the action before
    // isEnabled is read.
    auto enabled = [this](const char* Name) {
        RunUntilIdle();
        return Window->Action(Name)->isEnabled();
    };
    // Before any scan, refresh, save and stop are off, while the folder picker and the homepage
    // are on.
    EXPECT_FALSE(enabled("ActRefresh"));
    EXPECT_FALSE(enabled("ActSaveScanResult"));
    EXPECT_FALSE(enabled("ActStopScan"));
    EXPECT_TRUE(enabled("ActDirSelect"));
    EXPECT_TRUE(enabled("ActionHomepage"));

    TTempTree tree;
    tree.File("a/b/f.bin", 10);
    TScanGate gate("b");
    Window->ScanControl().SetScanFunction(gate.Function());
    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
    // While the gate holds the scan at b, refresh and stop are on. Save stays off until the scan
    // has ended.
    EXPECT_TRUE(Window->ScanControl().IsMainScanRunning());
    EXPECT_TRUE(enabled("ActRefresh"));
    EXPECT_TRUE(enabled("ActStopScan"));
    EXPECT_FALSE(enabled("ActSaveScanResult"));
    gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_FALSE(Window->ScanControl().IsMainScanRunning());
    EXPECT_TRUE(enabled("ActSaveScanResult"));
    EXPECT_FALSE(enabled("ActStopScan"));

    // The node actions need a selected row: they are off with none and on once a/b is selected.
    Window->VirtualFileTree()->selectionModel()->clearSelection();
    EXPECT_FALSE(enabled("ActRefreshNode"));
    EXPECT_FALSE(enabled("ActOpenInExplorer"));
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/b"))), nullptr);
    EXPECT_TRUE(enabled("ActRefreshNode"));
    EXPECT_TRUE(enabled("ActOpenInExplorer"));
}

// The actions follow the state they depend on when it changes, without
// waiting for an idle turn of the event loop.
TEST_F(ScanControl, ActionsFollowTheSelectionAndTheScanAtOnce)
{
    TTempTree tree;
    tree.File("a/b/f.bin", 10);
    ShowAndWait(tree.Path("a"));
    // Unlike ActionsFollowTheState, these reads call no RunUntilIdle, so every state change must
    // reach the actions at once.
    QAction* refreshNode = Window->Action("ActRefreshNode");
    QAction* stop = Window->Action("ActStopScan");
    Window->VirtualFileTree()->selectionModel()->clearSelection();
    EXPECT_FALSE(refreshNode->isEnabled());
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/b"))), nullptr);
    EXPECT_TRUE(refreshNode->isEnabled());
    EXPECT_TRUE(Window->Action("ActOpenInExplorer")->isEnabled());

    TScanGate gate("b");
    Window->ScanControl().SetScanFunction(gate.Function());
    EXPECT_FALSE(stop->isEnabled());
    Window->ScanControl().ShowPath(tree.Path("a"), true);
    // Stop is on as soon as ShowPath returns, before any event has been processed.
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(refreshNode->isEnabled()) << "the new tree has no selection";
    ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
    gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(Window->Action("ActSaveScanResult")->isEnabled());
}

TEST_F(ScanControl, SavingEachFormatWritesWhatTheExportGoldenFilesHold)
{
    TTempTree tree;
    MakeExampleTree(tree);
    const std::string data = tree.Path("data");
    ShowAndWait(data);
    // Folders in name order, as the golden files list them (the scan keeps
    // the file system's order).
    Window->ScanControl().RootNode()->Sort(sdAscending);

    // All outputs go to the tree's out folder. That folder is not under data, so it does not
    // change the scanned sizes.
    const QString outDir = QString::fromStdString(tree.Path("out"));
    QDir().mkpath(outDir);
    const QStringList filters = ExportRegistry().GetExportNameFilters();
    const struct
    {
        int Index; // 0-based position in the registry
        TRoundingStyle Rounding;
        const char* GoldenFile;
        const char* Extension;
    } cases[] = {
        {0, rsTruncate, "export_example.csv", "csv"},    {1, rsTruncate, "export_example_trunc.txt", "txt"},
        {1, rsNone, "export_example_none.txt", "txt"},   {2, rsTruncate, "export_example_trunc.html", "html"},
        {2, rsNone, "export_example_none.html", "html"}, {3, rsNone, "export_example.xml", "xml"},
        {4, rsTruncate, "export_example_v2.xml", "xml"},
    };
    TSettings* settings = TSettings::GetInstance();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GoldenFile);
        settings->SetFileSizeRounding(c.Rounding);
        // Each case writes under its own base name (result1, result2, and so on), so no case reads
        // a file an earlier one wrote.
        const QString base = outDir + QStringLiteral("/result") + QString::number(++n);
        // The handler answers the dialog that ActSaveScanResultExecute opens, choosing format
        // Index and base name. The format's extension is appended to base, as the name read back
        // below shows.
        OnSaveDialog([&](TSaveFileDialog* d) { SaveAs(d, c.Index, base); });
        Window->ActSaveScanResultExecute();
        const QString written = base + QLatin1Char('.') + QLatin1String(c.Extension);
        // Golden supplies the expected bytes for the scanned path data, and the comparison is byte
        // for byte.
        EXPECT_EQ(ReadFileBytes(written), Golden(c.GoldenFile, data));
        // The stored filter index is one more than the registry position, so format 0 is stored as
        // 1. The folder is stored with a trailing separator.
        EXPECT_EQ(settings->ReadSettingInt(QStringLiteral("LastFilterIndex"), 0), c.Index + 1);
        EXPECT_EQ(settings->ReadSettingStr(QStringLiteral("LastSaveDir"), QString()),
                  outDir + QLatin1Char('/'));
    }
    // Rounding is a stored setting that lives outside the window, so it is set explicitly after
    // the loop.
    settings->SetFileSizeRounding(rsTruncate);
}

// The text tree written with each rounding: a folder of 1152 bytes holds
// 1.125 KB (a tie, to even: 1.12), one of 1408 bytes 1.375 KB (cut: 1.37,
// rounded: 1.38).
TEST_F(ScanControl, SavesRoundSizesHalfToEvenWhenRoundingIsChosen)
{
    TTempTree tree;
    tree.File("r/tie/f.bin", 1152);
    tree.File("r/up/f.bin", 1408);
    ShowAndWait(tree.Path("r"));
    const QString outDir = QString::fromStdString(tree.Path("out"));
    QDir().mkpath(outDir);
    TSettings* settings = TSettings::GetInstance();
    // Banker's rounding takes 1.375 to 1.38, because 7 is odd and the tie goes to the even 8. It
    // takes 1.125 to 1.12, because 2 is already even. Truncating cuts both values to two decimals.
    const struct
    {
        TRoundingStyle Rounding;
        const char* Tie;
        const char* Up;
    } cases[] = {
        {rsBankers, "-- tie   (1.12 KB", "-- up   (1.38 KB"},
        {rsTruncate, "-- tie   (1.12 KB", "-- up   (1.37 KB"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Rounding));
        settings->SetFileSizeRounding(c.Rounding);
        const QString base = outDir + QStringLiteral("/sizes") + QString::number(++n);
        OnSaveDialog([&](TSaveFileDialog* d) { SaveAs(d, 1, base); }); // the text tree
        Window->ActSaveScanResultExecute();
        // The text-tree format adds ".txt" to the base name given to the dialog.
        const QByteArray text = ReadFileBytes(base + QStringLiteral(".txt"));
        EXPECT_TRUE(text.contains(c.Tie)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.Up)) << text.toStdString();
    }
    settings->SetFileSizeRounding(rsTruncate);
}

TEST_F(ScanControl, TheSaveDialogRemembersFolderAndFormatAndProposesAValidName)
{
    TTempTree tree;
    tree.File("my data:2/f.bin", 10);
    ShowAndWait(tree.Path("my data:2"));
    TSettings* settings = TSettings::GetInstance();
    const QStringList filters = ExportRegistry().GetExportNameFilters();

    // A stored index outside the list means the first format; the default
    // folder is made in the documents folder.
    settings->SaveSettingInt(QStringLiteral("LastFilterIndex"), 99);
    settings->SaveSettingStr(QStringLiteral("LastSaveDir"), QString());
    QString filter, proposed;
    std::string start;
    // The handler records what the dialog offers and then rejects it, so this first round writes
    // neither a file nor a setting.
    OnSaveDialog([&](TSaveFileDialog* d) {
        filter = d->FormatCombo()->currentText();
        start = StartFolderOf(d->Tree());
        proposed = d->NameEdit()->text();
        d->reject();
    });
    Window->ActSaveScanResultExecute();
    EXPECT_EQ(filter, filters.at(0));
    // Opening the dialog creates the default folder Quorvex under the personal folder.
    // StartFolderOf is compared with its encoded name, the bytes of the path on disk.
    EXPECT_TRUE(QFileInfo(GetPersonalFolder() + QStringLiteral("Quorvex")).isDir());
    EXPECT_EQ(start, QFile::encodeName(GetPersonalFolder() + QStringLiteral("Quorvex")).toStdString());
    // The display name is the path: ":" removed, separators and blanks "_".
    QString expected =
        QString::fromStdString(tree.Path("my data2")).replace(QLatin1Char('/'), QLatin1Char('_'));
    // For example, a path /t/my data:2 gives _t_my_data2: the colon is dropped, and the slashes
    // and the blank become underscores.
    expected.replace(QLatin1Char(' '), QLatin1Char('_'));
    // The name shows the chosen format's extension.
    EXPECT_EQ(proposed, expected + QStringLiteral(".csv"));
    // This tail check holds whatever the temporary folder's path is.
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("_my_data2.csv"))) << proposed.toStdString();
    // Cancel writes nothing.
    EXPECT_EQ(settings->ReadSettingInt(QStringLiteral("LastFilterIndex"), 0), 99);

    // The second dialog opens where the first saved, with its format.
    const QString outDir = QString::fromStdString(tree.Path("out"));
    QDir().mkpath(outDir);
    // Format 2 saves first.html in out, which makes out and that format the remembered choice.
    OnSaveDialog([&](TSaveFileDialog* d) { SaveAs(d, 2, outDir + QStringLiteral("/first")); });
    Window->ActSaveScanResultExecute();
    EXPECT_TRUE(QFileInfo::exists(outDir + QStringLiteral("/first.html")));
    OnSaveDialog([&](TSaveFileDialog* d) {
        filter = d->FormatCombo()->currentText();
        start = StartFolderOf(d->Tree());
        d->reject();
    });
    Window->ActSaveScanResultExecute();
    // The second dialog starts at out, without a trailing separator, and with format 2
    // preselected.
    EXPECT_EQ(filter, filters.at(2));
    EXPECT_EQ(start, tree.Path("out"));
}

TEST_F(ScanControl, AFailedSaveShowsTheFileInAnErrorBoxAndLeavesNoFile)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    ShowAndWait(tree.Path("a"));
    std::vector<QString> errors;
    // The handler keeps only the texts of error boxes and returns false for every box, so no real
    // box blocks the test. The old handler is put back right after the save.
    auto previous = SetMessageBoxHandler([&](TMessageBoxKind Kind, const QString&, const QString& Msg) {
        if (Kind == mbkError)
            errors.push_back(Msg);
        return false;
    });
    // A name longer than the file system takes: the dialog finds no file
    // there, the save cannot create it.
    const QString target = QString::fromStdString(tree.Path(std::string(260, 'n') + ".csv"));
    OnSaveDialog([&](TSaveFileDialog* d) { SaveAs(d, 0, target); });
    Window->ActSaveScanResultExecute();
    SetMessageBoxHandler(previous);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(target)) << errors[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    // Afterwards the temporary root holds only a: the failed save left no file there under any
    // name.
    EXPECT_EQ(QDir(QString::fromStdString(tree.Path())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("a")});
}

TEST_F(ScanControl, OpenInFileManagerShowsAFolderOrTheFolderOfAFile)
{
    TTempTree tree;
    tree.File("a/sub/big.bin", 2 * 1048576);
    ShowAndWait(tree.Path("a"));
    std::vector<QStringList> started;
    // The start procedure is replaced, so no file manager runs. Each call's argument list is kept
    // for the checks.
    auto previous = SetExploreStartDetachedProc([&](const QString&, const QStringList& Arguments) {
        started.push_back(Arguments);
        return true;
    });
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/sub/big.bin"))), nullptr);
    Window->ActOpenInExplorerExecute();
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("a/sub"))), nullptr);
    Window->ActOpenInExplorerExecute();
    SetExploreStartDetachedProc(previous);
    ASSERT_EQ(started.size(), 2u);
    // A file opens the folder that holds it, given as the URI of a/sub/ with a trailing separator.
    // A folder opens its own URI, without one.
    EXPECT_EQ(started[0], QStringList{LocalPathToFileUri(tree.Path("a/sub/"))});
    EXPECT_EQ(started[1], QStringList{LocalPathToFileUri(tree.Path("a/sub"))});
}

// A link opens itself when it leads to a folder, else the folder that holds
// it; the tree cannot tell (a scan never follows a link): a worker reads it.
TEST_F(ScanControl, OpenInFileManagerOpensALinkToAFolderItself)
{
    TTempTree tree;
    tree.File("a/sub/big.bin", 10);
    const struct
    {
        const char* Link;
        std::string Target;
        bool OpensItself;
    } cases[] = {
        {"a/tosub", tree.Path("a/sub"), true},
        {"a/tofile", tree.Path("a/sub/big.bin"), false},
        {"a/dangling", tree.Path("a/missing"), false},
        {"a/relative", "sub", true},
    };
    // The target "sub" is relative and resolves from a, so that link leads to a/sub and opens
    // itself. The dangling link leads nowhere and opens a/.
    for (const auto& c : cases)
        ASSERT_EQ(symlink(c.Target.c_str(), tree.Path(c.Link).c_str()), 0) << c.Link;
    ShowAndWait(tree.Path("a"));
    std::vector<QStringList> started;
    auto previous = SetExploreStartDetachedProc([&](const QString&, const QStringList& Arguments) {
        started.push_back(Arguments);
        return true;
    });
    for (const auto& c : cases) {
        started.clear();
        ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path(c.Link))), nullptr) << c.Link;
        Window->ActOpenInExplorerExecute();
        // The link is read by a worker, so the test waits until no read is pending before it
        // checks what was started.
        EXPECT_TRUE(ProcessEventsUntil([&] { return Window->FileCommands().ExploreReadsPending() == 0; }));
        ASSERT_EQ(started.size(), 1u) << c.Link;
        // Links to folders open their own path. Links to files and dangling links open a/, with
        // the trailing separator.
        EXPECT_EQ(started[0], QStringList{LocalPathToFileUri(c.OpensItself ? tree.Path(c.Link) : tree.Path("a/"))})
            << c.Link;
    }
    SetExploreStartDetachedProc(previous);
}

TEST_F(ScanControl, TheFolderPickerStartsAtTheLastScanAndShowsTheChoice)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    tree.File("b/g.bin", 10);
    ShowAndWait(tree.Path("a"));
    std::string start;
    // The handler rejects the picker, so this first call only reveals its start folder and leaves
    // the root at a.
    OnFolderPicker([&](QDialog* d, TFolderTree* t) {
        start = StartFolderOf(t);
        d->reject();
    });
    Window->ActDirSelectExecute();
    EXPECT_EQ(start, tree.Path("a"));
    EXPECT_EQ(Window->ScanControl().RootNode()->Name(), tree.Path("a"));

    // PickFolderNext makes the next picker choose b, which starts a scan of b.
    PickFolderNext(tree.Path("b"));
    Window->ActDirSelectExecute();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->ScanControl().RootNode()->Name(), tree.Path("b"));
}

TEST_F(ScanControl, ADoubleClickOnThePromptRowOpensTheFolderPicker)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    TTreeGrid* grid = Window->VirtualFileTree();
    ASSERT_EQ(grid->Model().RootRow()->Node, nullptr); // the prompt row
    // The prompt row is made current before the double click, since the click handler acts on that
    // row.
    grid->setCurrentIndex(grid->Model().IndexOf(grid->Model().RootRow()));
    PickFolderNext(tree.Path("a"));
    // A double click on the prompt row opens the picker, and PickFolderNext answers it with a.
    Window->TreeContent().VirtualFileTreeDblClick();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    ASSERT_NE(Window->ScanControl().RootNode(), nullptr);
    EXPECT_EQ(Window->ScanControl().RootNode()->Name(), tree.Path("a"));
}

TEST_F(ScanControl, AFolderShownFromTheTreeIsNamedInTheStatusBarAndCaption)
{
    TTempTree tree;
    tree.File("usr/lib/l.bin", 2 * 1048576);
    tree.File("usr/share/s.bin", 3 * 1048576);
    ShowAndWait(tree.Path("usr"));
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("usr/lib"))), nullptr);
    // Selecting usr/lib names that row in status panel 0.
    ASSERT_EQ(Window->StatusPanelText(0), QString::fromStdString(tree.Path("usr/lib")));

    // The selected row is not in the new view: the shown folder is named.
    Window->ScanControl().ShowPath(tree.Path("usr/share"), false);
    EXPECT_TRUE(Window->ScanControl().ScanThreads()->IsEmpty());
    EXPECT_EQ(Window->StatusPanelText(0), QString::fromStdString(tree.Path("usr/share")));
    // Panel 1 shows share's size: 3 × 1048576 = 3,145,728 bytes, its one file.
    EXPECT_EQ(Window->StatusPanelText(1), QStringLiteral("3,145,728 Bytes"));
    EXPECT_EQ(Window->windowTitle(),
              QStringLiteral("Quorvex - ") + QString::fromStdString(tree.Path("usr/share")));

    // A selected row that stays in view goes on naming itself.
    ASSERT_NE(SelectNode(*Window, NodeAt(*Window, tree.Path("usr/share/s.bin"))), nullptr);
    // Showing usr/share again, now with s.bin selected, keeps the selected row named in panel 0.
    Window->ScanControl().ShowPath(tree.Path("usr/share"), false);
    EXPECT_EQ(Window->StatusPanelText(0), QString::fromStdString(tree.Path("usr/share/s.bin")));

    // Back to the root of the scan, where the selected row is still in view.
    Window->ScanControl().ShowPath(tree.Path("usr"), false);
    // The root view still contains s.bin, so panel 0 keeps naming it, while the caption changes to
    // usr.
    EXPECT_EQ(Window->StatusPanelText(0), QString::fromStdString(tree.Path("usr/share/s.bin")));
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Quorvex - ") + QString::fromStdString(tree.Path("usr")));
}

// Control characters, and the bidirectional formatting characters that would
// reorder the text after them ("\u202Egnp.exe" reading "exe.png"), show as
// marks in the grid, the status bar and the caption.
TEST_F(ScanControl, ControlCharactersInNamesShowAsVisibleMarks)
{
    TTempTree tree;
    // The names hold a line feed, a tab, an escape, a right-to-left override, and a first-strong
    // isolate with its closing mark. All files are 2 MiB.
    tree.File("a/line\nfeed/f.bin", 2 * 1048576);
    tree.File("a/tab\tesc\x1b.bin", 2 * 1048576);
    tree.File("a/\u202Egnp.exe", 2 * 1048576);
    tree.File("a/\u2067dir\u2069/f.bin", 2 * 1048576);
    ShowAndWait(tree.Path("a"));
    const QString base = QString::fromStdString(tree.Path("a/"));
    const struct
    {
        std::string Name;
        QString Shown;
    } cases[] = {
        {"line\nfeed", QStringLiteral("line\u240Afeed")},
        {"tab\tesc\x1b.bin", QStringLiteral("tab\u2409esc\u241B.bin")},
        {"\u202Egnp.exe", QStringLiteral("\uFFFDgnp.exe")},
        {"\u2067dir\u2069", QStringLiteral("\uFFFDdir\uFFFD")},
    };
    for (const auto& c : cases) {
        TTreeGridRow* row = SelectNode(*Window, NodeAt(*Window, tree.Path("a/" + c.Name)));
        ASSERT_NE(row, nullptr) << c.Shown.toStdString();
        // Control characters become control pictures: a line feed becomes U+240A, a tab U+2409 and
        // an escape U+241B. The formatting characters U+202E, U+2067 and U+2069 become U+FFFD.
        EXPECT_EQ(Window->TreeContent().VirtualFileTreeGetText(*row, tgcName, ttNormal), c.Shown);
        EXPECT_EQ(Window->StatusPanelText(0), base + c.Shown);
    }
    // The caption of a folder shown from the tree and of a new scan.
    Window->ScanControl().ShowPath(tree.Path("a/line\nfeed"), false);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Quorvex - ") + base + QStringLiteral("line\u240Afeed"));
    // The same caption must appear after a new scan of the folder, not only when the folder is
    // shown from the tree.
    ShowAndWait(tree.Path("a/line\nfeed"), true);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Quorvex - ") + base + QStringLiteral("line\u240Afeed"));
    ShowAndWait(tree.Path("a/\u2067dir\u2069"), true);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Quorvex - ") + base + QStringLiteral("\uFFFDdir\uFFFD"));
}

TEST_F(ScanControl, DialogFoldersThatCannotBeUsedGiveWayToTheDefault)
{
    TTempTree tree;
    tree.File("a/f.bin", 10);
    tree.File("pseudo/x", 1);
    tree.File("plain.txt", 1);
    ShowAndWait(tree.Path("a"));
    // The mount table says that "pseudo" is a proc file system.
    tree.File("mountinfo", 0);
    {
        // Each mountinfo line names the file system type after " - ": ext4 for /, and proc for
        // pseudo.
        QFile file(QString::fromStdString(tree.Path("mountinfo")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:5 / " +
                                             tree.Path("pseudo") + " rw - proc proc rw\n"));
    }
    TMountSources sources;
    sources.MountInfoFile = tree.Path("mountinfo");
    // SetMountSources returns the sources in use before, which are put back after the picker
    // check.
    const TMountSources previous = SetMountSources(sources);

    TSettings* settings = TSettings::GetInstance();
    const QString defaultDir = GetPersonalFolder() + QStringLiteral("Quorvex");
    // The three remembered folders are a folder on proc, a folder that does not exist and a plain
    // file. Each one must give way to the default folder.
    for (const std::string& remembered : {tree.Path("pseudo/"), tree.Path("gone/"), tree.Path("plain.txt")}) {
        settings->SaveSettingStr(QStringLiteral("LastSaveDir"), QString::fromStdString(remembered));
        std::string folder;
        OnSaveDialog([&](TSaveFileDialog* d) {
            folder = StartFolderOf(d->Tree());
            d->reject();
        });
        Window->ActSaveScanResultExecute();
        EXPECT_EQ(folder, QFile::encodeName(defaultDir).toStdString()) << remembered;
    }

    // The folder picker starts at the last scan unless that cannot be used.
    ShowAndWait(tree.Path("pseudo"));
    std::string start;
    OnFolderPicker([&](QDialog* d, TFolderTree* t) {
        start = StartFolderOf(t);
        d->reject();
    });
    Window->ActDirSelectExecute();
    // The real mount table is restored before the last check, so later tests do not read the fake
    // one.
    SetMountSources(previous);
    // The last scan was pseudo, on proc, so the picker starts at the home folder instead.
    EXPECT_EQ(start, QFile::encodeName(QDir::homePath()).toStdString());
}
