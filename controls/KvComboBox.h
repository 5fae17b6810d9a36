#pragma once

#include <QComboBox>
#include <QStringList>
#include <functional>

class QPainter;

// A combo box whose drop-down list is widened to its widest item every time it
// opens (so texts of another language fit again), whose text is shown as a
// tool tip when it does not fit the box, and whose Change signal reports only
// the user's choices: filling the box or selecting an item from code never
// emits it (QComboBox selects the first item added and reports that as a
// change). Optionally owner-drawn. GUI thread only.
class TKvComboBox : public QComboBox
{
    Q_OBJECT
public:
    // Paints item Index (-1 for none) into Rect; EditPart is true for the
    // closed box's face, false for an entry of the open list.
    using TDrawItemEvent =
        std::function<void(QPainter& Painter, int Index, const QRect& Rect, bool Selected, bool EditPart)>;
    // The height of item Index; -1 asks for the closed box's face.
    using TMeasureItemEvent = std::function<int(int Index)>;

    explicit TKvComboBox(QWidget* Parent = nullptr);

    // Replaces the items and selects ItemIndex (-1: none) without emitting Change.
    void SetItems(const QStringList& Items, int ItemIndex);
    // Selects an item (-1: none) without emitting Change.
    void SetItemIndex(int Index);

    bool DropDownAutoWidth() const { return FDropDownAutoWidth; }
    void SetDropDownAutoWidth(bool Value) { FDropDownAutoWidth = Value; }
    // The width the open list needs: the widest item's text + 8, plus a
    // scroll bar when more items than maxVisibleItems() are listed.
    int RequiredDropDownWidth() const;

    // Owner drawing; both unset: Qt draws the items.
    void SetOwnerDraw(TDrawItemEvent OnDrawItem, TMeasureItemEvent OnMeasureItem);
    const TDrawItemEvent& OnDrawItem() const { return FOnDrawItem; }
    const TMeasureItemEvent& OnMeasureItem() const { return FOnMeasureItem; }

    void showPopup() override;
    QSize sizeHint() const override;

signals:
    // The user chose an item.
    void Change();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void UpdateHint();

    bool FDropDownAutoWidth = true;
    TDrawItemEvent FOnDrawItem;
    TMeasureItemEvent FOnMeasureItem;
};
