// quorvex-bench path-popup [FOLDERS]: the path bar's popup of a folder with
// 100,000 sub-folders (by default): a click on the folder's arrow, the
// listing on a worker (made up, sorted there), and the popup shown. Prints
// the longest time the GUI thread went without running its event loop (a
// 2 ms ticker) from the click until the popup shows, and then while the list
// is moved to its end (a first popup of 20 folders loads fonts and styles).
#include "app/PathBarController.h"
#include "bench/BenchCommand.h"
#include "bench/BenchGuiGaps.h"
#include "controls/ScrollPopup.h"
#include "controls/gwPathViewer.h"
#include "core/GuiThreadQueue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = TGapTicker::Clock;

// Opens the popup of a folder of AFolders sub-folders; false when it did not show.
bool OpenPopup(int AFolders, bool APrint)
{
    const int folders = AFolders;
    TGuiThreadQueue queue;
    QWidget window;
    window.resize(600, 200);
    auto* bar = new TgwPathViewer(&window);
    bar->setGeometry(0, 0, 600, 25);
    TPathBarHostFunctions host;
    auto* controller =
        new TPathBarController(bar, host, queue, &window, [folders](const std::string&, int& AError) {
            AError = 0;
            std::vector<TSubFolderEntry> list;
            list.reserve(size_t(folders));
            for (int i = 0; i < folders; ++i)
                list.push_back({"sub-folder number " + std::to_string((i * 7919) % folders), false});
            return list;
        });
    controller->SetShownPath("/bench");
    window.show();
    TPathSegment arrow{};
    bool found = false;
    for (const TPathSegment& s : bar->Segments())
        if (!s.IsFirstArrow && s.IsArrow && s.PartIndex == 2) {
            arrow = s;
            found = true;
        }
    if (!found) {
        std::fprintf(stderr, "no arrow\n");
        return false;
    }
    TGapTicker ticker;
    const QPoint at((arrow.Left + arrow.Right) / 2, 12);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    }
    const Clock::time_point clicked = Clock::now();
    RunEventsUntil([&] {
        TScrollPopupMenu* menu = controller->PopupMenu();
        return menu && menu->Form() && menu->Form()->isVisible();
    });
    TScrollPopupMenu* menu = controller->PopupMenu();
    if (!menu || !menu->Form()) {
        std::fprintf(stderr, "no popup\n");
        return false;
    }
    QApplication::processEvents();
    const double shownMs = std::chrono::duration<double, std::milli>(Clock::now() - clicked).count();
    const double openGap = ticker.LargestMs();

    ticker.Restart();
    QAbstractItemView* list = menu->Form()->ListBox();
    for (int page = 0; page < 40; ++page) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(list, &key);
        QApplication::processEvents();
    }
    const double scrollGap = ticker.LargestMs();
    menu->Form()->CloseAndChoose(false);
    QApplication::processEvents();
    if (!APrint)
        return true;
    std::printf("folders: %d\n", folders);
    std::printf("popup shown after ms: %.1f\n", shownMs);
    std::printf("longest GUI gap until shown ms: %.1f\n", openGap);
    std::printf("longest GUI gap while moving to the end ms: %.1f\n", scrollGap);
    return true;
}

int Run(const std::vector<std::string>& AArgs)
{
    // A first small popup loads the fonts and styles, as the running window has.
    if (!OpenPopup(20, false))
        return 1;
    return OpenPopup(AArgs.empty() ? 100000 : std::stoi(AArgs[0]), true) ? 0 : 1;
}

const BenchCommandRegistration Registration("path-popup", "[FOLDERS] (path bar popup of 100,000 sub-folders)",
                                            Run);

} // namespace
