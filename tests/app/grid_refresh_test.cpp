// Refreshing the tree grid in place: rows of nodes still in the tree stay
// (with their selection, focus and open state), rows of nodes that left go,
// rows of new nodes come in their sorted place, rows are sorted again when
// keys change, and retired nodes are freed only when no row shows one.
#include "tests/app/GridTestSupport.h"

#include "tests/support/SupportFreedNodes.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using Names = std::vector<std::string>;

// Counts the structure signals of the grid's model and the rows its
// dataChanged signals cover. Removals under IgnoredParent's row are not
// counted.
class TModelSignals
{
public:
    explicit TModelSignals(TTreeGridModel& Model, const TFileSystemNode* IgnoredParent = nullptr)
    {
        QObject::connect(&Model, &QAbstractItemModel::rowsInserted, &FContext, [this] { ++Inserted; });
        QObject::connect(&Model, &QAbstractItemModel::rowsAboutToBeRemoved, &FContext,
                         [this, &Model, IgnoredParent](const QModelIndex& Parent) {
                             const TTreeGridRow* row = Model.RowOf(Parent);
                             if (row == nullptr || row->Node != IgnoredParent)
                                 ++Removed;
                         });
        QObject::connect(&Model, &QAbstractItemModel::layoutChanged, &FContext, [this] { ++Reordered; });
        QObject::connect(&Model, &QAbstractItemModel::modelReset, &FContext, [this] { ++Reset; });
        QObject::connect(&Model, &QAbstractItemModel::dataChanged, &FContext,
                         [this](const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
                             DataRows += BottomRight.row() - TopLeft.row() + 1;
                         });
    }
    void Clear() { Inserted = Removed = Reordered = Reset = DataRows = 0; }

    int Inserted = 0;
    int Removed = 0;
    int Reordered = 0;
    int Reset = 0;
    int DataRows = 0;

private:
    QObject FContext;
};

class GridRefreshTest : public TGridWindowTest
{
protected:
    void TearDown() override
    {
        TGridWindowTest::TearDown();
        DrainRetiredNodes();
    }
    void Refresh() { Window->TreeContent().RefreshTree(); }
    void Select(const TFileSystemNode* Node)
    {
        Grid->selectionModel()->select(Grid->Model().IndexOf(RowOf(*Window, Node)),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::set<const TFileSystemNode*> SelectedNodes() const
    {
        std::set<const TFileSystemNode*> nodes;
        for (const TTreeGridRow* row : Grid->SelectedRows())
            nodes.insert(row->Node);
        return nodes;
    }
    // The rows that can be reached from the root row, made children of
    // closed rows included.
    size_t ReachableRows() const
    {
        const TTreeGridRow* root = Grid->Model().RootRow();
        size_t count = 0;
        std::vector<const TTreeGridRow*> pending;
        if (root != nullptr)
            pending.push_back(root);
        while (!pending.empty()) {
            const TTreeGridRow* row = pending.back();
            pending.pop_back();
            ++count;
            for (int i = 0; i < row->ChildCount(); ++i)
                pending.push_back(row->Child(i));
        }
        return count;
    }
    static Names ChildNames(const TTreeGridRow* Row)
    {
        Names names;
        for (int i = 0; Row != nullptr && i < Row->ChildCount(); ++i)
            names.push_back(Row->Child(i)->Node->Name());
        return names;
    }
};

// The shown folder of the cases, sorted by size, descending:
//   a 300, dir 250 (open: x 150, y 100), b 200 (selected, focused), c 100,
//   shut 50 (closed: q 50)
// and x selected inside the open folder.
struct TShownTree
{
    TFileNode* A;
    TDirNode* Dir;
    TFileNode* X;
    TFileNode* Y;
    TFileNode* B;
    TFileNode* C;
    TDirNode* Shut;
};

TEST_F(GridRefreshTest, ARefreshKeepsTheRowsOfNodesStillThereAndFollowsTheChanges)
{
    const struct TCase
    {
        const char* Name;
        std::function<void(TRootDirNode*, const TShownTree&)> Change;
        Names RootRows;
        Names DirRows; // empty: the folder shows no rows
        bool DirOpen;
        bool ShutOpen;
        bool Inserted;
        bool Removed;
        bool Reordered;
    } cases[] = {
        {"nothing changed",
         [](TRootDirNode*, const TShownTree&) {},
         {"a", "dir", "b", "c", "shut"},
         {"x", "y"},
         true,
         false,
         false,
         false,
         false},
        {"a file comes",
         [](TRootDirNode* R, const TShownTree&) { AddFile(R, "e", 220); },
         {"a", "dir", "e", "b", "c", "shut"},
         {"x", "y"},
         true,
         false,
         true,
         false,
         true},
        {"a file goes",
         [](TRootDirNode* R, const TShownTree& T) { R->RetireChildNode(T.C); },
         {"a", "dir", "b", "shut"},
         {"x", "y"},
         true,
         false,
         false,
         true,
         false},
        {"the selected and focused file goes",
         [](TRootDirNode* R, const TShownTree& T) { R->RetireChildNode(T.B); },
         {"a", "dir", "c", "shut"},
         {"x", "y"},
         true,
         false,
         false,
         true,
         false},
        {"one file goes, one comes",
         [](TRootDirNode* R, const TShownTree& T) {
             R->RetireChildNode(T.C);
             AddFile(R, "e", 120);
         },
         {"a", "dir", "b", "e", "shut"},
         {"x", "y"},
         true,
         false,
         true,
         true,
         true},
        {"a folder grows past a neighbour",
         [](TRootDirNode*, const TShownTree& T) { T.Dir->SetSize(350); },
         {"dir", "a", "b", "c", "shut"},
         {"x", "y"},
         true,
         false,
         false,
         false,
         true},
        {"a folder grows in its place",
         [](TRootDirNode*, const TShownTree& T) { T.Dir->SetSize(260); },
         {"a", "dir", "b", "c", "shut"},
         {"x", "y"},
         true,
         false,
         false,
         false,
         false},
        {"a scanned folder's live total grows past a neighbour",
         [](TRootDirNode*, const TShownTree& T) {
             T.Dir->SetScanning(true);
             AddFile(T.Dir, "big", 1000);
         },
         {"dir", "a", "b", "c", "shut"},
         {"big", "x", "y"},
         true,
         false,
         true,
         false,
         true},
        {"a file comes in the open folder",
         [](TRootDirNode*, const TShownTree& T) { AddFile(T.Dir, "z", 120); },
         {"a", "dir", "b", "c", "shut"},
         {"x", "z", "y"},
         true,
         false,
         true,
         false,
         true},
        {"a rescan empties the open folder",
         [](TRootDirNode*, const TShownTree& T) {
             T.Dir->SetScanning(true);
             T.Dir->ClearForScan();
         },
         {"a", "b", "c", "shut", "dir"},
         {},
         true,
         false,
         false,
         true,
         true},
        {"the open folder's node closes",
         [](TRootDirNode*, const TShownTree& T) { T.Dir->SetExpanded(false); },
         {"a", "dir", "b", "c", "shut"},
         {},
         false,
         false,
         false,
         true,
         false},
        {"the closed folder's node opens",
         [](TRootDirNode*, const TShownTree& T) { T.Shut->SetExpanded(true); },
         {"a", "dir", "b", "c", "shut"},
         {"x", "y"},
         true,
         true,
         false,
         false,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Root = MakeRoot("/data", 900, 6);
        TShownTree tree{};
        tree.A = AddFile(Root.get(), "a", 300);
        tree.Dir = AddDir(Root.get(), "dir", 250, 2);
        tree.X = AddFile(tree.Dir, "x", 150);
        tree.Y = AddFile(tree.Dir, "y", 100);
        tree.Dir->SetExpanded(true);
        tree.B = AddFile(Root.get(), "b", 200);
        tree.C = AddFile(Root.get(), "c", 100);
        tree.Shut = AddDir(Root.get(), "shut", 50, 1);
        AddFile(tree.Shut, "q", 50);
        Show();
        Window->TreeContent().SetDefaultSort();
        Window->TreeContent().VirtualFileTreeHeaderClick(tgcSize); // size, descending
        TTreeGridModel& model = Grid->Model();
        ASSERT_EQ(ChildNames(model.RootRow()), (Names{"a", "dir", "b", "c", "shut"}));
        Select(tree.B);
        Select(tree.X);
        Grid->selectionModel()->setCurrentIndex(model.IndexOf(RowOf(*Window, tree.B)),
                                                QItemSelectionModel::NoUpdate);
        // Every signal the model sends is checked against what it answers.
        // The checks make the rows of closed folders, which a refresh
        // removes again.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        Refresh();
        std::map<const TFileSystemNode*, const TTreeGridRow*> before;
        Grid->ForEachVisibleRow([&](TTreeGridRow* Row) {
            before[Row->Node] = Row;
            return true;
        });
        const std::set<const TFileSystemNode*> selected = SelectedNodes();
        ASSERT_EQ(selected, (std::set<const TFileSystemNode*>{tree.B, tree.X}));
        TModelSignals heard(model, tree.Shut);

        c.Change(Root.get(), tree);
        Refresh();

        EXPECT_EQ(heard.Reset, 0);
        EXPECT_EQ(heard.Inserted > 0, c.Inserted);
        EXPECT_EQ(heard.Removed > 0, c.Removed);
        EXPECT_EQ(heard.Reordered > 0, c.Reordered);
        EXPECT_EQ(ChildNames(model.RootRow()), c.RootRows);
        const TTreeGridRow* dirRow = RowOf(*Window, tree.Dir);
        ASSERT_NE(dirRow, nullptr);
        EXPECT_EQ(dirRow->Expanded(), c.DirOpen);
        EXPECT_EQ(Grid->isExpanded(model.IndexOf(dirRow)), c.DirOpen);
        EXPECT_EQ(c.DirOpen ? ChildNames(dirRow) : Names{}, c.DirRows);
        const TTreeGridRow* shutRow = RowOf(*Window, tree.Shut);
        ASSERT_NE(shutRow, nullptr);
        EXPECT_EQ(Grid->isExpanded(model.IndexOf(shutRow)), c.ShutOpen);
        EXPECT_EQ(shutRow->Expanded() ? ChildNames(shutRow) : Names{}, c.ShutOpen ? Names{"q"} : Names{});

        // The rows of nodes still shown are the same rows; the selection is
        // what is left of it; the focus stays, or goes with its row.
        std::set<const TFileSystemNode*> stillSelected;
        Grid->ForEachVisibleRow([&](TTreeGridRow* Row) {
            const auto found = before.find(Row->Node);
            if (found != before.end()) {
                EXPECT_EQ(found->second, Row) << Row->Node->Name();
            }
            if (selected.count(Row->Node) != 0)
                stillSelected.insert(Row->Node);
            return true;
        });
        EXPECT_EQ(SelectedNodes(), stillSelected);
        // Rows that went were freed, with the rows below them; no row freed
        // is still reachable.
        EXPECT_EQ(model.RowsAlive(), ReachableRows());
        const TTreeGridRow* focused = Grid->FocusedRow();
        if (stillSelected.count(tree.B) != 0) {
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(focused->Node, tree.B);
        } else {
            EXPECT_EQ(focused, nullptr);
        }
        // The same rows as a grid made anew would show.
        Window->TreeContent().SetPaintNode(Root.get());
        Refresh();
        EXPECT_EQ(ChildNames(model.RootRow()), c.RootRows);
        EXPECT_EQ(c.DirOpen ? ChildNames(RowOf(*Window, tree.Dir)) : Names{}, c.DirRows);
        EXPECT_EQ(model.RowsAlive(), ReachableRows());
        Window->TreeContent().SetPaintNode(nullptr);
        Refresh();
        EXPECT_EQ(model.RowsAlive(), ReachableRows());
    }
}

// Rows of equal keys: a click on a header keeps their order; made or
// refreshed, they follow the folder's list.
TEST_F(GridRefreshTest, EqualKeysFollowTheListAfterARefresh)
{
    AddFile(Root.get(), "p", 100);
    AddFile(Root.get(), "q", 100);
    AddFile(Root.get(), "r", 100);
    AddFile(Root.get(), "big", 500);
    Show();
    TTreeGridContent& content = Window->TreeContent();
    content.SetDefaultSort();
    content.VirtualFileTreeHeaderClick(tgcName); // name, descending
    EXPECT_EQ(ChildNames(Grid->Model().RootRow()), (Names{"r", "q", "p", "big"}));
    content.VirtualFileTreeHeaderClick(tgcSize); // size, descending: ties as shown
    EXPECT_EQ(ChildNames(Grid->Model().RootRow()), (Names{"big", "r", "q", "p"}));
    Refresh();
    EXPECT_EQ(ChildNames(Grid->Model().RootRow()), (Names{"big", "p", "q", "r"}));
}

// A click that finds every key alike keeps the rows as shown; a refresh then
// puts them in the folder's list order.
TEST_F(GridRefreshTest, AllKeysAlikeKeepTheShownOrderUntilARefresh)
{
    AddFile(Root.get(), "p", 100);
    AddFile(Root.get(), "q", 100);
    AddFile(Root.get(), "r", 100);
    Show();
    TTreeGridContent& content = Window->TreeContent();
    content.SetDefaultSort();
    content.VirtualFileTreeHeaderClick(tgcName); // name, descending
    EXPECT_EQ(ChildNames(Grid->Model().RootRow()), (Names{"r", "q", "p"}));
    content.VirtualFileTreeHeaderClick(tgcSize);
    EXPECT_EQ(ChildNames(Grid->Model().RootRow()), (Names{"r", "q", "p"}));
    Refresh();
    EXPECT_EQ(ChildNames(Grid->Model().RootRow()), (Names{"p", "q", "r"}));
}

// Many rows (the sort of large folders), many equal keys: after a click,
// rows are in key order and equal keys keep the order shown before; after a
// refresh, equal keys follow the folder's list.
TEST_F(GridRefreshTest, LargeFoldersSortByKeyWithTiesAsShownOrAsListed)
{
    constexpr int Files = 3000;
    uint32_t random = 12345;
    for (int i = 0; i < Files; ++i) {
        random = random * 1103515245 + 12345;
        // Few distinct sizes and times: many ties; a third of the sizes
        // beyond 32 bits.
        const int64_t size = (random >> 16) % 40 * (i % 3 == 0 ? int64_t{1} << 40 : 1);
        TFileNode* file = AddFile(Root.get(), "f" + std::to_string(i), size, 1600000000 + (random >> 8) % 25);
        if (i % 7 == 0)
            file->SetTimestamp(TTimestamp()); // missing: the smallest time
        else if (i % 11 == 0)
            file->SetTimestamp(TTimestamp(-86400 * (i % 5 + 1))); // before 1970
    }
    Show();
    TTreeGridContent& content = Window->TreeContent();
    content.SetDefaultSort();
    const auto key = [](const TFileSystemNode* Node, int Column) {
        return Column == tgcDate ? Node->Timestamp().Seconds : Node->GetSize();
    };
    std::map<const TFileSystemNode*, int> listIndex;
    for (int i = 0; i < Files; ++i)
        listIndex[Root->GetUnlockedChildNode(i)] = i;
    const struct
    {
        int Column;
        TSortDirection Direction;
    } clicks[] = {{tgcSize, sdDescending},
                  {tgcSize, sdAscending},
                  {tgcDate, sdAscending},
                  {tgcDate, sdDescending},
                  {tgcSize, sdDescending}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(testing::Message() << "column " << click.Column << " direction " << click.Direction);
        std::map<const TFileSystemNode*, int> shownBefore;
        const TTreeGridRow* root = Grid->Model().RootRow();
        for (int i = 0; i < root->ChildCount(); ++i)
            shownBefore[root->Child(i)->Node] = i;
        content.VirtualFileTreeHeaderClick(click.Column);
        ASSERT_EQ(Grid->Model().SortColumn(), click.Column);
        ASSERT_EQ(Grid->Model().SortDirection(), click.Direction);
        for (const bool refreshed : {false, true}) {
            SCOPED_TRACE(refreshed ? "refreshed" : "clicked");
            if (refreshed)
                Refresh();
            root = Grid->Model().RootRow();
            ASSERT_EQ(root->ChildCount(), Files);
            int wrong = 0;
            for (int i = 1; i < Files; ++i) {
                const TFileSystemNode* a = root->Child(i - 1)->Node;
                const TFileSystemNode* b = root->Child(i)->Node;
                const int64_t ka = key(a, click.Column);
                const int64_t kb = key(b, click.Column);
                if (ka != kb)
                    wrong += click.Direction == sdDescending ? ka < kb : ka > kb;
                else if (refreshed)
                    wrong += listIndex[a] > listIndex[b];
                else
                    wrong += shownBefore[a] > shownBefore[b];
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Files come to a large folder with many equal keys, as while it is
// scanned: the rows of the new files take the places a grid made anew would
// give them (equal keys in the folder's list order), in either direction, on
// a numeric column or the name column; kept rows stay the same rows.
TEST_F(GridRefreshTest, RowsOfNewFilesTakeThePlacesOfAFreshSort)
{
    const struct
    {
        int Column;
        TSortDirection Direction;
    } sorts[] = {{tgcSize, sdDescending}, {tgcSize, sdAscending}, {tgcDate, sdDescending}, {tgcName, sdAscending}};
    for (const auto& sort : sorts) {
        SCOPED_TRACE(testing::Message() << "column " << sort.Column << " direction " << sort.Direction);
        Root = MakeRoot("/data");
        uint32_t random = 4711;
        int made = 0;
        const auto addFiles = [&](int Count) {
            for (int i = 0; i < Count; ++i, ++made) {
                random = random * 1103515245 + 12345;
                // Few distinct sizes and times: new files tie with kept ones.
                AddFile(Root.get(), "f" + std::to_string((random >> 8) % 100000) + "-" + std::to_string(made),
                        (random >> 16) % 30, 1600000000 + (random >> 12) % 20);
            }
        };
        addFiles(2000);
        Show();
        TTreeGridContent& content = Window->TreeContent();
        content.SetDefaultSort();
        content.VirtualFileTreeHeaderClick(sort.Column);
        if (Grid->Model().SortDirection() != sort.Direction)
            content.VirtualFileTreeHeaderClick(sort.Column);
        ASSERT_EQ(Grid->Model().SortColumn(), sort.Column);
        ASSERT_EQ(Grid->Model().SortDirection(), sort.Direction);
        Refresh(); // equal keys in list order
        QAbstractItemModelTester tester(&Grid->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Added last, among the others, first; and one file going as others come.
        for (const int added : {300, 1, 5, 700}) {
            SCOPED_TRACE(testing::Message() << added << " added");
            std::map<const TFileSystemNode*, const TTreeGridRow*> before;
            const TTreeGridRow* root = Grid->Model().RootRow();
            for (int i = 0; i < root->ChildCount(); ++i)
                before[root->Child(i)->Node] = root->Child(i);
            // Selected and focused rows in the middle and at the end.
            const TFileSystemNode* focus = root->Child(root->ChildCount() / 2)->Node;
            Select(focus);
            Select(root->Child(root->ChildCount() - 1)->Node);
            Grid->selectionModel()->setCurrentIndex(Grid->Model().IndexOf(RowOf(*Window, focus)),
                                                    QItemSelectionModel::NoUpdate);
            const std::set<const TFileSystemNode*> selected = SelectedNodes();
            if (added == 5)
                Root->RetireChildNode(Root->GetUnlockedChildNode(17));
            addFiles(added);
            Refresh();
            root = Grid->Model().RootRow();
            const Names refreshed = ChildNames(root);
            int moved = 0;
            for (int i = 0; i < root->ChildCount(); ++i) {
                const auto found = before.find(root->Child(i)->Node);
                moved += found != before.end() && found->second != root->Child(i);
                EXPECT_EQ(root->Child(i)->Position(), i);
            }
            EXPECT_EQ(moved, 0) << "kept rows are the same rows";
            EXPECT_EQ(SelectedNodes(), selected);
            ASSERT_NE(Grid->FocusedRow(), nullptr);
            EXPECT_EQ(Grid->FocusedRow()->Node, focus);
            EXPECT_EQ(Grid->currentIndex().row(), Grid->FocusedRow()->Position());
            for (const QModelIndex& index : Grid->selectionModel()->selectedRows())
                EXPECT_EQ(index.row(), Grid->Model().RowOf(index)->Position());
            Window->TreeContent().SetPaintNode(Root.get()); // a grid made anew
            Refresh();
            EXPECT_EQ(refreshed, ChildNames(Grid->Model().RootRow()));
        }
        Window->TreeContent().SetPaintNode(nullptr);
        Refresh();
    }
}

// A refresh of a folder that did not change sends no structure signal and
// reports only the rows on screen as changed.
TEST_F(GridRefreshTest, AnUnchangedRefreshReportsOnlyTheRowsOnScreen)
{
    for (int i = 0; i < 2000; ++i)
        AddFile(Root.get(), "f" + std::to_string(i), i);
    Show();
    QApplication::processEvents();
    Grid->verticalScrollBar()->setValue(Grid->verticalScrollBar()->maximum() / 2);
    const int offset = Grid->verticalScrollBar()->value();
    int onScreen = 0;
    for (QModelIndex index = Grid->indexAt(QPoint(0, 0));
         index.isValid() && Grid->visualRect(index).top() < Grid->viewport()->height();
         index = Grid->indexBelow(index))
        ++onScreen;
    ASSERT_GT(onScreen, 3);
    TModelSignals heard(Grid->Model());
    const int made = Grid->Model().MaterialisedRows();
    Refresh();
    EXPECT_EQ(heard.Reset + heard.Inserted + heard.Removed + heard.Reordered, 0);
    EXPECT_EQ(heard.DataRows, onScreen);
    EXPECT_EQ(Grid->Model().MaterialisedRows(), made) << "no row made again";
    EXPECT_EQ(Grid->verticalScrollBar()->value(), offset);
}

// A node a scan thread took out of the tree stays until no row shows it.
TEST_F(GridRefreshTest, RetiredNodesAreFreedOnlyWhenNoRowShowsThem)
{
    DrainRetiredNodes();
    std::atomic<int> freed{0};
    TDirNode* dir = AddDir(Root.get(), "dir", 10, 1);
    auto* counted = new TCountedFileNode(freed);
    counted->SetName("counted");
    dir->AddChildNode(counted);
    AddFile(dir, "other", 5);
    dir->SetExpanded(true);
    Show();
    ASSERT_NE(RowOf(*Window, counted), nullptr);

    dir->RetireChildNode(counted);
    EXPECT_FALSE(Window->TreeContent().DrainRetiredNodesUnlessShown());
    EXPECT_EQ(freed.load(), 0);
    // Its row still reads it.
    EXPECT_EQ(Window->TreeContent().VirtualFileTreeGetText(*RowOf(*Window, counted), tgcName, ttNormal),
              "counted");

    Refresh();
    EXPECT_EQ(RowOf(*Window, counted), nullptr);
    EXPECT_EQ(freed.load(), 1);
    EXPECT_EQ(RetiredNodes().Count(), 0u);
    EXPECT_TRUE(Window->TreeContent().DrainRetiredNodesUnlessShown());
}

} // namespace
