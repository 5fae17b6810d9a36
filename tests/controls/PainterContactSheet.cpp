// Review tool (not built by default): writes every skin picture and a contact
// sheet of all registered painters at 0, 25, 50 and 100 per cent, normal and
// selected, as PNG files into the folder given as the first argument.
#include "controls/QxBarChartPainter.h"
#include "controls/SkinImages.h"
#include "tests/support/SupportReviewSheet.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>

namespace {

// A label column, then one cell per ratio, first unselected and then selected. Gap separates cells
// and rows.
constexpr int LabelWidth = 110;
constexpr int CellWidth = 120;
constexpr int CellHeight = 18;
constexpr int Gap = 4;
const double Ratios[] = {0.0, 0.25, 0.5, 1.0};

// One cell as the tree grid draws it: the background shape behind the bar
// (normal rows only), then the bar.
void DrawCell(QPainter& APainter, TQxBarChartPainter& ABar, const TRect& ACell, double ARatio, bool ASelected)
{
    const QPalette palette = QApplication::palette();
    const QColor background = palette.color(ASelected ? QPalette::Highlight : QPalette::Base);
    // The composer gives a canvas for this cell over the chosen background, either Highlight or
    // Base.
    TQxCanvasComposer composer(APainter, ACell, background);
    TQxCanvas& canvas = composer.Canvas();
    const QString text = QStringLiteral("%1 %").arg(int(ARatio * 100));
    if (ASelected) {
        // The selected bar paints with the caller's brush, so the brush is set first.
        canvas.SetBrushColor(clHighlight);
        ABar.DrawSelectedBar(canvas, ACell, text, ARatio);
    } else {
        // A full-width bar with this colour pair is drawn first as the background shape; the
        // painter's bar then goes over it.
        TQuorvexBarChartPainter::CreateWithParams(0xD7D7D7, 0xF7F7F7)->DrawBar(canvas, ACell, QString(), 1.0);
        ABar.DrawBar(canvas, ACell, text, ARatio);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplyReviewLook();
    // A fixed font without antialiasing keeps the text pixels the same on each run.
    QFont font("DejaVu Sans", 9);
    font.setStyleStrategy(QFont::NoAntialias);
    QApplication::setFont(font);

    const QString folder = MakeReviewFolder(argc, argv);
    if (folder.isEmpty())
        return 1;
    bool ok = true;
    for (const QString& name : SkinResourceNames()) {
        const QImage skin = LoadSkinBitmap(name);
        // The save comes before "&& ok", so every file is still written after an earlier failure.
        ok = skin.save(folder + "/" + name + ".png") && ok;
        ok = skin.scaled(skin.size() * 8).save(folder + "/" + name + "_x8.png") && ok;
    }

    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    // Eight columns: four ratios unselected, then the same four selected.
    const int columns = 2 * int(std::size(Ratios));
    // The height holds a header row plus one row per registered painter.
    QImage sheet(LabelWidth + columns * (CellWidth + Gap) + Gap,
                 (registry.Count() + 1) * (CellHeight + Gap) + Gap, QImage::Format_RGB32);
    sheet.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&sheet);
    painter.setFont(font);
    for (int c = 0; c < columns; ++c) {
        // c % 4 picks the ratio, and columns from 4 on get the "sel" suffix, e.g. "25 sel".
        const QString title = QStringLiteral("%1 %2").arg(int(Ratios[c % 4] * 100)).arg(c < 4 ? "" : "sel");
        painter.drawText(QRect(LabelWidth + c * (CellWidth + Gap), Gap, CellWidth, CellHeight),
                         Qt::AlignCenter, title);
    }
    for (int i = 0; i < registry.Count(); ++i) {
        const TQxBarChartPainterClass painterClass = registry.GetItem(i);
        auto bar = painterClass->Create();
        const int top = (i + 1) * (CellHeight + Gap) + Gap;
        painter.drawText(QRect(Gap, top, LabelWidth - Gap, CellHeight), Qt::AlignVCenter,
                         painterClass->PainterName());
        for (int c = 0; c < columns; ++c) {
            const int left = LabelWidth + c * (CellWidth + Gap);
            // TRect is left, top, right, bottom, so the cell spans CellWidth by CellHeight pixels.
            DrawCell(painter, *bar, {left, top, left + CellWidth, top + CellHeight}, Ratios[c % 4], c >= 4);
        }
    }
    painter.end();
    ok = sheet.save(folder + "/contact_sheet.png") && ok;
    ok = sheet.scaled(sheet.size() * 2).save(folder + "/contact_sheet_x2.png") && ok;
    // Prints "written" or "FAILED" with the folder, and the exit code follows the same result.
    std::printf("%s: %s\n", ok ? "written" : "FAILED", qPrintable(QDir(folder).absolutePath()));
    return ok ? 0 : 1;
}
