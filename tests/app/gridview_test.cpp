// The grid's own view: which rows it shows on which line as rows open,
// close and arrive, and what the mouse and the keys do to them.
#include "tests/app/GridTestSupport.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class GridViewTest : public TGridWindowTest
{
protected:
    // root: a0..a3 (folders of three files; a1 holds the folder "deep"),
    // then "many" (a folder of 300 files).
    void SetUp() override
    {
        TGridWindowTest::SetUp();
        for (int i = 0; i < 4; ++i) {
            TDirNode* dir = AddDir(Root.get(), "a" + std::to_string(i), 0, 0);
            for (int f = 0; f < 3; ++f)
                AddFile(dir, "f" + std::to_string(f), 100 * (i + 1) + f);
            Dirs.push_back(dir);
        }
        Deep = AddDir(Dirs[1], "deep", 0, 0);
        AddFile(Deep, "inner", 5);
        Many = AddDir(Root.get(), "many", 0, 0);
        for (int f = 0; f < 300; ++f)
            AddFile(Many, "m" + std::to_string(f), 1000 + f);
    }

    // The shown rows as the grid's own walk lists them (parents before
    // their children, each ancestor open).
    std::vector<TTreeGridRow*> Expected() const
    {
        std::vector<TTreeGridRow*> rows;
        Grid->ForEachVisibleRow([&](TTreeGridRow* Row) {
            rows.push_back(Row);
            return true;
        });
        return rows;
    }

    // What must be shown, from the node tree alone: the root, and the
    // children of every open folder that is shown itself (the root's row is
    // open unless a case closed it); as full names, sorted.
    std::vector<std::string> OpenTreeNames() const
    {
        std::vector<std::string> names;
        std::vector<TFileSystemNode*> pending{Root.get()};
        while (!pending.empty()) {
            TFileSystemNode* node = pending.back();
            pending.pop_back();
            names.push_back(node->GetFullPathName());
            TGroupNode* group = node->AsGroupNode();
            if (group == nullptr || !(node == Root.get() ? !RootClosed : group->Expanded()))
                continue;
            TChildListLock lock(group);
            for (int i = 0; i < lock.List().Count(); ++i)
                pending.push_back(lock.List().Items(i));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The grid's walk shows the open tree (only part of it while new rows
    // are still to come: AAllArrived false), each row after its parent and
    // before anything outside its parent's rows.
    void ExpectWalkShowsTheOpenTree(const std::vector<TTreeGridRow*>& ARows, bool AAllArrived)
    {
        std::vector<std::string> shown;
        std::vector<const TFileSystemNode*> ancestors;
        for (const TTreeGridRow* row : ARows) {
            shown.push_back(row->Node->GetFullPathName());
            while (!ancestors.empty() && ancestors.back() != row->Node->Parent())
                ancestors.pop_back();
            EXPECT_TRUE(ancestors.empty() == (row->Node == Root.get()))
                << row->Node->GetFullPathName() << " is not below the row of its folder";
            ancestors.push_back(row->Node);
        }
        std::sort(shown.begin(), shown.end());
        const std::vector<std::string> open = OpenTreeNames();
        if (AAllArrived)
            EXPECT_EQ(shown, open);
        else
            EXPECT_TRUE(std::includes(open.begin(), open.end(), shown.begin(), shown.end()));
    }

    // Every shown row is on its line, and every line walks to the next.
    void ExpectLinesFollowTheTree(const std::string& Case, bool AAllArrived = true)
    {
        SCOPED_TRACE(Case);
        const std::vector<TTreeGridRow*> rows = Expected();
        ExpectWalkShowsTheOpenTree(rows, AAllArrived);
        ASSERT_EQ(Grid->ShownRowCount(), static_cast<int64_t>(rows.size()));
        const int height = Grid->RowHeight();
        const int offset = Grid->verticalScrollBar()->value();
        QModelIndex index = Grid->Model().IndexOf(rows.front());
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(Grid->Model().RowOf(index), rows[i]) << "line " << i;
            EXPECT_EQ(Grid->visualRect(Grid->Model().IndexOf(rows[i], tgcSize)).top(),
                      static_cast<int>(i) * height - offset)
                << "line " << i;
            index = Grid->indexBelow(index);
        }
        EXPECT_FALSE(index.isValid());
    }

    QModelIndex IndexOf(const TFileSystemNode* Node, int Column = tgcName)
    {
        return Grid->Model().IndexOf(RowOf(*Window, Node), Column);
    }

    bool RootClosed = false;
    std::vector<TDirNode*> Dirs;
    TDirNode* Deep = nullptr;
    TDirNode* Many = nullptr;
};

TEST_F(GridViewTest, LinesFollowTheRowsAsTheyOpenCloseAndArrive)
{
    Dirs[1]->SetExpanded(true);
    Deep->SetExpanded(true);
    Dirs[3]->SetExpanded(true);
    Many->SetExpanded(true);
    Show();
    ExpectLinesFollowTheTree("shown with open folders at two levels");
    ASSERT_EQ(Grid->ShownRowCount(), 1 + 5 + 4 + 1 + 3 + 300);

    Grid->collapse(IndexOf(Dirs[1]));
    ExpectLinesFollowTheTree("a folder with an open folder inside closed");
    EXPECT_EQ(RowOf(*Window, Deep), nullptr);
    Grid->expand(IndexOf(Dirs[1]));
    ExpectLinesFollowTheTree("opened again: the folder inside is open again");
    EXPECT_NE(RowOf(*Window, Deep->FindChildNode("inner")), nullptr);

    Grid->verticalScrollBar()->setValue(Grid->verticalScrollBar()->maximum() / 2);
    ExpectLinesFollowTheTree("scrolled to the middle");

    // Files arrive in an open folder and sort in between the others; a
    // folder closes by its node.
    std::vector<TFileSystemNode*> more;
    for (int f = 0; f < 20; ++f) {
        auto* file = new TFileNode("n" + std::to_string(f));
        file->SetSize(1000 + 15 * f);
        more.push_back(file);
    }
    Many->AddChildNodes(more.data(), more.size());
    Dirs[3]->SetExpanded(false);
    Window->TreeContent().RefreshTree();
    ExpectLinesFollowTheTree("after a refresh with new rows and a closed folder");
    EXPECT_EQ(Grid->ShownRowCount(), 1 + 5 + 4 + 1 + 320);

    Grid->collapse(Grid->Model().IndexOf(Grid->Model().RootRow()));
    RootClosed = true;
    ExpectLinesFollowTheTree("the root closed");
    EXPECT_EQ(Grid->ShownRowCount(), 1);
}

TEST_F(GridViewTest, ManyNewFilesGetTheirRowsOverSeveralTurnsInTheirSortedPlaces)
{
    Many->SetExpanded(true);
    Show();
    Window->TreeContent().VirtualFileTreeHeaderClick(tgcSize);
    ASSERT_EQ(Grid->Model().SortColumn(), tgcSize);
    const bool descending = Grid->Model().SortDirection() == sdDescending;
    TTreeGridRow* many = RowOf(*Window, Many);
    ASSERT_EQ(many->ChildCount(), 300);
    // More new files than one refresh makes rows for, of sizes between and
    // beside the others'.
    const int added = 2 * TreeGridNewRowsPerRefresh + 5;
    std::vector<TFileSystemNode*> more;
    for (int f = 0; f < added; ++f) {
        auto* file = new TFileNode("n" + std::to_string(f));
        file->SetSize((f * 7919) % 2000);
        more.push_back(file);
    }
    Many->AddChildNodes(more.data(), more.size());
    Window->TreeContent().RefreshTree();
    EXPECT_EQ(many->ChildCount(), 300 + TreeGridNewRowsPerRefresh) << "one refresh makes a bounded number of rows";
    ExpectLinesFollowTheTree("after the first part", false);
    QTRY_COMPARE(many->ChildCount(), 300 + added);
    ExpectLinesFollowTheTree("after the rest");
    // The same order as a fresh sort: by size, equal sizes in list order.
    std::vector<const TFileSystemNode*> expected;
    {
        TChildListLock lock(Many);
        for (int i = 0; i < lock.List().Count(); ++i)
            expected.push_back(lock.List().Items(i));
    }
    std::stable_sort(expected.begin(), expected.end(), [&](const TFileSystemNode* A, const TFileSystemNode* B) {
        return descending ? A->GetSize() > B->GetSize() : A->GetSize() < B->GetSize();
    });
    const auto names = [](const std::vector<const TFileSystemNode*>& ANodes) {
        std::vector<std::string> list;
        for (const TFileSystemNode* node : ANodes)
            list.push_back(node->Name());
        return list;
    };
    EXPECT_EQ(names(ChildNodes(many)), names(expected));
}

TEST_F(GridViewTest, TheMouseOpensRowsAndSelectsLinesAcrossFolders)
{
    Show();
    QWidget* viewport = Grid->viewport();
    // The expand button sits in the name column, one indentation per level
    // in from its left edge.
    const QRect name = Grid->visualRect(IndexOf(Dirs[2]));
    const QPoint button(name.left() - Grid->indentation() / 2, name.center().y());
    ASSERT_FALSE(Grid->isExpanded(IndexOf(Dirs[2])));
    Grid->selectionModel()->clearSelection();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button);
    EXPECT_TRUE(Grid->isExpanded(IndexOf(Dirs[2])));
    EXPECT_TRUE(Dirs[2]->Expanded());
    EXPECT_FALSE(Grid->selectionModel()->hasSelection()) << "a press on the button selects nothing";
    ExpectLinesFollowTheTree("opened by its button");

    // A click selects one row, a shift-click every line up to another row,
    // in whichever folder it is.
    const TFileSystemNode* file = Dirs[2]->FindChildNode("f1");
    QTest::mouseClick(viewport, Qt::LeftButton, {}, Grid->visualRect(IndexOf(Dirs[0], tgcSize)).center());
    EXPECT_EQ(Grid->SelectedRows(), std::vector<TTreeGridRow*>{RowOf(*Window, Dirs[0])});
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, Grid->visualRect(IndexOf(file, tgcDate)).center());
    const std::vector<TTreeGridRow*> rows = Expected();
    const auto from = std::find(rows.begin(), rows.end(), RowOf(*Window, Dirs[0]));
    const auto to = std::find(rows.begin(), rows.end(), RowOf(*Window, file));
    ASSERT_LT(from, to);
    EXPECT_EQ(Grid->SelectedRows(), std::vector<TTreeGridRow*>(from, to + 1));

    // A double click on a folder's name opens or closes it.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, Grid->visualRect(IndexOf(Dirs[2])).center());
    EXPECT_FALSE(Grid->isExpanded(IndexOf(Dirs[2])));
    ExpectLinesFollowTheTree("closed by a double click");
}

TEST_F(GridViewTest, KeysWalkTheLinesAndOpenAndCloseRows)
{
    Show();
    Grid->setFocus();
    Grid->selectionModel()->setCurrentIndex(Grid->Model().IndexOf(Grid->Model().RootRow()),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const auto focused = [this] { return Grid->FocusedRow(); };
    QTest::keyClick(Grid, Qt::Key_Down);
    TTreeGridRow* folder = Expected()[1];
    ASSERT_EQ(focused(), folder);
    ASSERT_TRUE(folder->Container);
    const QModelIndex folderIndex = Grid->Model().IndexOf(folder);
    QTest::keyClick(Grid, Qt::Key_Right);
    EXPECT_TRUE(Grid->isExpanded(folderIndex));
    EXPECT_EQ(focused(), folder) << "opening keeps the focus";
    QTest::keyClick(Grid, Qt::Key_End, Qt::ShiftModifier);
    const std::vector<TTreeGridRow*> rows = Expected();
    EXPECT_EQ(focused(), rows.back());
    EXPECT_EQ(Grid->SelectedRows(), std::vector<TTreeGridRow*>(rows.begin() + 1, rows.end()));
    EXPECT_TRUE(Grid->viewport()->rect().contains(Grid->visualRect(Grid->Model().IndexOf(rows.back())).center()))
        << "the focused row is scrolled into view";
    QTest::keyClick(Grid, Qt::Key_Home);
    EXPECT_EQ(focused(), rows.front());
    EXPECT_EQ(Grid->verticalScrollBar()->value(), 0);
    QTest::keyClick(Grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Grid->SelectedRows(), rows) << "select all takes every shown row";
    QTest::keyClick(Grid, Qt::Key_Down);
    QTest::keyClick(Grid, Qt::Key_Left);
    EXPECT_FALSE(Grid->isExpanded(folderIndex));
    ExpectLinesFollowTheTree("closed by the left arrow");
}

} // namespace
