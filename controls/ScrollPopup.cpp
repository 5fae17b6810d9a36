#include "controls/ScrollPopup.h"

#include "controls/PathMenu.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QStyledItemDelegate>

namespace {

QStyleOptionMenuItem MenuItemOption(const QWidget* AList, const QAction* AItem)
{
    QStyleOptionMenuItem option;
    option.initFrom(AList);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NotCheckable;
    option.text = AItem->text();
    option.icon = AItem->icon();
    option.maxIconWidth = 16;
    option.font = AList->font();
    if (const auto* pathItem = qobject_cast<const TPathMenuItem*>(AItem); pathItem && pathItem->IsLink())
        option.font.setItalic(true);
    option.fontMetrics = QFontMetrics(option.font);
    option.state = QStyle::State_Enabled;
    return option;
}

// The item's size as the menu would lay it out.
QSize MeasureMenuItem(const QWidget* AList, const QAction* AItem)
{
    const QStyleOptionMenuItem option = MenuItemOption(AList, AItem);
    const QSize text(option.fontMetrics.horizontalAdvance(option.text), option.fontMetrics.height());
    return AList->style()->sizeFromContents(QStyle::CT_MenuItem, &option, text, AList);
}

// Draws each line as the menu item it stands for.
class TPopupItemDelegate : public QStyledItemDelegate
{
public:
    TPopupItemDelegate(QListWidget* AList, std::function<QAction*(int)> AItemAt)
        : QStyledItemDelegate(AList), FList(AList), FItemAt(std::move(AItemAt))
    {
    }

    // The items' sizes as the window measured them, so that the list's
    // layout does not measure every item again.
    void SetSizes(std::vector<QSize> ASizes) { FSizes = std::move(ASizes); }

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override
    {
        QAction* item = FItemAt(AIndex.row());
        if (!item)
            return;
        QStyleOptionMenuItem option = MenuItemOption(FList, item);
        option.rect = AOption.rect;
        if (AOption.state & QStyle::State_Selected)
            option.state |= QStyle::State_Selected;
        APainter->save();
        APainter->setFont(option.font);
        FList->style()->drawControl(QStyle::CE_MenuItem, &option, APainter, FList);
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& AIndex) const override
    {
        const int row = AIndex.row();
        QAction* item = FItemAt(row);
        if (!item)
            return QSize(0, 0);
        return row < int(FSizes.size()) ? FSizes[size_t(row)] : MeasureMenuItem(FList, item);
    }

private:
    QListWidget* FList;
    std::function<QAction*(int)> FItemAt;
    std::vector<QSize> FSizes;
};

// The popup's list. A new popup has no current line: giving the list the
// focus would otherwise make line 0 current without highlighting it, and
// Enter would choose a line the user never saw.
class TPopupListBox : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    void focusInEvent(QFocusEvent* AEvent) override
    {
        const bool hadCurrent = currentIndex().isValid();
        QListWidget::focusInEvent(AEvent);
        if (!hadCurrent && currentIndex().isValid())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
};

} // namespace

TScrollPopupMenu::TScrollPopupMenu(QObject* AOwner) : QObject(AOwner) {}

TScrollPopupMenu::~TScrollPopupMenu()
{
    // The window may still show: it must not read items that are going now.
    if (FForm) {
        FForm->DetachMenu();
        FForm->hide();
        FForm->deleteLater();
    }
    delete FStandardMenu.data();
}

void TScrollPopupMenu::AddItem(QAction* AItem)
{
    AItem->setParent(this);
    FItems.push_back(AItem);
}

void TScrollPopupMenu::Popup(int X, int Y)
{
    if (FItems.empty())
        return;
    if (FPopupMode == pmStandard) {
        delete FStandardMenu.data();
        FStandardMenu = new QMenu(FPopupForm);
        FStandardMenu->setAttribute(Qt::WA_DeleteOnClose);
        for (QAction* item : FItems)
            FStandardMenu->addAction(item);
        FStandardMenu->popup(QPoint(X, Y));
        return;
    }
    if (FForm)
        FForm->CloseAndChoose(false);
    auto* form = new TPopupForm(FPopupForm, this, FPopupCount);
    FForm = form;

    const QPoint point(X, Y);
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen && FPopupForm)
        screen = FPopupForm->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect place(point, form->size());
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (place.bottom() > area.bottom())
            place.moveBottom(Y - 1);
        if (place.top() < area.top())
            place.moveTop(area.top());
        if (place.right() > area.right())
            place.moveRight(area.right());
        if (place.left() < area.left())
            place.moveLeft(area.left());
    }
    form->move(place.topLeft());
    form->show();
    form->FListBox->setFocus();
}

void TScrollPopupMenu::FormGone()
{
    FForm = nullptr;
    if (OnClose)
        OnClose(this);
}

TPopupForm::TPopupForm(QWidget* APopupForm, TScrollPopupMenu* APopupMenu, int APopupCount)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), FPopupForm(APopupForm), FPopupMenu(APopupMenu),
      FPopupCount(APopupCount)
{
    setAttribute(Qt::WA_DeleteOnClose);
    FListBox = new TPopupListBox(this);
    FListBox->setFrameShape(QFrame::NoFrame);
    FListBox->setPalette(QApplication::palette("QMenu"));
    FListBox->setMouseTracking(true);
    FListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FListBox->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    auto* delegate = new TPopupItemDelegate(FListBox, [this](int ARow) -> QAction* {
        if (!FPopupMenu || ARow < 0 || ARow >= FPopupMenu->Count())
            return nullptr;
        return FPopupMenu->Items()[size_t(ARow)];
    });
    FListBox->setItemDelegate(delegate);
    FListBox->viewport()->installEventFilter(this);
    FListBox->installEventFilter(this);

    int maxW = 0, sumH = 0, lines = 0;
    const auto& items = FPopupMenu->Items();
    std::vector<QSize> sizes;
    sizes.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const QSize size = MeasureMenuItem(FListBox, items[i]);
        sizes.push_back(size);
        maxW = std::max(maxW, size.width());
        if (int(i) < FPopupCount)
            sumH += size.height(), ++lines;
        FListBox->addItem(QString());
    }
    delegate->SetSizes(std::move(sizes));
    if (int(items.size()) > FPopupCount) {
        FListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        maxW += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FListBox) + 16;
    } else
        FListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Never taller than the screen that will hold it: the list scrolls instead.
    QScreen* screen = FPopupForm ? FPopupForm->screen() : QGuiApplication::primaryScreen();
    if (screen && lines > 0) {
        const int room = screen->availableGeometry().height() - 4;
        const int line = sumH / lines;
        while (sumH > room && lines > 1)
            sumH -= line, --lines;
    }
    FListBox->setGeometry(2, 2, maxW, sumH);
    setFixedSize(maxW + 4, sumH + 4);
    connect(FListBox, &QListWidget::itemEntered, FListBox,
            [this](QListWidgetItem* AItem) { FListBox->setCurrentItem(AItem); });
}

TPopupForm::~TPopupForm()
{
    if (FPopupMenu)
        FPopupMenu->FormGone();
}

void TPopupForm::CloseAndChoose(bool AChoose)
{
    const int row = FListBox->currentRow();
    QPointer<TScrollPopupMenu> menu = FPopupMenu;
    hide();
    if (AChoose && menu && row >= 0 && row < menu->Count())
        menu->Items()[size_t(row)]->trigger();
}

void TPopupForm::paintEvent(QPaintEvent* AEvent)
{
    QWidget::paintEvent(AEvent);
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(QColor(0xC0, 0xC0, 0xC0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TPopupForm::hideEvent(QHideEvent* AEvent)
{
    QWidget::hideEvent(AEvent);
    // Leaving by any road (choice, Escape, a click elsewhere) ends the popup.
    deleteLater();
}

bool TPopupForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FListBox->viewport()) {
        if (AEvent->type() == QEvent::MouseButtonPress || AEvent->type() == QEvent::MouseButtonDblClick) {
            FPressedOnList = true;
        } else if (AEvent->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(AEvent);
            QListWidgetItem* item = FListBox->itemAt(move->position().toPoint());
            if (!item)
                FListBox->setCurrentRow(-1);
        } else if (AEvent->type() == QEvent::MouseButtonRelease) {
            // The release of the press that opened the popup (on the path bar,
            // which the popup may cover) chooses nothing.
            if (!FPressedOnList)
                return true;
            const auto* release = static_cast<QMouseEvent*>(AEvent);
            if (!FListBox->viewport()->rect().contains(release->position().toPoint()))
                FListBox->setCurrentRow(-1);
            else if (QListWidgetItem* item = FListBox->itemAt(release->position().toPoint()))
                FListBox->setCurrentItem(item);
            CloseAndChoose(true);
            return true;
        }
    } else if (AWatched == FListBox && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CloseAndChoose(true);
            return true;
        }
        if (key == Qt::Key_Escape) {
            CloseAndChoose(false);
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
