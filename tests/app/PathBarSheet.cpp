// Review tool (not built by default): the path bar over a folder (default
// /usr/share/doc) with the sub-folder popup of its last part opened through
// the path bar controller, written to <folder>/pathbar.png.
#include "app/PathBarController.h"
#include "controls/ScrollPopup.h"
#include "controls/gwPathViewer.h"
#include "core/GuiThreadQueue.h"
#include "tests/support/SupportReviewSheet.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>

namespace {

// Host side of the controller with no window behind it: navigation requests are dropped, and only
// the home image returns a real icon, the style's home-folder icon.
class TSheetHost : public TPathBarHost
{
public:
    void ShowPath(const std::string&, bool) override {}
    void ShowHomeView() override {}
    std::string LastScanDir() const override { return {}; }
    std::vector<std::string> HomeItemPaths() const override { return {}; }
    QIcon HomeMenuIcon(const std::string&) const override { return {}; }
    QIcon HomeImage() const override { return QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon); }
};

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, because the platform plugin is chosen there; offscreen
    // lets the sheet render with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplyReviewWidgetLook();
    const QString folder = MakeReviewFolder(argc, argv);
    if (folder.isEmpty())
        return 1;
    // The second argument picks the folder shown; MakeReviewFolder handles the arguments for the
    // output folder and returns empty on failure, which exits with 1.
    const std::string shown = argc > 2 ? argv[2] : "/usr/share/doc";

    TSheetHost host;
    TGuiThreadQueue queue;
    QWidget window;
    window.setGeometry(40, 40, 640, 420);
    auto* bar = new TgwPathViewer(&window);
    bar->setGeometry(3, 3, 634, 25);
    auto* controller = new TPathBarController(bar, host, queue, &window);
    controller->SetShownPath(shown);
    window.show();

    // The last part's arrow is clicked as the user does; the sub-folders
    // arrive from a worker.
    const int last = int(bar->PathParts().size()) - 1;
    // x stays -1 when no arrow segment belongs to the last part, so the click misses every segment
    // and the popup check below reports it.
    QPoint at(-1, bar->height() / 2);
    for (const TPathSegment& segment : bar->Segments())
        if (segment.IsArrow && segment.PartIndex == last)
            at.setX((segment.Left + segment.Right) / 2);
    // A press with the left button held, then a release with none, as a real click makes;
    // sendEvent delivers each at once.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
    }
    QDeadlineTimer deadline(20000);
    // Stops as soon as the popup exists, no listing is pending any more, or 20 seconds pass; each
    // round blocks at most 50 ms waiting for events.
    while (!controller->PopupMenu() && controller->ListingsPending() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    TScrollPopupMenu* menu = controller->PopupMenu();
    if (!menu || !menu->Form()) {
        std::fprintf(stderr, "no popup for %s\n", shown.c_str());
        return 1;
    }
    TPopupForm* form = menu->Form();
    form->ListBox()->setCurrentRow(2);

    // Offscreen windows are grabbed one by one and laid out as on the screen.
    const QRect area = window.geometry().united(form->geometry());
    QImage sheet(area.size(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawPixmap(window.pos() - area.topLeft(), window.grab());
    painter.drawPixmap(form->pos() - area.topLeft(), form->grab());
    painter.end();
    const QString file = folder + QStringLiteral("/pathbar.png");
    if (!sheet.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s: %d lines in the popup\n", qPrintable(file), menu->Count());
    return 0;
}
