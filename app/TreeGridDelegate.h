#pragma once

// How a cell of the tree grid is painted (GUI thread only).

#include "app/TreeGridModel.h"

#include <QFontMetrics>
#include <QStyledItemDelegate>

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

    TTreeGridEvents& FEvents;
    TTreeGridModel& FModel;
};
