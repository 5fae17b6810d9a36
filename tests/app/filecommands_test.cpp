// The main window's delete, open and context menu on a scanned temporary
// tree: Delete follows the scans, a delete updates the tree, its totals, the
// rows and the selection, Shift is read when the command runs, Enter opens a
// file through a fixture application, and the rows' context menu.
#include "tests/support/SupportDeleteStall.h"
#include "tests/support/SupportFixtureApplication.h"
#include "tests/support/SupportScanWindow.h"

#include "app/FileCommands.h"
#include "app/QxDialogs.h"
#include "core/WorkerThreads.h"
#include "shell/ShellContextMenu.h"
#include "shell/ShellDeleteFiles.h"
#include "shell/ShellFileOperation.h"
#include "shell/Trash.h"

#include <QAction>
#include <QClipboard>
#include <QLocale>
#include <QMenu>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// GIO reads the XDG folders once, at its first use: they are set before main.
// The trash lies in the temporary data home; the only application is a
// fixture viewer that writes the arguments it received into a pipe.
struct TFixtureDesktop
{
    std::string Base;
    TFixtureDesktop()
    {
        UseTemporaryHome();
        Base = UseFixtureDesktop("quorvex-files");
    }
    // Removed with the program (remove_all never follows a link).
    ~TFixtureDesktop()
    {
        std::error_code ignored;
        if (!Base.empty())
            std::filesystem::remove_all(Base, ignored);
    }
    std::string TrashFiles() const { return Base + "/home-data/Trash/files"; }
};
TFixtureDesktop& Desktop()
{
    static TFixtureDesktop desktop;
    return desktop;
}
const bool DesktopReady = !Desktop().Base.empty();

// The arguments the fixture application wrote.
std::vector<std::string> ReceivedArguments()
{
    return ReadFixtureArguments(Desktop().Base);
}

bool Exists(const std::string& Path)
{
    struct stat st;
    return ::lstat(Path.c_str(), &st) == 0;
}

// Dialogs of the delete layer that say Yes to everything (or No to the
// confirmation, when Decline is set).
class TYesDialogs : public TDeleteDialogs
{
public:
    int Confirmations = 0;
    bool Decline = false;
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override
    {
        ++Confirmations;
        return !Decline;
    }
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override { return TDeleteErrorAnswer::Cancel; }
    void BeginProgress(bool, std::function<void()>) override {}
    void ShowProgress(const std::string&) override {}
    void EndProgress() override {}
};

// a/
//   b/     f1 (300), f2 (200)
//   c/     g (50), small1 (1), small2 (2)   (small1 and small2 grouped)
//   top (7)
class FileCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopReady);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TSettings::GetInstance()->SetGroupSmallFiles(true);
        TSettings::GetInstance()->SetGroupFileSize(10);
        Tree.File("a/b/f1", 300);
        Tree.File("a/b/f2", 200);
        Tree.File("a/c/g", 50);
        Tree.File("a/c/small1", 1);
        Tree.File("a/c/small2", 2);
        Tree.File("a/top", 7);
        Window = MakeMainWindow();
        QApplication::setActiveWindow(Window.get());
        Errors.clear();
        SetMessageBoxHandler([this](TMessageBoxKind, const QString&, const QString& Msg) {
            Errors.push_back(Msg);
            return false;
        });
        Layers.DeleteFiles = [this](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                                    std::vector<TDeleteOutcome>& AOutcomes) {
            std::vector<std::string> paths;
            for (const TDeleteItem& item : AItems)
                paths.push_back(item.Path);
            Calls.push_back(paths);
            AllowUndo.push_back(AAllowUndo);
            return ShellDeleteFiles(AItems, AAllowUndo, Dialogs, AAborted, {}, &AOutcomes);
        };
        Layers.ShiftDown = [this] { return Shift; };
        Commands().SetLayers(Layers);
    }
    void TearDown() override
    {
        Window.reset();
        SetMessageBoxHandler({});
    }

    TFileCommands& Commands() { return Window->FileCommands(); }
    // The node at a path relative to the temporary tree ("a" is the root).
    TFileSystemNode* Node(const std::string& Relative)
    {
        TRootNode* root = Window->ScanControl().RootNode();
        if (root != nullptr && root->FileType() != fstComputer && Relative == "a")
            return root;
        return NodeAt(*Window, Tree.Path(Relative));
    }
    void ScanAndWait()
    {
        Window->ScanControl().ShowPath(Tree.Path("a"), false);
        ASSERT_TRUE(WaitForScansEnded(*Window));
    }
    bool DeleteEnabledFor(const std::string& Relative)
    {
        TFileSystemNode* node = Node(Relative);
        EXPECT_NE(node, nullptr) << Relative;
        EXPECT_NE(SelectNode(*Window, node), nullptr) << Relative;
        // The action follows the selection at once; the command agrees.
        EXPECT_EQ(Window->Action("ActDelete")->isEnabled(), Commands().DeleteEnabled()) << Relative;
        return Commands().DeleteEnabled();
    }
    // Selects the rows of the nodes at the relative paths (Ctrl-click style).
    void SelectAll(const std::vector<std::string>& Relatives)
    {
        TTreeGrid* grid = Window->VirtualFileTree();
        grid->selectionModel()->clearSelection();
        for (const std::string& relative : Relatives) {
            TFileSystemNode* node = Node(relative);
            ASSERT_NE(node, nullptr) << relative;
            ExpandTo(*Window, node);
            TTreeGridRow* row = RowOf(*Window, node);
            ASSERT_NE(row, nullptr) << relative;
            grid->selectionModel()->setCurrentIndex(grid->Model().IndexOf(row),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Right-clicks the row of Node; returns the model of the menu shown (none:
    // empty paths), choosing the entry with ACommand when there is one.
    TContextMenuModel RightClick(TFileSystemNode* Node, std::optional<TContextMenuCommand> AChoose = {})
    {
        TContextMenuModel shown;
        TFileCommands::TLayers layers = Layers;
        layers.ExecMenu = [&](QMenu& AMenu, const TContextMenuModel& AModel, const QPoint&) -> QAction* {
            shown = AModel;
            for (QAction* action : AMenu.actions()) {
                const TContextMenuEntry* entry = ContextMenuEntryOfAction(AModel, action);
                if (entry == nullptr || !AChoose || entry->Command != *AChoose)
                    continue;
                action->hover();
                HintSeen = Window->StatusPanelText(0);
                HintExpected = entry->Hint;
                return action;
            }
            return nullptr;
        };
        Commands().SetLayers(layers);
        TTreeGridRow* row = RowOf(*Window, Node);
        EXPECT_NE(row, nullptr);
        if (row != nullptr) {
            TTreeGrid* grid = Window->VirtualFileTree();
            const QPoint center = grid->visualRect(grid->Model().IndexOf(row)).center();
            QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, center);
        }
        Commands().SetLayers(Layers);
        return shown;
    }

    TTempTree Tree;
    std::unique_ptr<TFormMain> Window;
    TFileCommands::TLayers Layers;
    TYesDialogs Dialogs;
    std::vector<std::vector<std::string>> Calls;
    std::vector<bool> AllowUndo;
    std::vector<QString> Errors;
    bool Shift = false;
    QString HintSeen;
    QString HintExpected;
};

TEST_F(FileCommands, DeleteIsDisabledWhileAnyKindOfScanWillReachTheNodes)
{
    Tree.File("a/b/gate/x", 5);
    ScanAndWait();
    EXPECT_TRUE(DeleteEnabledFor("a/c/g"));
    EXPECT_TRUE(DeleteEnabledFor("a/b"));

    // A folder rescan held inside b: b, what is in it and what holds it are
    // reached; a sibling is not.
    TScanGate gate("gate");
    Window->ScanControl().SetScanFunction(gate.Function());
    Window->ScanControl().RescanFolders({static_cast<TDirNode*>(Node("a/b"))});
    ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
    const struct
    {
        const char* Path;
        bool Enabled;
    } rescan[] = {{"a/b", false}, {"a", false}, {"a/c/g", true}, {"a/c", true}};
    for (const auto& c : rescan)
        EXPECT_EQ(DeleteEnabledFor(c.Path), c.Enabled) << "rescan, " << c.Path;

    // The scan has ended but its termination event is still to run: b is
    // still reached (the event walks from it), and the command refuses it.
    gate.Release();
    ASSERT_TRUE(SleepUntil([&] { return Window->ScanControl().ScanThreads()->IsEmpty(); }));
    for (const auto& c : rescan)
        EXPECT_EQ(DeleteEnabledFor(c.Path), c.Enabled) << "event pending, " << c.Path;
    EXPECT_FALSE(DeleteEnabledFor("a/b/f1"));
    ASSERT_NE(SelectNode(*Window, Node("a/b/f1")), nullptr);
    Commands().DeleteSelected();
    EXPECT_TRUE(Calls.empty());
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_TRUE(DeleteEnabledFor("a/b/f1"));

    // The whole tree again, held at the gate: nothing may go.
    gate.Arm();
    Window->ScanControl().Refresh();
    ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
    EXPECT_FALSE(DeleteEnabledFor("a"));
    EXPECT_FALSE(DeleteEnabledFor("a/b"));
    Window->ScanControl().StopAll();
    ASSERT_TRUE(WaitForScansEnded(*Window));
}

TEST_F(FileCommands, DeleteIsDisabledWhileTheFixedDrivesAreScanned)
{
    Tree.File("d1/sub/gate/x", 5);
    Tree.File("d1/file", 5);
    TScanGate gate("gate");
    Window->ScanControl().SetScanFunction(gate.Function());
    Window->ScanControl().SetMakeFixedDrivesNode([this] { return new TFixedDrivesNode({Tree.Path("d1")}); });
    Window->ScanControl().ScanFixedDrives();
    ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
    TRootNode* computer = Window->ScanControl().RootNode();
    ASSERT_NE(computer->FindChildNodePath(Tree.Path("d1/sub")), nullptr);
    for (TFileSystemNode* node :
         {static_cast<TFileSystemNode*>(computer), computer->FindChildNodePath(Tree.Path("d1")),
          computer->FindChildNodePath(Tree.Path("d1/sub"))}) {
        ASSERT_NE(SelectNode(*Window, node), nullptr);
        EXPECT_FALSE(Window->Action("ActDelete")->isEnabled()) << node->GetFullPathName();
        EXPECT_FALSE(Commands().DeleteEnabled()) << node->GetFullPathName();
    }
    gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    // Finished: a drive's folder may go; the fixed-drives row never.
    ASSERT_NE(SelectNode(*Window, computer->FindChildNodePath(Tree.Path("d1/sub"))), nullptr);
    EXPECT_TRUE(Commands().DeleteEnabled());
    ASSERT_NE(SelectNode(*Window, computer), nullptr);
    EXPECT_FALSE(Commands().DeleteEnabled());
}

// A folder and a file inside it are selected: the folder goes to the trash
// once, both rows go, the totals drop by the folder's size and its parent
// row is selected and focused.
TEST_F(FileCommands, DeletingAFolderUpdatesTheTreeTotalsAndSelection)
{
    ScanAndWait();
    TRootNode* root = Window->ScanControl().RootNode();
    const int64_t folderSize = Node("a/b")->GetSize();
    const int64_t rootSize = root->GetSize();
    const int rootFiles = root->FileCount();
    ASSERT_EQ(Node("a/b")->FileCount(), 2);
    SelectAll({"a/b/f1", "a/b"});
    Window->Action("ActDelete")->trigger();

    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0], std::vector<std::string>{Tree.Path("a/b")});
    EXPECT_EQ(AllowUndo[0], true);
    EXPECT_FALSE(Exists(Tree.Path("a/b")));
    EXPECT_TRUE(Exists(Desktop().TrashFiles() + "/b/f1"));
    EXPECT_EQ(Node("a/b"), nullptr);
    EXPECT_EQ(root->GetSize(), rootSize - folderSize);
    EXPECT_EQ(root->FileCount(), rootFiles - 2);
    EXPECT_TRUE(Errors.empty());
    // Rows: no b and nothing of it; the root row selected and focused.
    TTreeGrid* grid = Window->VirtualFileTree();
    bool rowOfB = false;
    grid->ForEachVisibleRow([&](TTreeGridRow* Row) {
        rowOfB = rowOfB || (Row->Node != nullptr && Row->Node->Name() == "b");
        return true;
    });
    EXPECT_FALSE(rowOfB);
    ASSERT_NE(grid->FocusedRow(), nullptr);
    EXPECT_EQ(grid->FocusedRow()->Node, root);
    EXPECT_EQ(Window->TreeContent().SelectedNodes(), std::vector<TFileSystemNode*>{root});
    EXPECT_EQ(Window->StatusPanelText(0), QString::fromStdString(Tree.Path("a")));

    // Both files of the group go: so does the group row; c is selected.
    TDirNode* c = static_cast<TDirNode*>(Node("a/c"));
    ASSERT_NE(c->SmallFilesGroup(), nullptr);
    SelectAll({"a/c/small1", "a/c/small2"});
    Window->Action("ActDelete")->trigger();
    ASSERT_EQ(Calls.size(), 2u);
    std::sort(Calls[1].begin(), Calls[1].end());
    EXPECT_EQ(Calls[1], (std::vector<std::string>{Tree.Path("a/c/small1"), Tree.Path("a/c/small2")}));
    EXPECT_EQ(c->SmallFilesGroup(), nullptr);
    EXPECT_EQ(c->InterlockedChildCount(), 1);
    EXPECT_EQ(root->GetSize(), rootSize - folderSize - 3);
    EXPECT_EQ(Window->TreeContent().SelectedNodes(), std::vector<TFileSystemNode*>{c});
}

// One item of two cannot go: its question names it, answered Skip; no box
// without a name follows, and the item and its node stay.
TEST_F(FileCommands, AFailingItemIsNamedOnceAndNoNamelessBoxFollows)
{
    ScanAndWait();
    class TSkipDialogs : public TYesDialogs
    {
    public:
        std::vector<std::pair<std::string, int>> Asked;
        std::vector<std::vector<TNotDeleted>> NotDeleted;
        TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) override
        {
            Asked.emplace_back(APath, ACode);
            return TDeleteErrorAnswer::Skip;
        }
        void ShowNotDeleted(const std::vector<TNotDeleted>& AItems) override { NotDeleted.push_back(AItems); }
    } dialogs;
    const std::string refused = Tree.Path("a/b/f1");
    TDeleteJobOptions options;
    options.Trash = [&](const std::string& APath) {
        return APath == refused ? ShellErrorFromErrno(EACCES) : MoveToTrash(APath);
    };
    Layers.DeleteFiles = [&](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                             std::vector<TDeleteOutcome>& AOutcomes) {
        return ShellDeleteFiles(AItems, AAllowUndo, dialogs, AAborted, options, &AOutcomes);
    };
    Commands().SetLayers(Layers);
    SelectAll({"a/b/f1", "a/top"});
    Window->Action("ActDelete")->trigger();
    EXPECT_EQ(dialogs.Asked, (std::vector<std::pair<std::string, int>>{{refused, ShellErrorFromErrno(EACCES)}}));
    EXPECT_TRUE(dialogs.NotDeleted.empty());
    EXPECT_TRUE(Errors.empty());
    EXPECT_TRUE(Exists(refused));
    EXPECT_NE(Node("a/b/f1"), nullptr);
    EXPECT_FALSE(Exists(Tree.Path("a/top")));
    EXPECT_EQ(Node("a/top"), nullptr);
}

namespace {

// What lies below a folder on disk (links not followed): every path, and the
// regular files' count and sizes.
struct TDiskContent
{
    std::set<std::string> Paths;
    int64_t Size = 0;
    int Files = 0;
};

TDiskContent DiskContent(const std::string& AFolder)
{
    TDiskContent content;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder)) {
        content.Paths.insert(entry.path().string());
        if (entry.is_regular_file() && !entry.is_symlink()) {
            content.Size += static_cast<int64_t>(entry.file_size());
            ++content.Files;
        }
    }
    return content;
}

void ExpandAllBelow(TGroupNode* AFolder)
{
    AFolder->SetExpanded(true);
    TChildListLock lock(AFolder);
    for (int i = 0; i < lock.List().Count(); ++i)
        if (TGroupNode* group = lock.List()[i]->AsGroupNode())
            ExpandAllBelow(group);
}

// The paths of the grid's rows below AFolder, every row below it opened (a
// group of small files is no path; its files lie in its folder).
std::set<std::string> RowPathsBelow(TFormMain& AWindow, TGroupNode* AFolder)
{
    ExpandAllBelow(AFolder);
    AWindow.TreeContent().RefreshTree();
    std::set<std::string> paths;
    AWindow.VirtualFileTree()->ForEachVisibleRow([&](TTreeGridRow* ARow) {
        TFileSystemNode* node = ARow->Node;
        if (node == nullptr || node == AFolder || node->FileType() == fstFileGroup)
            return true;
        bool below = false;
        for (TGroupNode* parent = node->Parent(); parent != nullptr && !below; parent = parent->Parent())
            below = parent == AFolder;
        if (!below)
            return true;
        TGroupNode* parent = node->Parent();
        if (parent->FileType() == fstFileGroup)
            parent = parent->Parent();
        paths.insert(parent->GetFullPathName() + "/" + node->Name());
        return true;
    });
    return paths;
}

// Dialogs that give one answer to every error and record what they were
// asked and told.
class TAnsweringDialogs : public TYesDialogs
{
public:
    TDeleteErrorAnswer Answer = TDeleteErrorAnswer::Skip;
    std::vector<std::string> Asked;
    std::vector<std::vector<TNotDeleted>> NotDeleted;
    TDeleteErrorAnswer AskOnError(const std::string& APath, int) override
    {
        Asked.push_back(APath);
        return Answer;
    }
    void ShowNotDeleted(const std::vector<TNotDeleted>& AItems) override { NotDeleted.push_back(AItems); }
};

} // namespace

// d holds a.txt, a 3 MB file, s/x and ro/, whose three folders cannot go
// (each on another file system as the walk sees it). Shift+Del on d, Skip on
// each error: d stays with ro's three files, and the tree shows just that:
// d's rows, its totals and the root's match the disk. The folders the delete
// did not touch keep their nodes. The same for the scanned root afterwards.
TEST_F(FileCommands, AfterAPartialDeleteTheFolderShowsWhatIsLeftOnDisk)
{
    Tree.File("a/d/a.txt", 2);
    Tree.File("a/d/big", 3000000);
    Tree.File("a/d/s/x", 2);
    std::set<ino_t> stuck;
    for (const std::string name : {"k1", "k2", "k3"}) {
        Tree.File("a/d/ro/" + name + "/f", 2);
        struct stat st;
        ASSERT_EQ(::lstat(Tree.Path("a/d/ro/" + name).c_str(), &st), 0);
        stuck.insert(st.st_ino);
    }
    ScanAndWait();
    TRootNode* root = Window->ScanControl().RootNode();
    TFileSystemNode* d = Node("a/d");
    ASSERT_NE(d, nullptr);
    // The comparison holds before the delete.
    ASSERT_EQ(d->GetSize(), DiskContent(Tree.Path("a/d")).Size);
    ASSERT_EQ(d->FileCount(), 6);
    ASSERT_EQ(root->GetSize(), DiskContent(Tree.Path("a")).Size);
    TFileSystemNode* b = Node("a/b");
    TFileSystemNode* f1 = Node("a/b/f1");

    TAnsweringDialogs dialogs;
    TDeleteJobOptions options;
    options.IsOtherFileSystem = [&stuck](const struct stat&, const struct stat& AEntry) {
        return stuck.contains(AEntry.st_ino);
    };
    Layers.DeleteFiles = [&](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                             std::vector<TDeleteOutcome>& AOutcomes) {
        return ShellDeleteFiles(AItems, AAllowUndo, dialogs, AAborted, options, &AOutcomes);
    };
    Commands().SetLayers(Layers);
    Shift = true;
    ASSERT_NE(SelectNode(*Window, d), nullptr);
    Window->Action("ActDelete")->trigger();
    ASSERT_TRUE(WaitForScansEnded(*Window));

    EXPECT_EQ(dialogs.Asked.size(), 3u);
    const TDiskContent left = DiskContent(Tree.Path("a/d"));
    ASSERT_EQ(left.Files, 3);
    ASSERT_EQ(Node("a/d"), d);
    EXPECT_EQ(d->GetSize(), left.Size);
    EXPECT_EQ(d->FileCount(), left.Files);
    const TDiskContent all = DiskContent(Tree.Path("a"));
    EXPECT_EQ(root->GetSize(), all.Size);
    EXPECT_EQ(root->FileCount(), all.Files);
    EXPECT_EQ(RowPathsBelow(*Window, d->AsGroupNode()), left.Paths);
    EXPECT_EQ(Node("a/b"), b);
    EXPECT_EQ(Node("a/b/f1"), f1);
    EXPECT_TRUE(Errors.empty());

    // Then the scanned root itself: it stays with the same three files, and
    // shows them.
    dialogs.Asked.clear();
    ASSERT_NE(SelectNode(*Window, root), nullptr);
    Window->Action("ActDelete")->trigger();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(dialogs.Asked.size(), 3u);
    const TDiskContent rest = DiskContent(Tree.Path("a"));
    ASSERT_EQ(rest.Files, 3);
    ASSERT_EQ(Window->ScanControl().RootNode(), root);
    EXPECT_EQ(root->GetSize(), rest.Size);
    EXPECT_EQ(root->FileCount(), rest.Files);
    EXPECT_EQ(RowPathsBelow(*Window, root), rest.Paths);
    EXPECT_FALSE(Window->IsHomeViewShown());
    EXPECT_TRUE(Errors.empty());
}

// Items that stay, and folders changed from outside, show what is on disk
// after the delete. After the scan: 777 bytes are added to d/ro, whose delete
// fails (another file system as the walk sees it), d/d2 is removed, folder
// p/C is replaced by a link and b/b2 is added. Shift+Del on d, top, b and
// p/C, Skip: d is read again (its delete failed: 780 bytes in 2 files, not the
// 6 bytes in 2 files scanned), p is read again for C (a link now, never read
// through: its row is the link), b and top go. Nothing else is rescanned:
// the nodes of c stay.
TEST_F(FileCommands, AfterADeleteItemsLeftAndFoldersChangedFromOutsideShowTheDisk)
{
    Tree.File("a/d/ro/k", 3);
    Tree.File("a/d/d2/x", 3);
    Tree.File("a/p/C/y", 40);
    Tree.File("a/p/s", 4);
    struct stat ro;
    ASSERT_EQ(::lstat(Tree.Path("a/d/ro").c_str(), &ro), 0);
    ScanAndWait();
    TRootNode* root = Window->ScanControl().RootNode();
    TFileSystemNode* d = Node("a/d");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetSize(), 6);
    ASSERT_EQ(d->FileCount(), 2);
    TFileSystemNode* c = Node("a/c");
    TFileSystemNode* g = Node("a/c/g");
    TFileSystemNode* C = Node("a/p/C");
    ASSERT_NE(C, nullptr);
    ASSERT_FALSE(C->IsSymLink());

    Tree.File("a/d/ro/new", 777);
    Tree.File("a/b/b2", 5);
    std::error_code error;
    std::filesystem::remove_all(Tree.Path("a/d/d2"), error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::remove_all(Tree.Path("a/p/C"), error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(::symlink("../c", Tree.Path("a/p/C").c_str()), 0);

    TAnsweringDialogs dialogs;
    TDeleteJobOptions options;
    options.IsOtherFileSystem = [&ro](const struct stat&, const struct stat& AEntry) {
        return AEntry.st_dev == ro.st_dev && AEntry.st_ino == ro.st_ino;
    };
    Layers.DeleteFiles = [&](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                             std::vector<TDeleteOutcome>& AOutcomes) {
        return ShellDeleteFiles(AItems, AAllowUndo, dialogs, AAborted, options, &AOutcomes);
    };
    Commands().SetLayers(Layers);
    Shift = true;
    SelectAll({"a/d", "a/top", "a/b", "a/p/C"});
    Window->Action("ActDelete")->trigger();
    ASSERT_TRUE(WaitForScansEnded(*Window));

    EXPECT_FALSE(dialogs.Asked.empty());
    ASSERT_FALSE(Exists(Tree.Path("a/b")));
    ASSERT_FALSE(Exists(Tree.Path("a/top")));
    const TDiskContent all = DiskContent(Tree.Path("a"));
    ASSERT_EQ(DiskContent(Tree.Path("a/d")).Size, 780);
    EXPECT_EQ(Node("a/d"), d);
    EXPECT_EQ(d->GetSize(), 780);
    EXPECT_EQ(d->FileCount(), 2);
    TFileSystemNode* link = Node("a/p/C");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->IsSymLink());
    EXPECT_EQ(root->GetSize(), all.Size);
    EXPECT_EQ(root->FileCount(), all.Files + 1); // a scan counts the link C as a file too
    EXPECT_EQ(RowPathsBelow(*Window, root), all.Paths);
    EXPECT_EQ(Node("a/c"), c);
    EXPECT_EQ(Node("a/c/g"), g);
    EXPECT_TRUE(Errors.empty());
}

namespace {

// Dialogs that say Yes and keep the progress's Cancel.
class TCancellableDialogs : public TYesDialogs
{
public:
    std::function<void()> Cancel;
    void BeginProgress(bool, std::function<void()> ACancel) override { Cancel = std::move(ACancel); }
};

} // namespace

// A delete of b/f1 and c/g whose worker is held right before it acts on g
// (as a mount that stopped answering holds it) and given up on after
// Cancel: f1, which went before, leaves the tree and the totals, b keeps its
// other nodes; the folder of g, whose fate the worker did not tell, is read
// again (it shows the file added after the scan); the worker, let go, moves
// g no more.
class FileCommandsGivenUp : public FileCommands, public testing::WithParamInterface<bool>
{
};

TEST_P(FileCommandsGivenUp, WhatEndedBeforeTheGiveUpLeavesTheTree)
{
    const bool toTrash = GetParam();
    ScanAndWait();
    Tree.File("a/c/late", 9);
    TRootNode* root = Window->ScanControl().RootNode();
    TFileSystemNode* b = Node("a/b");
    TFileSystemNode* f2 = Node("a/b/f2");
    ASSERT_NE(Node("a/b/f1"), nullptr);
    ASSERT_NE(Node("a/c/g"), nullptr);
    const std::string held = Tree.Path("a/c/g");
    const std::string trash = Tree.Path("trash");
    ASSERT_EQ(::mkdir(trash.c_str(), 0700), 0);

    const auto stall = std::make_shared<TStalledWorker>();
    TDeleteJobOptions options;
    options.BeforeAct = [stall, held](const std::string& APath) {
        if (APath == held)
            stall->Wait();
    };
    // Out of the scanned tree, as the trash would take it.
    options.Trash = [trash](const std::string& APath) {
        const std::string to = trash + "/" + std::filesystem::path(APath).filename().string();
        return ::rename(APath.c_str(), to.c_str()) == 0 ? 0 : ShellErrorFromErrno(errno);
    };
    TCancellableDialogs dialogs;
    bool heldAtCancel = false;
    const TWhenHeld cancel([stall] { return stall->Arrived(); },
                           [&] {
                               heldAtCancel = stall->Holding();
                               ASSERT_TRUE(dialogs.Cancel);
                               dialogs.Cancel();
                           });
    Layers.DeleteFiles = [&](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                             std::vector<TDeleteOutcome>& AOutcomes) {
        return ShellDeleteFiles(AItems, AAllowUndo, dialogs, AAborted, options, &AOutcomes);
    };
    Commands().SetLayers(Layers);
    Shift = !toTrash;
    SelectAll({"a/b/f1", "a/c/g"});
    Window->Action("ActDelete")->trigger();
    const bool returnedWhileHeld = stall->Holding();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    const bool rescannedWhileHeld = stall->Holding();
    stall->Open();

    EXPECT_TRUE(heldAtCancel);
    EXPECT_TRUE(returnedWhileHeld);
    EXPECT_TRUE(rescannedWhileHeld);
    ASSERT_FALSE(Exists(Tree.Path("a/b/f1")));
    EXPECT_EQ(Node("a/b/f1"), nullptr);
    EXPECT_EQ(Node("a/b"), b);
    EXPECT_EQ(Node("a/b/f2"), f2);
    EXPECT_NE(Node("a/c/late"), nullptr);
    EXPECT_NE(Node("a/c/g"), nullptr);
    const TDiskContent all = DiskContent(Tree.Path("a"));
    EXPECT_EQ(root->GetSize(), all.Size);
    EXPECT_EQ(root->FileCount(), all.Files);
    EXPECT_EQ(RowPathsBelow(*Window, root), all.Paths);
    EXPECT_TRUE(Errors.empty());
    // The worker, let go, sees the Cancel and leaves g.
    ASSERT_TRUE(ProcessEventsUntil([] { return LeftBehindWorkersRunning() == 0; }));
    EXPECT_TRUE(Exists(held));
}

INSTANTIATE_TEST_SUITE_P(, FileCommandsGivenUp, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& AInfo) {
                             return AInfo.param ? "ToTheTrash" : "ForGood";
                         });

// The folder shown as the grid's root row goes: the nearest folder still in
// the tree is shown and selected instead.
TEST_F(FileCommands, DeletingTheShownFolderShowsItsParent)
{
    ScanAndWait();
    Window->ScanControl().ShowPath(Tree.Path("a/b"), false);
    TFileSystemNode* b = Node("a/b");
    ASSERT_EQ(Window->TreeContent().PaintNode(), b);
    ASSERT_EQ(Window->VirtualFileTree()->Model().RootRow()->Node, b);
    ASSERT_NE(SelectNode(*Window, b), nullptr);
    Window->Action("ActDelete")->trigger();
    TRootNode* root = Window->ScanControl().RootNode();
    EXPECT_FALSE(Exists(Tree.Path("a/b")));
    EXPECT_EQ(Node("a/b"), nullptr);
    EXPECT_EQ(Window->TreeContent().PaintNode(), root);
    EXPECT_EQ(Window->VirtualFileTree()->Model().RootRow()->Node, root);
    EXPECT_EQ(Window->TreeContent().SelectedNodes(), std::vector<TFileSystemNode*>{root});
}

// The rows as they show: each row's node, in order.
std::vector<TFileSystemNode*> VisibleRowNodes(const TFormMain& AWindow)
{
    std::vector<TFileSystemNode*> nodes;
    AWindow.VirtualFileTree()->ForEachVisibleRow([&nodes](TTreeGridRow* Row) {
        nodes.push_back(Row->Node);
        return true;
    });
    return nodes;
}

// A declined confirmation changes nothing: the same rows, the same selected
// and focused row, so that the next Del targets the same item again.
TEST_F(FileCommands, DecliningTheConfirmationKeepsRowsAndSelection)
{
    ScanAndWait();
    SelectAll({"a/c/g"});
    TFileSystemNode* g = Node("a/c/g");
    TTreeGrid* grid = Window->VirtualFileTree();
    ASSERT_NE(grid->FocusedRow(), nullptr);
    ASSERT_EQ(grid->FocusedRow()->Node, g);
    const std::vector<TFileSystemNode*> rows = VisibleRowNodes(*Window);
    const int64_t rootSize = Window->ScanControl().RootNode()->GetSize();
    Dialogs.Decline = true;
    Window->Action("ActDelete")->trigger();

    EXPECT_EQ(Dialogs.Confirmations, 1);
    EXPECT_TRUE(Exists(Tree.Path("a/c/g")));
    EXPECT_EQ(Node("a/c/g"), g);
    EXPECT_EQ(VisibleRowNodes(*Window), rows);
    EXPECT_EQ(Window->TreeContent().SelectedNodes(), std::vector<TFileSystemNode*>{g});
    ASSERT_NE(grid->FocusedRow(), nullptr);
    EXPECT_EQ(grid->FocusedRow()->Node, g);
    EXPECT_EQ(Window->ScanControl().RootNode()->GetSize(), rootSize);
    EXPECT_TRUE(Errors.empty());
}

// The scanned root itself goes: nothing of it is shown with its old sizes;
// its row stays without children and marked as missing, and the window
// shows the home view.
TEST_F(FileCommands, DeletingTheScannedRootShowsTheHomeView)
{
    ScanAndWait();
    TRootNode* root = Window->ScanControl().RootNode();
    ASSERT_GT(root->GetSize(), 0);
    ASSERT_NE(SelectNode(*Window, root), nullptr);
    ASSERT_FALSE(Window->IsHomeViewShown());
    Window->Action("ActDelete")->trigger();

    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_FALSE(Exists(Tree.Path("a")));
    EXPECT_EQ(Window->ScanControl().RootNode(), root);
    EXPECT_EQ(root->InterlockedChildCount(), 0);
    EXPECT_EQ(root->GetSize(), 0);
    EXPECT_EQ(root->FileCount(), 0);
    EXPECT_EQ(root->ErrorCode(), ENOENT);
    EXPECT_TRUE(Window->IsHomeViewShown());
    EXPECT_TRUE(Errors.empty());
}

// Shift counts as it is when the command runs; the context menu's entries
// say themselves whether the items go to the trash.
TEST_F(FileCommands, ShiftIsReadWhenTheCommandRuns)
{
    ScanAndWait();
    const struct
    {
        const char* Path;
        bool ShiftWhenEnabled;
        bool ShiftWhenRun;
        std::optional<TContextMenuCommand> MenuEntry;
        bool ToTrash;
    } cases[] = {
        {"a/top", true, false, {}, true},
        {"a/c/g", false, true, {}, false},
        {"a/b/f1", true, true, TContextMenuCommand::MoveToTrash, true},
        {"a/b/f2", false, false, TContextMenuCommand::DeletePermanently, false},
    };
    for (const auto& c : cases) {
        Calls.clear();
        AllowUndo.clear();
        Shift = c.ShiftWhenEnabled;
        TFileSystemNode* node = Node(c.Path);
        ASSERT_NE(SelectNode(*Window, node), nullptr) << c.Path;
        ASSERT_TRUE(Window->Action("ActDelete")->isEnabled()) << c.Path;
        Shift = c.ShiftWhenRun;
        if (c.MenuEntry)
            RightClick(node, c.MenuEntry);
        else
            Window->Action("ActDelete")->trigger();
        ASSERT_EQ(AllowUndo.size(), 1u) << c.Path;
        EXPECT_EQ(AllowUndo[0], c.ToTrash) << c.Path;
        EXPECT_FALSE(Exists(Tree.Path(c.Path))) << c.Path;
        const std::string name = std::string(c.Path).substr(std::string(c.Path).rfind('/') + 1);
        EXPECT_EQ(Exists(Desktop().TrashFiles() + "/" + name), c.ToTrash) << c.Path;
        EXPECT_EQ(Node(c.Path), nullptr) << c.Path;
    }
}

TEST_F(FileCommands, EnterOpensTheSelectedFileWithItsApplication)
{
    const std::string name = "notes with 'quotes' and $HOME.txt";
    std::ofstream(Tree.Path("a/" + name))
        << "plain text for the viewer, long enough to be a file of its own\n";
    ScanAndWait();
    TFileSystemNode* file = Node("a/" + name);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(SelectNode(*Window, file), nullptr);
    EXPECT_TRUE(Window->Action("ActShellOpenFile")->isEnabled());
    TTreeGrid* grid = Window->VirtualFileTree();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(ReceivedArguments(), std::vector<std::string>{Tree.Path("a/" + name)});
    EXPECT_TRUE(Errors.empty());

    // A folder is not opened.
    ASSERT_NE(SelectNode(*Window, Node("a/b")), nullptr);
    EXPECT_FALSE(Window->Action("ActShellOpenFile")->isEnabled());
}

// The menu of the selected rows: a group of small files stands for its files;
// its own row keeps the menu of the folder that holds it.
TEST_F(FileCommands, TheRowsContextMenuActsOnPathsNeverOnAGroupName)
{
    ScanAndWait();
    TFileSystemNode* group = static_cast<TDirNode*>(Node("a/c"))->SmallFilesGroup();
    ASSERT_NE(group, nullptr);
    ExpandTo(*Window, Node("a/c/g"));

    const TContextMenuModel onGroup = RightClick(group);
    EXPECT_TRUE(onGroup.Paths.empty()) << "the group row shows the folder's popup";
    EXPECT_TRUE(Window->PopupTree()->isVisible());
    Window->PopupTree()->close();

    SelectAll({"a/c/g"});
    const TContextMenuModel onFile = RightClick(Node("a/c/g"), TContextMenuCommand::CopyPath);
    EXPECT_EQ(onFile.Paths, std::vector<std::string>{Tree.Path("a/c/g")});
    EXPECT_FALSE(HintExpected.isEmpty());
    EXPECT_EQ(HintSeen, HintExpected);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(Tree.Path("a/c/g")));

    SelectAll({"a/c/g", "a/c/small1"});
    ASSERT_NE(RowOf(*Window, group), nullptr);
    Window->VirtualFileTree()->selectionModel()->select(
        Window->VirtualFileTree()->Model().IndexOf(RowOf(*Window, group)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const TContextMenuModel several = RightClick(Node("a/c/g"));
    std::vector<std::string> paths = several.Paths;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{Tree.Path("a/c/g"), Tree.Path("a/c/small1"),
                                               Tree.Path("a/c/small2")}));
    for (const std::string& path : several.Paths)
        EXPECT_EQ(path.find('<'), std::string::npos) << path;
    EXPECT_TRUE(Calls.empty());
}

// A single path's menu (the home view's tiles): an item of the scanned tree
// leaves the tree with its totals; anything else changes only the disk.
TEST_F(FileCommands, APathMenuDeletesThroughTheTreeWhenTheItemIsInIt)
{
    Tree.File("outside/o", 5);
    ScanAndWait();
    TRootNode* root = Window->ScanControl().RootNode();
    const int64_t rootSize = root->GetSize();
    const struct
    {
        const char* Path;
        TContextMenuCommand Choose;
        bool ToTrash;
    } cases[] = {
        {"a/c/g", TContextMenuCommand::MoveToTrash, true},
        {"outside", TContextMenuCommand::DeletePermanently, false},
    };
    for (const auto& c : cases) {
        Calls.clear();
        AllowUndo.clear();
        TContextMenuModel shown;
        TFileCommands::TLayers layers = Layers;
        layers.ExecMenu = [&](QMenu& AMenu, const TContextMenuModel& AModel, const QPoint&) -> QAction* {
            // The path's kind comes from a worker while the menu shows.
            EXPECT_TRUE(ProcessEventsUntil([&] { return AModel.Kind != TContextMenuItemKind::Unknown; }));
            shown = AModel;
            for (QAction* action : AMenu.actions())
                if (const TContextMenuEntry* entry = ContextMenuEntryOfAction(AModel, action))
                    if (entry->Command == c.Choose)
                        return action;
            return nullptr;
        };
        Commands().SetLayers(layers);
        Commands().ShowPathMenu(Tree.Path(c.Path), QPoint(10, 10));
        Commands().SetLayers(Layers);
        EXPECT_EQ(shown.Paths, std::vector<std::string>{Tree.Path(c.Path)}) << c.Path;
        ASSERT_EQ(Calls.size(), 1u) << c.Path;
        EXPECT_EQ(AllowUndo[0], c.ToTrash) << c.Path;
        EXPECT_FALSE(Exists(Tree.Path(c.Path))) << c.Path;
    }
    EXPECT_EQ(Node("a/c/g"), nullptr);
    EXPECT_EQ(root->GetSize(), rootSize - 50);
    EXPECT_TRUE(Errors.empty());
}

} // namespace
