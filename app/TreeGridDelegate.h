#pragma once

// How a cell of the tree grid is painted (GUI thread only).

#include "app/TreeGridModel.h"

#include <QFont>
#include <QFontMetrics>
#include <QStyledItemDelegate>

#include <vector>

// Paints a cell: image, normal text in the colour of the paint-text event,
// the static text after it, and the owner-drawn part of the cell.
class TTreeGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TTreeGridDelegate(TTreeGridEvents& Events, TTreeGridModel& Model, QObject* Parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // Sets the painter's font and pen for one text of a cell as the events
    // style it; returns the metrics of that font.
    QFontMetrics ApplyTextStyle(QPainter& Painter, const QStyleOptionViewItem& Option,
                                QPalette::ColorGroup Group, const TTreeGridRow& Row, int Column,
                                TVSTTextType TextType, bool Selected) const;

    // The area of a cell that its texts are aligned and elided in, within
    // the style's text margins. The style finds it by laying out a text, so
    // it is kept per cell geometry: a paint has a few geometries, and
    // hundreds of cells.
    QRect TextArea(const QStyleOptionViewItem& Option, const QStyle& Style) const;

    struct TTextArea
    {
        QSize CellSize;
        QSize DecorationSize; // empty without an image
        int Alignment;
        int DecorationPosition;
        QFont Font;
        const QStyle* Style;
        const QWidget* Widget;
        QRect Area; // relative to the cell's top left corner
    };

    TTreeGridEvents& FEvents;
    TTreeGridModel& FModel;
    mutable std::vector<TTextArea> FTextAreas;
};
