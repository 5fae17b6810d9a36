// Icons of the tree grid's rows: which image each kind of row gets, the
// faded and overlaid pictures, the repaint of an answered icon, the request
// list across scans and the scan animation in the size column.
#include "tests/support/SupportGate.h"
#include "tests/support/SupportGridRows.h"
#include "tests/support/SupportIconTheme.h"
#include "tests/support/SupportScanWindow.h"

#include "app/ScanControl.h"
#include "app/TreeGridContent.h"
#include "app/TreeGridIcons.h"
#include "controls/GridImages.h"
#include "core/GuiThreadQueue.h"
#include "shell/IconRegistry.h"
#include "shell/ShellFileIcons.h"
#include "shell/ShellFolderList.h"
#include "shell/ShellUtils.h"

#include <QPaintEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace {

const bool HomeReady = UseTemporaryHome();

// The icon thread's lookup: waits at Release, then answers the registry's
// icon of the name for paths whose last name is in Known, -1 for others
// (every path when Known is empty).
class TIconLookup
{
public:
    TShellFileIconThread::TLookupProc Proc()
    {
        return [this](const std::string& APath) {
            Release.Wait();
            const std::string name = APath.substr(APath.rfind('/') + 1);
            {
                std::lock_guard guard(FLock);
                if (!FKnown.empty() && FKnown.count(name) == 0) {
                    ++FCalls;
                    return -1;
                }
            }
            const int index = GetShellIconIndex(APath);
            ++FCalls;
            return index;
        };
    }
    void SetKnown(std::set<std::string> AKnown)
    {
        std::lock_guard guard(FLock);
        FKnown = std::move(AKnown);
    }
    int Calls() const { return FCalls.load(); }

    TTestGate Release;

private:
    std::mutex FLock;
    std::set<std::string> FKnown;
    std::atomic<int> FCalls{0};
};

// A desktop whose documents folder is DocumentsPath (icon of the documents
// place) and whose drive roots have the fixed-drive icon.
struct TFakeFolders
{
    std::string DocumentsPath;

    TShellFolderLookups Lookups()
    {
        TShellFolderLookups lookups;
        lookups.SpecialFolderPath = [this](int ACSIDL) {
            return ACSIDL == CSIDL_PERSONAL ? DocumentsPath : std::string();
        };
        lookups.SpecialFolderIcon = [](int ACSIDL) { return GetSpecialFolderIconIndex(ACSIDL); };
        lookups.PathIcon = [](const std::string&) { return GetDriveIconIndex(dtFixed); };
        return lookups;
    }
};

class GridIcons : public testing::Test
{
protected:
    static void SetUpTestSuite() { UseAdwaitaIconTheme(); }

    void SetUp() override
    {
        TSettings::GetInstance()->SetGroupSmallFiles(false);
        auto* layout = new QVBoxLayout(&Host);
        layout->addWidget(Content.Grid());
        Content.SetIconSources(&Folders, &FileIcons);
        Host.resize(800, 400);
        Host.show();
    }
    void TearDown() override
    {
        Content.Icons().SetFolderProbe(nullptr, {});
        Lookup.Release.Open(); // the icon thread may wait at the gate
        Content.ClearTree();
        Root.reset();
        Computer.reset();
    }

    void Show(TDirNode* ANode)
    {
        Content.SetPaintNode(ANode);
        Content.RefreshTree();
    }
    TTreeGridRow* RowOf(const TFileSystemNode* ANode) const { return ::RowOf(*Content.Grid(), ANode); }
    TTreeGridImage Image(const TFileSystemNode* ANode)
    {
        TTreeGridRow* row = RowOf(ANode);
        EXPECT_NE(row, nullptr);
        return row != nullptr ? Content.Icons().GetImageIndex(*row) : TTreeGridImage();
    }
    // Fills the folder list and waits for it.
    void PopulateFolders(const std::vector<std::string>& APaths)
    {
        Folders.Initialize(APaths, {CSIDL_PERSONAL});
        ASSERT_TRUE(ProcessEventsUntil([&] { return Folders.Populated(); }));
    }
    // Waits until every request has been answered and its answer handled.
    bool AnswersHandled(int ACount)
    {
        return ProcessEventsUntil([&] { return Lookup.Calls() == ACount && Queue.PendingCount() == 0; });
    }
    QImage Render()
    {
        QWidget* viewport = Content.Grid()->viewport();
        QImage image(viewport->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        viewport->render(&image);
        return image;
    }

    TRootPtr Root;
    std::unique_ptr<TFixedDrivesNode, TNodeTreeDeleter> Computer;
    TTempTree Tree;
    TFakeFolders Desktop;
    TIconLookup Lookup;
    TGuiThreadQueue Queue;
    TShellFolderList Folders{Queue, Desktop.Lookups()};
    TShellFileIcons FileIcons{Queue, MonotonicMilliseconds, Lookup.Proc()};
    QWidget Host;
    TTreeGridContent Content{&Host};
};

TTreeGridImage Unknown(bool AGhosted = false)
{
    return {TTreeGridImageList::System, GetUnknownIconIndex(), AGhosted};
}
TTreeGridImage System(int AIndex, bool AGhosted = false)
{
    return {TTreeGridImageList::System, AIndex, AGhosted};
}
TTreeGridImage TreeView(int AIndex)
{
    return {TTreeGridImageList::TreeView, AIndex, false};
}

TFileNode* AddEntry(TGroupNode* AParent, const std::string& AName, uint16_t AAttributes = 0)
{
    auto* file = new TFileNode(AName);
    file->SetSize(10);
    file->SetAttributes(AAttributes);
    AParent->AddChildNode(file);
    return file;
}

TDirNode* AddFolder(TGroupNode* AParent, const std::string& AName, uint16_t AAttributes = 0)
{
    TDirNode* dir = AParent->AddChildDir();
    dir->SetName(AName);
    dir->SetAttributes(FILE_ATTRIBUTE_DIRECTORY | AAttributes);
    dir->SetEmpty(false);
    return dir;
}

TFileGroupNode* AddGroup(TDirNode* AParent)
{
    TFileGroupNode* group = TDirNode::CreateSmallFilesGroup("<Grouped Files>");
    AParent->AddChildNode(group);
    return group;
}

} // namespace

// Every kind of row: links and the fixed-drives root take the grid's own
// pictures, folders the folder list's icons or the default folder icon by
// their row's state, deleted folders the unknown icon (asked anew each time),
// files the unknown icon until the icon thread has answered; hidden items
// are ghosted whatever their image.
TEST_F(GridIcons, EachKindOfRowGetsItsImage)
{
    Tree.Folder("open/inner");
    Tree.Folder("closed/inner");
    Tree.Folder("stopped");
    Tree.Folder(".config");
    Tree.Folder("Documents");
    Desktop.DocumentsPath = Tree.Path("Documents");
    PopulateFolders({});
    const int closedIcon = Folders.GetClosedFolderIcon().IconIndex;
    const int openIcon = Folders.GetOpenFolderIcon().IconIndex;
    ASSERT_GE(closedIcon, 0);
    ASSERT_NE(openIcon, closedIcon);

    Root = MakeRoot(Tree.Path());
    TRootDirNode* root = Root.get();
    root->SetExpanded(true);
    TDirNode* open = AddFolder(root, "open");
    open->SetExpanded(true);
    AddFolder(open, "inner");
    TDirNode* closed = AddFolder(root, "closed");
    AddFolder(closed, "inner");
    TDirNode* stopped = AddFolder(root, "stopped");
    stopped->SetScanCanceled(true);
    TDirNode* hiddenDir = AddFolder(root, ".config", FILE_ATTRIBUTE_HIDDEN);
    TDirNode* documents = AddFolder(root, "Documents");
    TDirNode* gone = AddFolder(root, "gone"); // deleted after the scan
    TFileNode* link = AddEntry(root, "link", FILE_ATTRIBUTE_REPARSE_POINT);
    TFileNode* hiddenLink = AddEntry(root, ".link", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN);
    TFileNode* text = AddEntry(root, "notes.txt");
    TFileNode* hidden = AddEntry(root, ".profile.txt", FILE_ATTRIBUTE_HIDDEN);
    TFileGroupNode* group = AddGroup(root);
    // Whether a folder still exists is asked on a worker.
    Content.Icons().SetFolderProbe(&Queue, {});
    Show(root);

    const struct
    {
        const char* What;
        const TFileSystemNode* Node;
        TTreeGridImage Expected;
        int Overlay;
    } before[] = {
        {"root", root, System(openIcon), -1},
        {"expanded folder", open, System(openIcon), -1},
        {"collapsed folder", closed, System(closedIcon), -1},
        {"stopped folder", stopped, System(closedIcon), ImgOverlayStopped},
        {"hidden folder", hiddenDir, System(closedIcon, true), -1},
        {"special folder", documents, System(GetSpecialFolderIconIndex(CSIDL_PERSONAL)), -1},
        {"deleted folder, asked", gone, System(closedIcon), -1},
        {"link", link, TreeView(ImgTreeViewLink), -1},
        {"hidden link", hiddenLink, TreeView(ImgTreeViewLink), -1},
        {"file, asked", text, Unknown(), -1},
        {"hidden file, asked", hidden, Unknown(true), -1},
        {"group, asked", group, Unknown(), ImgOverlayGroup},
    };
    for (const auto& c : before) {
        EXPECT_EQ(Image(c.Node), c.Expected) << c.What;
        EXPECT_EQ(TTreeGridIcons::GetOverlayIndex(c.Node), c.Overlay) << c.What;
    }
    // The three file rows filed one request each, asking again none.
    EXPECT_EQ(FileIcons.Requests().Count(), 3);
    EXPECT_EQ(gone->ImageIndex(), -1);
    EXPECT_EQ(text->ImageIndex(), -1);

    Lookup.Release.Open();
    ASSERT_TRUE(AnswersHandled(3));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Image(gone) == Unknown(); }));
    const struct
    {
        const char* What;
        const TFileSystemNode* Node;
        TTreeGridImage Expected;
    } after[] = {
        {"file", text, System(GetShellIconIndex("notes.txt"))},
        {"hidden file", hidden, System(GetShellIconIndex("x.txt"), true)},
        {"group", group, Unknown()},
        {"deleted folder", gone, Unknown()},
    };
    for (const auto& c : after)
        EXPECT_EQ(Image(c.Node), c.Expected) << c.What;
    EXPECT_NE(GetShellIconIndex("notes.txt"), GetUnknownIconIndex());
    EXPECT_EQ(text->ImageIndex(), GetShellIconIndex("notes.txt")); // kept in the node
    EXPECT_EQ(FileIcons.Requests().Count(), 0);
    EXPECT_EQ(gone->ImageIndex(), -1);

    // The default folder icons follow the row's state; the stored index stays.
    TTreeGrid* grid = Content.Grid();
    grid->collapse(grid->Model().IndexOf(RowOf(open)));
    grid->expand(grid->Model().IndexOf(RowOf(closed)));
    EXPECT_EQ(Image(open), System(closedIcon));
    EXPECT_EQ(Image(closed), System(openIcon));
    EXPECT_EQ(documents->ImageIndex(), GetSpecialFolderIconIndex(CSIDL_PERSONAL));
}

// The fixed-drives root shows the computer picture, a drive root its own icon
// from the folder list; painted before the list is in, a drive keeps nothing
// and gets its icon at a later paint.
TEST_F(GridIcons, DriveRootsTakeTheirIconOnceTheFolderListIsIn)
{
    Computer.reset(new TFixedDrivesNode({"/"}));
    TFixedDrivesNode* computer = Computer.get();
    computer->SetExpanded(true);
    Show(computer);
    TFileSystemNode* drive = computer->GetUnlockedChildNode(0);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(drive->FileType(), fstDrive);
    EXPECT_EQ(Image(computer), TreeView(ImgTreeViewComputer));

    EXPECT_EQ(Image(drive), System(Folders.GetClosedFolderIcon().IconIndex));
    EXPECT_EQ(drive->ImageIndex(), -1);
    PopulateFolders({"/"});
    EXPECT_EQ(Image(drive), System(GetDriveIconIndex(dtFixed)));
    EXPECT_EQ(drive->ImageIndex(), GetDriveIconIndex(dtFixed));
    EXPECT_NE(GetDriveIconIndex(dtFixed), Folders.GetClosedFolderIcon().IconIndex);
}

// The pictures: a ghosted icon is the plain one half transparent; an overlay
// changes the lower right corner only.
TEST_F(GridIcons, GhostedAndOverlaidPictures)
{
    Lookup.Release.Open();
    Tree.Folder("plain");
    Tree.Folder(".hidden");
    Tree.Folder("stopped");
    PopulateFolders({});
    Root = MakeRoot(Tree.Path());
    TRootDirNode* root = Root.get();
    root->SetExpanded(true);
    TDirNode* plain = AddFolder(root, "plain");
    TDirNode* hidden = AddFolder(root, ".hidden", FILE_ATTRIBUTE_HIDDEN);
    TDirNode* stopped = AddFolder(root, "stopped");
    stopped->SetScanCanceled(true);
    Show(root);

    auto picture = [&](const TFileSystemNode* Node) {
        return Content.Icons()
            .RowIcon(*RowOf(Node))
            .pixmap(16)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    const QImage base = picture(plain);
    const QImage ghost = picture(hidden);
    const QImage marked = picture(stopped);
    ASSERT_EQ(base.size(), QSize(16, 16));
    int opaque = 0;
    int cornerChanges = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int alpha = qAlpha(base.pixel(x, y));
            opaque += alpha > 200;
            if (alpha > 200) {
                EXPECT_NEAR(qAlpha(ghost.pixel(x, y)), alpha / 2, 3) << x << "," << y;
            }
            if (x < 8 && y < 8) {
                EXPECT_EQ(marked.pixel(x, y), base.pixel(x, y)) << x << "," << y;
            } else if (x >= 8 && y >= 8) {
                cornerChanges += marked.pixel(x, y) != base.pixel(x, y);
            }
        }
    EXPECT_GT(opaque, 50);
    EXPECT_GT(cornerChanges, 10);
}

// An answer repaints the name cell of the row that asked and nothing else;
// an answer of no icon repaints nothing.
TEST_F(GridIcons, AnAnswerRepaintsOnlyTheNameCellOfItsRow)
{
    PopulateFolders({});
    Root = MakeRoot(Tree.Path());
    TRootDirNode* root = Root.get();
    root->SetExpanded(true);
    AddEntry(root, "a.txt");
    TFileNode* b = AddEntry(root, "b.txt");
    AddEntry(root, "c.txt");
    Lookup.SetKnown({"b.txt"});
    Show(root);
    // The first paint asks for each file.
    ASSERT_TRUE(ProcessEventsUntil([&] { return FileIcons.Requests().Count() == 3; }));
    QApplication::processEvents();

    struct TPaintRecorder : QObject
    {
        QRegion Painted;
        bool eventFilter(QObject*, QEvent* AEvent) override
        {
            if (AEvent->type() == QEvent::Paint)
                Painted += static_cast<QPaintEvent*>(AEvent)->region();
            return false;
        }
    } recorder;
    QWidget* viewport = Content.Grid()->viewport();
    viewport->installEventFilter(&recorder);
    Lookup.Release.Open();
    ASSERT_TRUE(AnswersHandled(3));
    ASSERT_TRUE(ProcessEventsUntil([&] { return b->ImageIndex() >= 0; }));
    QApplication::processEvents();
    viewport->removeEventFilter(&recorder);

    const QRect cell = Content.Grid()->visualRect(Content.Grid()->Model().IndexOf(RowOf(b), tgcName));
    EXPECT_EQ(recorder.Painted, QRegion(cell));
    EXPECT_EQ(b->ImageIndex(), GetShellIconIndex("b.txt"));
    EXPECT_EQ(FileIcons.Requests().Count(), 2); // a and c stay pending
}

// A new scan drops the requests of the old tree: the same file in the new
// tree asks anew, and late answers to old requests change nothing.
TEST_F(GridIcons, ANewScanClearsTheRequestList)
{
    Tree.File("a/one.txt", 10);
    Tree.File("a/two.txt", 10);
    TScanControl scan(Content);
    auto scanned = [&] { return scan.ScanThreads()->IsEmpty() && !scan.TimerStatusBar().isActive(); };
    scan.ShowPath(Tree.Path("a"), false);
    ASSERT_TRUE(ProcessEventsUntil(scanned));
    Render();
    EXPECT_EQ(FileIcons.Requests().Count(), 2);

    scan.ShowPath(Tree.Path("a"), true);
    EXPECT_EQ(FileIcons.Requests().Count(), 0);
    ASSERT_TRUE(ProcessEventsUntil(scanned));
    Render();
    EXPECT_EQ(FileIcons.Requests().Count(), 2); // asked anew

    Lookup.Release.Open();
    ASSERT_TRUE(AnswersHandled(4));
    Render();
    TFileSystemNode* one = scan.RootNode()->FindChildNodePath(Tree.Path("a/one.txt"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->ImageIndex(), GetShellIconIndex("one.txt"));
    EXPECT_EQ(FileIcons.Requests().Count(), 0);
    Content.ClearTree();
}

// The garbage tick drops the requests made more than 10 s before it, answered
// or not; a row still waiting asks again at its next paint.
TEST_F(GridIcons, TheGarbageTickDropsOutdatedRequests)
{
    int64_t now = 1000;
    TShellFileIcons fileIcons(
        Queue, [&] { return now; }, Lookup.Proc());
    Content.SetIconSources(&Folders, &fileIcons);
    Root = MakeRoot(Tree.Path());
    Root->SetExpanded(true);
    AddEntry(Root.get(), "a.txt");
    Show(Root.get());
    Render();
    EXPECT_EQ(fileIcons.Requests().Count(), 1);
    now += TShellFileIcons::MaxRequestAgeMs;
    Content.TimerGarbageTimer();
    EXPECT_EQ(fileIcons.Requests().Count(), 1);
    now += 1;
    Content.TimerGarbageTimer();
    EXPECT_EQ(fileIcons.Requests().Count(), 0);
    Render();
    EXPECT_EQ(fileIcons.Requests().Count(), 1);
    Lookup.Release.Open();
    Content.ClearTree();
    Content.SetIconSources(&Folders, &FileIcons);
}

namespace {

// The main window with a scan held at a folder.
class GridAnimation : public testing::Test
{
protected:
    void SetUp() override
    {
        UseAdwaitaIconTheme();
        TSettings::GetInstance()->SetGroupSmallFiles(false);
        Window = MakeMainWindow();
    }
    void TearDown() override { Window.reset(); }

    // Accent pixels of the animation at the left of the size cell of Node.
    int SpinnerPixels(const TFileSystemNode* Node)
    {
        TTreeGrid* grid = Window->VirtualFileTree();
        TTreeGridRow* row = RowOf(*Window, Node);
        if (row == nullptr)
            return -1;
        // Unselected: the selection's blue would look like the spinner's.
        grid->selectionModel()->clear();
        const QRect cell = grid->visualRect(grid->Model().IndexOf(row, tgcSize));
        QImage image(grid->viewport()->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        grid->viewport()->render(&image);
        const QColor accent = AniSearchDefaultColor();
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x < cell.left() + 20; ++x) {
                const QColor c = image.pixelColor(x, y);
                count += qAbs(c.red() - accent.red()) < 25 && qAbs(c.green() - accent.green()) < 25 &&
                         qAbs(c.blue() - accent.blue()) < 25;
            }
        return count;
    }

    std::unique_ptr<TFormMain> Window;
};

} // namespace

// The frame turns while a scan runs and stands still once it has ended; the
// size cell of a folder being scanned shows it, and not after the scan.
TEST_F(GridAnimation, TheFrameAdvancesOnlyWhileAScanRuns)
{
    TTempTree tree;
    tree.File("a/gate/g.bin", 10);
    TScanGate gate("gate");
    Window->ScanControl().SetScanFunction(gate.Function());
    TTreeGridContent& content = Window->TreeContent();
    EXPECT_FALSE(content.TimerAniSearch().isActive());
    EXPECT_EQ(content.TimerAniSearch().interval(), 100);

    Window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return gate.Waiting() == 1; }));
    TRootNode* root = Window->ScanControl().RootNode();
    EXPECT_TRUE(content.TimerAniSearch().isActive());
    // The refresh during the scan shows the root's row.
    ASSERT_TRUE(ProcessEventsUntil([&] { return RowOf(*Window, root) != nullptr; }));
    const int first = content.Icons().AniSearchImageIndex();
    ASSERT_TRUE(ProcessEventsUntil([&] { return content.Icons().AniSearchImageIndex() != first; }));
    EXPECT_EQ(content.Icons().AniSearchImageIndex(), NextAniSearchFrame(first));
    EXPECT_EQ(content.Icons().GetStateIndex(root), content.Icons().AniSearchImageIndex());
    EXPECT_GT(SpinnerPixels(root), 5);

    gate.Release();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_FALSE(content.TimerAniSearch().isActive());
    const int last = content.Icons().AniSearchImageIndex();
    QApplication::processEvents();
    EXPECT_EQ(content.Icons().AniSearchImageIndex(), last);
    EXPECT_EQ(content.Icons().GetStateIndex(root), -1);
    EXPECT_EQ(SpinnerPixels(root), 0);

    // After the last frame the first.
    for (int i = 0; i < AniSearchFrameCount; ++i)
        content.TimerAniSearchTimer();
    EXPECT_EQ(content.Icons().AniSearchImageIndex(), last);
}
