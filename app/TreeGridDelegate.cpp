/*
 * Paints the cells of the tree grid. The style draws each cell's background, selection and image
 * with the text taken out. The delegate then draws the normal text itself, in the colour and
 * italics that the paint-text event chooses. In the name column it adds the static text after the
 * normal text, and finally hands the cell to the after-cell-paint event for owner drawing.
 * TextArea gives the rectangle the texts are aligned and elided in, and keeps it per cell geometry
 * in FTextAreas. helpEvent shows a cell's full text as a tooltip only when it is wider than the
 * cell's text rectangle.
 */
#include "app/TreeGridDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

// ---------------------------------------------------------------------------
// TTreeGridDelegate

TTreeGridDelegate::TTreeGridDelegate(TTreeGridEvents& Events, TTreeGridModel& Model, QObject* Parent)
    : QStyledItemDelegate(Parent), FEvents(Events), FModel(Model)
{
}

QFontMetrics TTreeGridDelegate::ApplyTextStyle(QPainter& Painter, const QStyleOptionViewItem& Option,
                                               QPalette::ColorGroup Group, const TTreeGridRow& Row,
                                               int Column, TVSTTextType TextType, bool Selected) const
{
    // Starts from the palette's highlighted-text or text colour for the group; the event may
    // change the colour and the italic flag.
    TTreeGridTextStyle textStyle;
    textStyle.Color = Option.palette.color(Group, Selected ? QPalette::HighlightedText : QPalette::Text);
    FEvents.VirtualFileTreePaintText(textStyle, Row, Column, TextType, Selected);
    // The font is built anew from the option on each call, so italics set for one text never carry
    // over to the next.
    QFont font = Option.font;
    font.setItalic(textStyle.Italic);
    Painter.setFont(font);
    Painter.setPen(textStyle.Color);
    return QFontMetrics(font);
}

void TTreeGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // An index with no row paints nothing, not even the background.
    const TTreeGridRow* row = FModel.RowOf(index);
    if (row == nullptr)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int column = index.column();
    const bool selected = opt.state & QStyle::State_Selected;
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();

    // Background, selection and image first; the texts are ours.
    const QString text = opt.text;
    const QRect textRect = TextArea(opt, *style);
    QStyleOptionViewItem background = opt;
    // Clearing the text makes the style draw only background, selection and image, so the text is
    // not drawn twice.
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QPalette::ColorGroup group =
        (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setClipRect(opt.rect);
    // With no normal text, textEnd stays at the area's left edge, and the static text starts two
    // spaces in from there.
    int textEnd = textRect.left();
    if (!text.isEmpty()) {
        const QFontMetrics metrics = ApplyTextStyle(*painter, opt, group, *row, column, ttNormal, selected);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, int(opt.displayAlignment) | Qt::TextSingleLine, shown);
        // textEnd uses the elided string's advance. Example: the area starts at 20 and is 100
        // wide, and the text elides to 100 px, so textEnd is 120. The static rectangle then starts
        // beyond the right edge, its width is not positive, and it is skipped.
        textEnd = textRect.left() + metrics.horizontalAdvance(shown);
    }
    if (column == tgcName) {
        const QString staticText = FEvents.VirtualFileTreeGetText(*row, column, ttStatic);
        if (!staticText.isEmpty()) {
            const QFontMetrics metrics =
                ApplyTextStyle(*painter, opt, group, *row, column, ttStatic, selected);
            QRect staticRect = textRect;
            staticRect.setLeft(textEnd + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
            if (staticRect.width() > 0)
                painter->drawText(staticRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                  metrics.elidedText(staticText, Qt::ElideRight, staticRect.width()));
        }
    }
    painter->restore();

    painter->save();
    // A separate save and restore gives the event a painter free of the texts' clip, font and pen.
    FEvents.VirtualFileTreeAfterCellPaint(*painter, *row, column, opt.rect, selected);
    painter->restore();
}

QRect TTreeGridDelegate::TextArea(const QStyleOptionViewItem& Option, const QStyle& Style) const
{
    const bool decoration = Option.features & QStyleOptionViewItem::HasDecoration;
    const QSize decorationSize = decoration ? Option.decorationSize : QSize();
    // A cached area is used only when every field matches, including the style, widget and font.
    // It is stored relative to the cell, so it is moved to this cell's corner.
    for (const TTextArea& known : FTextAreas)
        if (known.CellSize == Option.rect.size() && known.DecorationSize == decorationSize &&
            known.Alignment == int(Option.displayAlignment) &&
            known.DecorationPosition == int(Option.decorationPosition) && known.Style == &Style &&
            known.Widget == Option.widget && known.Font == Option.font)
            return known.Area.translated(Option.rect.topLeft());
    // The style gives the rectangle of the text it is shown: a text wider
    // than the cell fills all the room there is.
    QStyleOptionViewItem probe = Option;
    // The probe sits at the origin so the stored area is relative and fits any cell of the same
    // geometry.
    probe.rect.moveTopLeft(QPoint(0, 0));
    probe.features |= QStyleOptionViewItem::HasDisplay;
    // Clamping to at least 1 keeps the division on the next line defined when the font reports a
    // zero advance.
    const int wide = std::max(1, QFontMetrics(Option.font).horizontalAdvance(QLatin1Char('W')));
    // Example: a cell 200 px wide with a 10 px 'W' gets 22 W's, 220 px, which is wider than the
    // cell.
    probe.text = QString(Option.rect.width() / wide + 2, QLatin1Char('W'));
    // The area is narrowed on both sides by the style's focus frame margin plus one pixel.
    const int margin = Style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Option.widget) + 1;
    const QRect area =
        Style.subElementRect(QStyle::SE_ItemViewItemText, &probe, Option.widget).adjusted(margin, 0, -margin, 0);
    // A few geometries per paint; columns resized many times leave old ones.
    if (FTextAreas.size() >= 64)
        FTextAreas.clear();
    FTextAreas.push_back({Option.rect.size(), decorationSize, int(Option.displayAlignment),
                          int(Option.decorationPosition), Option.font, &Style, Option.widget, area});
    return area.translated(Option.rect.topLeft());
}

bool TTreeGridDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only tooltip events are handled here; every other help event goes to the base class.
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TTreeGridRow* row = FModel.RowOf(index);
    if (row == nullptr)
        return false;
    // Only a text that does not fit its cell shows as a tooltip.
    QString text = FEvents.VirtualFileTreeGetText(*row, index.column(), ttNormal);
    // As when painted, the name column's static text follows the normal text, here after two
    // spaces.
    if (index.column() == tgcName) {
        const QString staticText = FEvents.VirtualFileTreeGetText(*row, index.column(), ttStatic);
        if (!staticText.isEmpty())
            text += QStringLiteral("  ") + staticText;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // Returning true after hiding also stops the base class from showing its own tooltip for a
    // cell whose text fits.
    if (text.trimmed().isEmpty() || QFontMetrics(opt.font).horizontalAdvance(text) <= textRect.width()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}
