// Review tool (not built by default): writes grid-images.png, the grid's own
// pictures at 16, 24, 32 and 48 pixels beside the Adwaita theme's icons, the
// overlays over theme icons, and the 15 animation frames, on the window colour
// and on the selection colour, into the folder given as the first argument.
#include "controls/GridImages.h"
#include "tests/support/SupportIconTheme.h"
#include "tests/support/SupportReviewSheet.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>

namespace {

// Each picture gets a 56-pixel cell, which leaves at least 4 pixels around the 48-pixel size. Rows
// are 16 cells wide.
constexpr int Cell = 56;
const int Sizes[] = {16, 24, 32, 48};

void DrawRow(QPainter& APainter, int ATop, const QColor& ABackground, const QList<QPixmap>& APixmaps)
{
    // The strip is filled first, so each row shows its own background whatever the sheet holds.
    APainter.fillRect(QRect(0, ATop, Cell * 16, Cell), ABackground);
    int x = 4;
    for (const QPixmap& pixmap : APixmaps) {
        // Uses the device-independent size, so a 16-pixel pixmap with ratio 2 is centred as 16
        // pixels, not 32.
        const QSize size = pixmap.deviceIndependentSize().toSize();
        APainter.drawPixmap(QPoint(x + (Cell - size.width()) / 2, ATop + (Cell - size.height()) / 2), pixmap);
        x += Cell;
    }
}

// The overlay is drawn at the theme pixmap's size and device pixel ratio, so both line up pixel
// for pixel at (0, 0).
QPixmap WithOverlay(const QString& AThemeName, TGridImage AOverlay, int ASize)
{
    QPixmap pixmap = QIcon::fromTheme(AThemeName).pixmap(ASize, ASize);
    QPainter painter(&pixmap);
    painter.drawPixmap(0, 0, GridImagePixmap(AOverlay, ASize, pixmap.devicePixelRatio()));
    return pixmap;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplyReviewLook();
    // Uses a fixed icon theme so the theme's columns look the same wherever the sheet is made.
    UseAdwaitaIconTheme();

    const QString folder = MakeReviewFolder(argc, argv);
    if (folder.isEmpty())
        return 1;
    const QPalette palette = QApplication::palette();
    // Every block of four rows is drawn once on each of these two colours.
    const QColor backgrounds[] = {palette.color(QPalette::Base), palette.color(QPalette::Highlight)};
    // The first four entries pair by index with themeNames; the two overlays are drawn in their
    // own rows further down.
    const TGridImage images[] = {TGridImage::ClosedFolder, TGridImage::OpenFolder,
                                 TGridImage::Computer,     TGridImage::Link,
                                 TGridImage::GroupOverlay, TGridImage::StoppedOverlay};
    const char* themeNames[] = {"folder", "folder-open", "computer", "emblem-symbolic-link"};

    // Reserves 16 rows of cells. Only 14 are drawn: 8 picture rows, two overlay rows and four
    // frame rows. The sheet is cut to the used height before saving.
    QImage sheet(Cell * 16, Cell * 16, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int top = 0;
    for (const QColor& background : backgrounds) {
        // Ours at four sizes, then the theme's at the same sizes.
        for (int i = 0; i < 4; ++i) {
            QList<QPixmap> row;
            for (int size : Sizes)
                row << GridImagePixmap(images[i], size);
            for (int size : Sizes)
                row << QIcon::fromTheme(QString::fromLatin1(themeNames[i])).pixmap(size, size);
            DrawRow(painter, top, background, row);
            top += Cell;
        }
    }
    // The overlays alone and over theme icons; ratio 2 at 16 px.
    QList<QPixmap> overlays;
    for (TGridImage overlay : {TGridImage::GroupOverlay, TGridImage::StoppedOverlay}) {
        for (int size : Sizes)
            overlays << GridImagePixmap(overlay, size);
    }
    // Eight pictures: each overlay at the four sizes.
    DrawRow(painter, top, backgrounds[0], overlays);
    top += Cell;
    QList<QPixmap> composed;
    for (int size : Sizes)
        composed << WithOverlay(QStringLiteral("text-x-generic"), TGridImage::GroupOverlay, size);
    for (int size : Sizes)
        composed << WithOverlay(QStringLiteral("folder"), TGridImage::StoppedOverlay, size);
    // Both overlays at each size, composed onto two different theme icons.
    DrawRow(painter, top, backgrounds[0], composed);
    top += Cell;
    // Frames at 16 and 32 pixels. Each size gets one row on the base colour, then one on the
    // highlight colour, drawn in the highlighted-text colour at ratio 1.0.
    for (int size : {16, 32}) {
        QList<QPixmap> frames;
        for (int frame = 0; frame < AniSearchFrameCount; ++frame)
            frames << AniSearchFramePixmap(frame, size);
        DrawRow(painter, top, backgrounds[0], frames);
        top += Cell;
        frames.clear();
        for (int frame = 0; frame < AniSearchFrameCount; ++frame)
            frames << AniSearchFramePixmap(frame, size, 1.0, palette.color(QPalette::HighlightedText));
        DrawRow(painter, top, backgrounds[1], frames);
        top += Cell;
    }
    // Ends painting before the image is copied and saved.
    painter.end();
    const QString path = QDir(folder).filePath(QStringLiteral("grid-images.png"));
    // Cuts the sheet to the rows actually drawn, the height reached by top.
    if (!sheet.copy(0, 0, Cell * 16, top).save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}
