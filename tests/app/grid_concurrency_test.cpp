// Refreshing the tree grid while a scan thread grows the tree: open rows, a
// multiple selection, the focus and the scroll position survive every
// refresh, the rows of nodes that stay are kept, and rows never read a node
// the thread took out of the tree.
#include "tests/app/GridTestSupport.h"
#include "tests/support/SupportFreedNodes.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

// Paints every cell of the visible rows through the grid's delegate, each
// into a small image: the grid reads the nodes as a paint of the window would.
// (A paint of the whole window hands large fills to Qt's pool threads, whose
// locking ThreadSanitizer cannot follow inside the uninstrumented Qt
// libraries.)
void PaintVisibleCells(TTreeGrid& Grid)
{
    QImage image(300, 18, QImage::Format_ARGB32_Premultiplied);
    Grid.ForEachVisibleRow([&](TTreeGridRow* row) {
        for (int column = 0; column < tgcColumnCount; ++column) {
            image.fill(Qt::white);
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = image.rect();
            option.state = QStyle::State_Enabled;
            option.widget = &Grid;
            option.font = Grid.font();
            option.palette = Grid.palette();
            Grid.itemDelegate()->paint(&painter, option, Grid.Model().IndexOf(row, column));
        }
        return true;
    });
}

// Keeps the window from painting itself (see PaintVisibleCells).
class TNoPaint : public QObject
{
protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        return Event->type() == QEvent::Paint || Event->type() == QEvent::UpdateRequest;
    }
};

std::set<const TFileSystemNode*> SelectedNodes(TTreeGrid& Grid)
{
    std::set<const TFileSystemNode*> nodes;
    for (const TTreeGridRow* row : Grid.SelectedRows())
        nodes.insert(row->Node);
    return nodes;
}

TEST(GridConcurrencyTest, RefreshKeepsViewStateWhileAScanThreadGrowsTheTree)
{
    auto window = MakeWindow();
    // Laid out but not painted as a whole (see PaintVisibleCells).
    TNoPaint noPaint;
    QApplication::instance()->installEventFilter(&noPaint);
    window->resize(800, 300);
    window->show();
    TTreeGrid* grid = window->VirtualFileTree();

    TRootPtr root = MakeRoot("/data");
    std::vector<TDirNode*> dirs;
    for (int i = 0; i < 200; ++i) {
        TDirNode* dir = AddDir(root.get(), "dir" + std::to_string(i), 0, 0);
        for (int f = 0; f < 3; ++f) {
            AddFile(dir, "f" + std::to_string(f), 10 * (i + 1));
            dir->IncSize(10 * (i + 1));
            dir->IncFileCount(1);
        }
        dirs.push_back(dir);
    }
    // Opened folders, and the root keeps live sums as while scanning.
    const std::vector<TDirNode*> opened = {dirs[199], dirs[150], dirs[120], dirs[5]};
    for (TDirNode* dir : opened)
        dir->SetExpanded(true);
    root->SetScanning(true);
    window->TreeContent().SetPaintNode(root.get());
    window->TreeContent().RefreshTree();

    // A multiple selection (folders and a file inside an open folder), the
    // focus on one of them, and a scroll position in the middle.
    const TFileSystemNode* fileInOpened = dirs[150]->FindChildNode("f1");
    const std::set<const TFileSystemNode*> selected = {dirs[199], dirs[120], fileInOpened};
    for (const TFileSystemNode* node : selected)
        grid->selectionModel()->select(grid->Model().IndexOf(RowOf(*window, node)),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid->selectionModel()->setCurrentIndex(grid->Model().IndexOf(RowOf(*window, dirs[120])),
                                            QItemSelectionModel::NoUpdate);
    QScrollBar* scroll = grid->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 200);
    scroll->setValue(scroll->maximum() / 2);
    const int offset = scroll->value();
    // The thread never takes the folders out: their rows stay the same rows.
    std::map<const TFileSystemNode*, const TTreeGridRow*> folderRows;
    for (const TDirNode* dir : dirs)
        folderRows[dir] = RowOf(*window, dir);

    // The "scan thread": appends files and folders, grows totals, and takes
    // some of its own files out of the tree again.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::mt19937 random(7);
        std::vector<std::pair<TDirNode*, TFileSystemNode*>> added;
        int n = 0;
        // Bounded, so that a slow machine does not grow the tree without end.
        while (!stop.load() && n < 20000) {
            TDirNode* dir = dirs[random() % dirs.size()];
            TFileSystemNode* file = AddFile(dir, "new" + std::to_string(n++), 5);
            dir->IncSize(5);
            dir->IncFileCount(1);
            added.emplace_back(dir, file);
            if (n % 7 == 0) {
                auto [owner, node] = added[random() % added.size()];
                if (node != nullptr) {
                    owner->RetireChildNode(node);
                    for (auto& entry : added)
                        if (entry.second == node)
                            entry.second = nullptr;
                }
            }
            if (n % 50 == 0)
                AddDir(root.get(), "late" + std::to_string(n), 1, 1);
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 25; ++round) {
        window->TreeContent().RefreshTree();
        PaintVisibleCells(*grid);
        QApplication::processEvents();
        for (TDirNode* dir : opened) {
            const TTreeGridRow* row = RowOf(*window, dir);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->Expanded());
            EXPECT_TRUE(grid->isExpanded(grid->Model().IndexOf(row)));
        }
        EXPECT_EQ(SelectedNodes(*grid), selected) << "round " << round;
        int moved = 0;
        for (const auto& [dir, row] : folderRows)
            moved += RowOf(*window, dir) != row;
        EXPECT_EQ(moved, 0) << "round " << round;
        ASSERT_NE(grid->FocusedRow(), nullptr);
        EXPECT_EQ(grid->FocusedRow()->Node, dirs[120]);
        EXPECT_EQ(scroll->value(), offset);
    }
    stop = true;
    writer.join();
    window->TreeContent().RefreshTree();
    EXPECT_EQ(SelectedNodes(*grid), selected);
    window.reset();
    root.reset();
    DrainRetiredNodes();
}

// A folder's child list that another thread holds (a scan thread ending a
// large folder holds it for milliseconds) is not waited for: the refresh
// goes on without it, nothing retired is freed while a row may still show
// it, and the folder's new rows come once the list is free.
class GridListHeldTest : public TGridWindowTest
{
protected:
    void BeforeShow() override { QApplication::instance()->installEventFilter(&NoPaint); }
    TNoPaint NoPaint;
};

TEST_F(GridListHeldTest, ARefreshDoesNotWaitForAListAnotherThreadHolds)
{
    DrainRetiredNodes();
    std::atomic<int> freed{0};
    TDirNode* dir = AddDir(Root.get(), "dir", 0, 0);
    AddFile(dir, "kept", 5);
    auto* counted = new TCountedFileNode(freed);
    counted->SetName("counted");
    dir->AddChildNode(counted);
    dir->SetExpanded(true);
    Show();
    TTreeGridRow* row = RowOf(*Window, dir);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->ChildCount(), 2);

    AddFile(dir, "new", 7);
    dir->RetireChildNode(counted);
    std::promise<void> release;
    std::latch held(1);
    bool heldTooLong = false;
    std::thread holder([&] {
        TChildListLock lock(dir);
        held.count_down();
        // A refresh that waited would keep the release from coming.
        heldTooLong = release.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
    });
    held.wait();
    Window->TreeContent().RefreshTree();
    EXPECT_FALSE(Window->TreeContent().DrainRetiredNodesUnlessShown());
    release.set_value();
    holder.join();
    EXPECT_FALSE(heldTooLong);
    EXPECT_EQ(row->ChildCount(), 2) << "the held list was not read";
    EXPECT_EQ(freed.load(), 0) << "its row still shows the retired node";
    EXPECT_EQ(Window->TreeContent().VirtualFileTreeGetText(*RowOf(*Window, counted), tgcName, ttNormal), "counted");

    // Read again on the grid's next turn.
    QTRY_VERIFY(RowOf(*Window, counted) == nullptr);
    EXPECT_NE(RowOf(*Window, dir->FindChildNode("new")), nullptr);
    EXPECT_EQ(row->ChildCount(), 2);
    EXPECT_EQ(freed.load(), 1);
}

} // namespace
