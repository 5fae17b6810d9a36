// Review tool (not built by default): renders the home view with fixture
// drives and three recent folders into <folder>/favorites.png.
#include "controls/FavoriteListView.h"
#include "controls/QxBarChartPainter.h"
#include "tests/support/SupportReviewSheet.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>

namespace {

// One row of the list. Group indexes the counts array of four, so it must stay below 4. Second is
// read only for group 3 tiles, and Total and Free only for the other groups when Free is not
// negative.
struct TFixtureTile
{
    int Group;
    const char* Caption;
    const char* Path;
    int64_t Total;
    int64_t Free;
    const char* Second;
};

// Decimal gigabytes: Size(61 * GB) gives "61.0 GB".
constexpr int64_t GB = 1000LL * 1000 * 1000;

// The drive tiles cover a partly used disk, a nearly full one (3900 of 4000 free), a zero-size
// entry and a removable one in group 1. The last three are folder tiles in group 3, and only one
// of them has a second column.
const TFixtureTile Tiles[] = {
    {0, "/", "/", 250 * GB, 61 * GB, nullptr},
    {0, "home (/home)", "/home", 1000 * GB, 420 * GB, nullptr},
    {0, "/mnt/nas", "/mnt/nas", 4000 * GB, 3900 * GB, nullptr},
    {0, "/srv/empty", "/srv/empty", 0, 0, nullptr},
    {1, "My Stick (/media/user/My Stick)", "/media/user/My Stick", 32 * GB, 8 * GB, nullptr},
    {3, "/home/user/projects/quorvex", "/home/user/projects/quorvex", 0, -1, nullptr},
    {3, "/home/user/Documents", "/home/user/Documents", 0, -1, "Documents"},
    {3, "/var/log", "/var/log", 0, -1, nullptr},
};

// Formats with field width 0, fixed notation and one decimal, e.g. 420 * GB becomes "420.0 GB".
QString Size(int64_t ABytes)
{
    return QStringLiteral("%1 GB").arg(double(ABytes) / double(GB), 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed so the offscreen platform is picked up and no display
    // is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplyReviewWidgetLook();
    const QString folder = MakeReviewFolder(argc, argv);
    if (folder.isEmpty())
        return 1;

    // Declared before the view, so the painter is destroyed after it; the view only receives the
    // raw pointer.
    const auto painter = DefaultBarChartPainterClass()->Create();
    TFavoriteListView view;
    view.SetPercentBarPainter(painter.get());
    view.SetPaintBackgroundShape(true);
    view.resize(600, 470);
    int counts[4] = {};
    view.BeginUpdate();
    for (const TFixtureTile& tile : Tiles) {
        TFileListItem* item = view.AddItem();
        item->Caption = QString::fromUtf8(tile.Caption);
        item->Path = tile.Path;
        item->GroupID = tile.Group;
        item->TotalSize = tile.Total;
        item->FreeSize = tile.Free;
        ++counts[tile.Group];
        if (tile.Group == 3) {
            if (tile.Second)
                item->SubItems << QString::fromUtf8(tile.Second);
        } else if (tile.Free >= 0) {
            // The first column gets the used percent, or stays blank when DriveUsedPercent gives
            // no value. The second stays empty. The third reads e.g. "420.0 GB free of 1000.0 GB".
            const std::optional<int> percent = DriveUsedPercent(tile.Total, tile.Free);
            item->SubItems << (percent ? QStringLiteral("%1 %").arg(*percent) : QString()) << QString()
                           << QStringLiteral("%1 free of %2").arg(Size(tile.Free), Size(tile.Total));
        }
    }
    // Group 2 is skipped because no tile uses it.
    for (int group : {0, 1, 3})
        view.SetGroupCount(group, counts[group]);
    view.EndUpdate();
    view.show();
    view.setFocus();
    // Selecting /home before the grab puts the selected look into the picture.
    view.SetSelected(view.FindItemByPath("/home"));

    const QString file = folder + QStringLiteral("/favorites.png");
    // On a failed save the path goes to stderr with exit code 1; on success it goes to stdout.
    if (!view.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s\n", qPrintable(file));
    return 0;
}
