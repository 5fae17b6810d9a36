// quorvex-bench picker [FOLDERS [STAR_FOLDERS]]: the folder picker's tree
// with made-up listings (made on its worker, sorted there). Prints the
// longest time the GUI thread went without running its event loop (a 2 ms
// ticker):
// - while a folder of FOLDERS (100,000) sub-folders is opened until the tree
//   holds them all, and then while the list is moved to its end;
// - after "*" on an opened folder of STAR_FOLDERS (50,000) sub-folders, each
//   of which lists 20 more, until no listing is asked for any more (at most
//   60 s), with the listings asked for and the lines the tree then holds.
#include "bench/BenchCommand.h"
#include "bench/BenchGuiGaps.h"
#include "shell/FolderTree.h"

#include <QApplication>
#include <QKeyEvent>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = TGapTicker::Clock;

constexpr int FoldersPerStarChild = 20;

// "/fill" holds AFill sub-folders, "/star" AStar, each of those
// FoldersPerStarChild; "/" holds both; every other folder is empty.
TPathProbe::TFolderLister MadeUpLister(int AFill, int AStar, std::atomic<int>& AListings)
{
    return [AFill, AStar, &AListings](const std::string& AFolder, int& AError) {
        AError = 0;
        ++AListings;
        std::vector<TSubFolderEntry> list;
        auto add = [&](int ACount) {
            list.reserve(size_t(ACount));
            for (int i = 0; i < ACount; ++i)
                list.push_back({"sub-folder number " + std::to_string((i * 7919) % ACount), false});
        };
        if (AFolder == "/")
            list = {{"fill", false}, {"star", false}};
        else if (AFolder == "/fill")
            add(AFill);
        else if (AFolder == "/star")
            add(AStar);
        else if (AFolder.rfind("/star/", 0) == 0 && AFolder.find('/', 6) == std::string::npos)
            add(FoldersPerStarChild);
        return list;
    };
}

QTreeWidgetItem* WaitForItem(TFolderTree& ATree, const std::string& AFolder)
{
    RunEventsUntil([&] { return ATree.ItemOf(AFolder) != nullptr; });
    return ATree.ItemOf(AFolder);
}

void SendKey(QWidget* AWidget, int AKey, const QString& AText = {})
{
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
    QApplication::sendEvent(AWidget, &release);
}

// Counts the lines the tree holds (every item, opened or not).
int LinesBelow(const QTreeWidgetItem* AItem)
{
    int lines = AItem->childCount();
    for (int i = 0; i < AItem->childCount(); ++i)
        lines += LinesBelow(AItem->child(i));
    return lines;
}

int Run(const std::vector<std::string>& AArgs)
{
    const int fill = AArgs.size() > 0 ? std::stoi(AArgs[0]) : 100000;
    const int star = AArgs.size() > 1 ? std::stoi(AArgs[1]) : 50000;
    // Each figure shows as it is measured: a run that never settles is ended from outside.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::atomic<int> listings{0};
    TFolderTree tree(nullptr, MadeUpLister(fill, star, listings));
    tree.resize(420, 400);
    tree.show();
    QTreeWidgetItem* fillItem = WaitForItem(tree, "/fill");
    QTreeWidgetItem* starItem = WaitForItem(tree, "/star");
    if (fillItem == nullptr || starItem == nullptr) {
        std::fprintf(stderr, "no folders\n");
        return 1;
    }
    QApplication::processEvents();

    TGapTicker ticker;
    const Clock::time_point opened = Clock::now();
    fillItem->setExpanded(true);
    const bool filled =
        RunEventsUntil([&] { return tree.PendingListings() == 0 && fillItem->childCount() == fill; });
    QApplication::processEvents();
    const double filledMs = std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
    const double fillGap = ticker.LargestMs();
    std::printf("folders: %d\n", fill);
    std::printf("filled: %s\n", filled ? "yes" : "no");
    std::printf("filled after ms: %.1f\n", filledMs);
    std::printf("longest GUI gap until filled ms: %.1f\n", fillGap);

    ticker.Restart();
    tree.setCurrentItem(fillItem);
    for (int page = 0; page < 40; ++page) {
        SendKey(&tree, Qt::Key_End);
        QApplication::processEvents();
    }
    std::printf("longest GUI gap while moving to the end ms: %.1f\n", ticker.LargestMs());
    fillItem->setExpanded(false);
    QApplication::processEvents();

    starItem->setExpanded(true);
    if (!RunEventsUntil([&] { return tree.PendingListings() == 0 && starItem->childCount() == star; })) {
        std::fprintf(stderr, "the star folder was not read\n");
        return 1;
    }
    QApplication::processEvents();
    tree.setCurrentItem(starItem);
    tree.setFocus();
    const int listedBefore = listings;
    ticker.Restart();
    const Clock::time_point pressed = Clock::now();
    SendKey(&tree, Qt::Key_Asterisk, QStringLiteral("*"));
    // Settled: nothing asked for over a few quiet event-loop passes.
    int quiet = 0;
    const bool settled = RunEventsUntil([&] {
        quiet = tree.PendingListings() == 0 ? quiet + 1 : 0;
        return quiet > 20;
    });
    const double starGap = ticker.LargestMs();
    const double starMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    std::printf("star folders: %d\n", star);
    std::printf("star settled: %s\n", settled ? "yes" : "no (60 s)");
    std::printf("star settled after ms: %.1f\n", starMs);
    std::printf("longest GUI gap after star ms: %.1f\n", starGap);
    std::printf("listings asked after star: %d\n", int(listings) - listedBefore);
    std::printf("lines below the star folder: %d\n", LinesBelow(starItem));
    return 0;
}

const BenchCommandRegistration Registration("picker",
                                            "[FOLDERS [STAR_FOLDERS]] (folder picker: a folder of 100,000 "
                                            "sub-folders opened, and * on one of 50,000)",
                                            Run);

} // namespace
