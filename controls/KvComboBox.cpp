/*
 * Implements the combo box that emits Change only for the user's choices. It also updates its tool
 * tip whenever the current item or the width changes. For owner drawing, a delegate forwards the
 * painting and heights of list entries to the box's draw and measure events. The box itself paints
 * its closed face through the same draw event.
 */
#include "controls/KvComboBox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Hands the list's painting and item heights to the box's owner-draw events.
class TOwnerDrawDelegate : public QStyledItemDelegate
{
public:
    // The delegate has the box as its Qt parent, so it is deleted with the box. It reads the box's
    // events at paint time, so later SetOwnerDraw calls take effect.
    explicit TOwnerDrawDelegate(TKvComboBox& Box) : QStyledItemDelegate(&Box), FBox(Box) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        if (!FBox.OnDrawItem()) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        // Saving and restoring the painter keeps the handler's pen, brush and font changes from
        // leaking into the next entry.
        Painter->save();
        FBox.OnDrawItem()(*Painter, Index.row(), Option.rect, Option.state & QStyle::State_Selected, false);
        Painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        if (FBox.OnMeasureItem())
            size.setHeight(FBox.OnMeasureItem()(Index.row()));
        return size;
    }

private:
    TKvComboBox& FBox;
};

} // namespace

TKvComboBox::TKvComboBox(QWidget* Parent) : QComboBox(Parent)
{
    // activated fires only for a choice made by the user. currentIndexChanged also fires for
    // changes from code, which is why only the hint depends on it.
    connect(this, &QComboBox::activated, this, &TKvComboBox::Change);
    connect(this, &QComboBox::currentIndexChanged, this, &TKvComboBox::UpdateHint);
}

void TKvComboBox::SetItems(const QStringList& Items, int ItemIndex)
{
    {
        // The blocker also mutes currentIndexChanged, so UpdateHint is called by hand once the
        // blocker is gone. An index out of range selects nothing.
        const QSignalBlocker blocker(this);
        clear();
        addItems(Items);
        setCurrentIndex(ItemIndex >= 0 && ItemIndex < count() ? ItemIndex : -1);
    }
    UpdateHint();
    update();
}

void TKvComboBox::SetItemIndex(int Index)
{
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(Index >= 0 && Index < count() ? Index : -1);
    }
    UpdateHint();
    update();
}

int TKvComboBox::RequiredDropDownWidth() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // 8 pixels of margin beyond the widest text.
    int width = widest + 8;
    if (count() > maxVisibleItems())
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return width;
}

void TKvComboBox::SetOwnerDraw(TDrawItemEvent OnDrawItem, TMeasureItemEvent OnMeasureItem)
{
    FOnDrawItem = std::move(OnDrawItem);
    FOnMeasureItem = std::move(OnMeasureItem);
    setItemDelegate(new TOwnerDrawDelegate(*this));
    // sizeHint depends on the measure event, so layouts must ask for it again.
    updateGeometry();
}

void TKvComboBox::showPopup()
{
    // Measured at every opening: after a language change the longer texts
    // widen the list again.
    view()->setMinimumWidth(FDropDownAutoWidth ? std::max(RequiredDropDownWidth(), width()) : 0);
    QComboBox::showPopup();
}

QSize TKvComboBox::sizeHint() const
{
    QSize size = QComboBox::sizeHint();
    if (FOnMeasureItem)
        size.setHeight(std::max(size.height(), FOnMeasureItem(-1) + 6));
    return size;
}

void TKvComboBox::paintEvent(QPaintEvent* Event)
{
    if (!FOnDrawItem) {
        QComboBox::paintEvent(Event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // With the text and icon cleared, the style draws only the frame and the arrow; the handler
    // then paints the face into the edit field's rect.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect face =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.save();
    FOnDrawItem(painter, currentIndex(), face, false, true);
    painter.restore();
}

void TKvComboBox::resizeEvent(QResizeEvent* Event)
{
    QComboBox::resizeEvent(Event);
    UpdateHint();
}

void TKvComboBox::UpdateHint()
{
    const QString text = currentText();
    // The scroll-bar extent stands for the arrow button's width. For a 200-pixel box and an extent
    // of 16, the text may take 200 - 5 - 16 - 4 = 175 pixels before a tool tip appears.
    const int room = width() - 5 - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) - 4;
    setToolTip(QFontMetrics(font()).horizontalAdvance(text) > room ? text : QString());
}
