// The folder picker's tree as the user drives it: "*" on folders of many
// sub-folders, a long listing arriving, the double-click and Enter, and the
// home folder on top. Listings are made up (TFakeFolders) except in the
// picker itself, which reads a temporary folder.
#include "shell/FolderTree.h"
#include "shell/ShellBrowseForFolder.h"
#include "tests/support/SupportFixtureHome.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportWait.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Sub-folder lists by folder, handed out on the tree's workers; remembers
// which folders were listed and whether any listing ran on the GUI thread.
// Folders it does not know are empty.
class TFakeFolders
{
public:
    void Add(const std::string& AFolder, int ACount, const std::string& APrefix = "folder ")
    {
        std::vector<TSubFolderEntry>& list = FFolders[AFolder];
        for (int i = 0; i < ACount; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%05d", i);
            list.push_back({APrefix + number, false});
        }
    }
    void Add(const std::string& AFolder, std::vector<TSubFolderEntry> AList)
    {
        FFolders[AFolder] = std::move(AList);
    }

    // Made before the tree; the folders are not changed once it runs.
    TPathProbe::TFolderLister Lister()
    {
        return [this](const std::string& AFolder, int& AError) {
            AError = 0;
            const std::lock_guard<std::mutex> lock(FLock);
            FListed.push_back(AFolder);
            FOnGuiThread = FOnGuiThread || QThread::currentThread() == qApp->thread();
            const auto it = FFolders.find(AFolder);
            return it == FFolders.end() ? std::vector<TSubFolderEntry>() : it->second;
        };
    }
    std::vector<std::string> Listed() const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return FListed;
    }
    bool ListedOnGuiThread() const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return FOnGuiThread;
    }

private:
    std::map<std::string, std::vector<TSubFolderEntry>> FFolders;
    mutable std::mutex FLock;
    std::vector<std::string> FListed;
    bool FOnGuiThread = false;
};

// Waits until nothing is asked for, added or opened any more.
bool Settled(TFolderTree& ATree)
{
    return ProcessEventsUntil(
        [&] { return ATree.PendingListings() == 0 && !ATree.Filling() && !ATree.OpeningAll(); });
}

// The folder items below AItem that are open.
int OpenFoldersBelow(const QTreeWidgetItem* AItem)
{
    int open = 0;
    for (int i = 0; i < AItem->childCount(); ++i)
        if (AItem->child(i)->flags() & Qt::ItemIsEnabled)
            open += int(AItem->child(i)->isExpanded()) + OpenFoldersBelow(AItem->child(i));
    return open;
}

std::string Bytes(const QString& APath)
{
    return QFile::encodeName(APath).toStdString();
}

} // namespace

// "*" opens the selected folder and then the folders below it level by
// level, while what it opened fits in the view: a folder of 300 sub-folders
// opens alone, one of 4 sub-folders of 200 opens those 4, and a small tree
// opens whole. It never asks for more listings than the view has lines.
TEST(FolderTree, StarOpensLevelsWhileTheyFitInTheView)
{
    struct TCase
    {
        const char* Name;
        int Children;
        int GrandChildren;
        int OpenedBelow; // folders opened below the selected one
    };
    for (const TCase& c : {TCase{"small tree", 3, 2, 3 + 3 * 2}, TCase{"wide folder", 300, 5, 0},
                           TCase{"wide below", 4, 200, 4}}) {
        SCOPED_TRACE(c.Name);
        TFakeFolders folders;
        folders.Add("/", {{"top", false}});
        folders.Add("/top", c.Children);
        for (int i = 0; i < c.Children; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/top/folder %05d", i);
            folders.Add(name, c.GrandChildren, "inner ");
        }
        TFolderTree tree(nullptr, folders.Lister());
        tree.resize(300, 400);
        tree.show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return tree.ItemOf("/top") != nullptr; }));
        QTreeWidgetItem* top = tree.ItemOf("/top");
        ASSERT_TRUE(Settled(tree));
        ASSERT_GE(tree.LinesInView(), 3 + 3 * 2);
        ASSERT_LT(tree.LinesInView(), 200);
        tree.setCurrentItem(top);
        tree.setFocus();
        const size_t listedBefore = folders.Listed().size();

        QTest::keyClick(&tree, Qt::Key_Asterisk);
        ASSERT_TRUE(Settled(tree));

        EXPECT_TRUE(top->isExpanded());
        EXPECT_EQ(top->childCount(), c.Children);
        EXPECT_EQ(OpenFoldersBelow(top), c.OpenedBelow);
        const size_t asked = folders.Listed().size() - listedBefore;
        EXPECT_EQ(asked, size_t(1 + c.OpenedBelow));
        EXPECT_LE(asked, size_t(tree.LinesInView() + 1));
    }
}

// A listing of many sub-folders goes into the tree in slices: an event
// posted when its first lines went in runs before the last ones do. The
// tree then holds every folder in the listing's order, and no "Reading…".
TEST(FolderTree, ALongListingIsAddedBetweenEvents)
{
    constexpr int Count = 20000;
    TFakeFolders folders;
    folders.Add("/", {{"big", false}});
    folders.Add("/big", Count);
    TFolderTree tree(nullptr, folders.Lister());
    tree.resize(300, 400);
    tree.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return tree.ItemOf("/big") != nullptr; }));
    QTreeWidgetItem* big = tree.ItemOf("/big");
    ASSERT_TRUE(Settled(tree));

    int shownWhenEventRan = -1;
    QMetaObject::Connection inserted = QObject::connect(
        tree.model(), &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex& AParent, int AFirst, int ALast) {
            if (tree.itemFromIndex(AParent) != big || ALast == AFirst || shownWhenEventRan != -1)
                return;
            shownWhenEventRan = 0;
            QTimer::singleShot(0, &tree, [&] { shownWhenEventRan = big->childCount(); });
        });
    big->setExpanded(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return shownWhenEventRan > 0; }));
    ASSERT_TRUE(Settled(tree));
    QObject::disconnect(inserted);

    EXPECT_LT(shownWhenEventRan, Count);
    ASSERT_EQ(big->childCount(), Count);
    for (int i = 0; i < Count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "folder %05d", i);
        ASSERT_EQ(big->child(i)->text(0), QString::fromLatin1(name)) << i;
        ASSERT_TRUE(big->child(i)->flags() & Qt::ItemIsEnabled) << i;
    }
}

// A double-click opens and closes a folder and leaves the picker open;
// Enter chooses the selected folder.
TEST(FolderPicker, DoubleClickOpensAndEnterChooses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("start/inner")));
    const std::string start = Bytes(dir.path()) + "/start";
    bool openAfterFirst = false, shownAfterFirst = false, listed = false;
    bool openAfterSecond = true, shownAfterSecond = false;
    int doubleClicks = 0;
    OnFolderPicker([&](QDialog* d, TFolderTree* tree) {
        ASSERT_EQ(StartFolderOf(tree), start);
        QTreeWidgetItem* item = tree->ItemOf(start);
        ASSERT_NE(item, nullptr);
        tree->scrollToItem(item);
        // The double-click reaches the tree from the event loop.
        QObject::connect(tree, &QTreeWidget::itemDoubleClicked, d, [&] { ++doubleClicks; });
        auto doubleClick = [&](int ANumber) {
            RunUntilIdle(); // the tree's layout and scrolling are done first
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                               tree->visualItemRect(item).center());
            ProcessEventsUntil([&] { return doubleClicks == ANumber || !d->isVisible(); });
            RunUntilIdle();
        };
        // A first click selects the folder (and gives the tree the focus).
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(item).center());
        doubleClick(1);
        openAfterFirst = item->isExpanded();
        shownAfterFirst = d->isVisible();
        if (!shownAfterFirst)
            return;
        listed = ProcessEventsUntil([&] { return tree->ItemOf(start + "/inner") != nullptr; });
        doubleClick(2);
        openAfterSecond = item->isExpanded();
        shownAfterSecond = d->isVisible();
        ASSERT_EQ(tree->CurrentFolder(), start);
        QTest::keyClick(tree, Qt::Key_Return);
    });
    std::string folder;
    EXPECT_TRUE(BrowseForFolder(QStringLiteral("Pick"), start, folder));
    EXPECT_TRUE(openAfterFirst);
    EXPECT_TRUE(shownAfterFirst);
    EXPECT_TRUE(listed);
    EXPECT_FALSE(openAfterSecond);
    EXPECT_TRUE(shownAfterSecond);
    EXPECT_EQ(folder, start);
}

// The home folder is the top item, above "/"; its folders are listed on a
// worker, and a folder in it is shown below it.
TEST(FolderTree, TheHomeFolderIsOnTopAboveTheRoot)
{
    const std::string home = Bytes(QDir::homePath());
    ASSERT_EQ(home, FixtureHome());
    TFakeFolders folders;
    folders.Add("/", {{"usr", false}});
    folders.Add(home, {{"Documents", false}, {"Music", false}});
    TFolderTree tree(nullptr, folders.Lister());
    tree.show();
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem* homeItem = tree.topLevelItem(0);
    EXPECT_EQ(homeItem->text(0), QFile::decodeName(QByteArray::fromStdString(home)));
    EXPECT_EQ(tree.ItemOf(home), homeItem);
    EXPECT_EQ(tree.topLevelItem(1)->text(0), QStringLiteral("/"));

    const std::string documents = home + "/Documents";
    tree.Reveal(documents);
    ASSERT_TRUE(ProcessEventsUntil([&] { return tree.CurrentFolder() == documents; }));
    const QTreeWidgetItem* shown = tree.currentItem();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->parent(), homeItem);
    EXPECT_EQ(homeItem->childCount(), 2);
    const std::vector<std::string> listed = folders.Listed();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), (std::set<std::string>{"/", home}));
    EXPECT_FALSE(folders.ListedOnGuiThread());
}
