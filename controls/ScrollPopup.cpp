#include "controls/ScrollPopup.h"

#include "controls/PathMenu.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Lines whose text is measured in one go (a few milliseconds): a menu of
// more lines shows once the event loop has measured the rest in slices.
constexpr int MeasuredLinesPerSlice = 1024;

QStyleOptionMenuItem MenuItemOption(const QWidget* AList, const QString& AText, const QIcon& AIcon, bool AItalic)
{
    QStyleOptionMenuItem option;
    option.initFrom(AList);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NotCheckable;
    option.text = AText;
    option.icon = AIcon;
    option.maxIconWidth = 16;
    option.font = AList->font();
    option.font.setItalic(AItalic);
    option.fontMetrics = QFontMetrics(option.font);
    option.state = QStyle::State_Enabled;
    return option;
}

bool IsLinkItem(const QAction* AItem)
{
    const auto* pathItem = qobject_cast<const TPathMenuItem*>(AItem);
    return pathItem && pathItem->IsLink();
}

QStyleOptionMenuItem MenuItemOption(const QWidget* AList, const QAction* AItem)
{
    return MenuItemOption(AList, AItem->text(), AItem->icon(), IsLinkItem(AItem));
}

// The item's size as the menu would lay it out.
QSize MeasureMenuItem(const QWidget* AList, const QAction* AItem)
{
    const QStyleOptionMenuItem option = MenuItemOption(AList, AItem);
    const QSize text(option.fontMetrics.horizontalAdvance(option.text), option.fontMetrics.height());
    return AList->style()->sizeFromContents(QStyle::CT_MenuItem, &option, text, AList);
}

// The lines of the list: rows without data (the delegate draws the items).
class TPopupLines : public QAbstractListModel
{
public:
    TPopupLines(int ACount, QObject* AParent) : QAbstractListModel(AParent), FCount(ACount) {}
    int rowCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : FCount; }
    QVariant data(const QModelIndex&, int) const override { return QVariant(); }

private:
    int FCount;
};

// Draws each line as the menu item it stands for.
class TPopupItemDelegate : public QStyledItemDelegate
{
public:
    TPopupItemDelegate(QListView* AList, std::function<QAction*(int)> AItemAt)
        : QStyledItemDelegate(AList), FList(AList), FItemAt(std::move(AItemAt))
    {
    }

    // The sizes of the first lines as the window measured them, so that the
    // list's layout measures no item again; later lines are as high as the
    // last of them, and as wide as the widest line.
    void SetSizes(std::vector<QSize> ASizes, int AWidth)
    {
        FSizes = std::move(ASizes);
        FWidth = AWidth;
    }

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
        if (row >= 0 && row < int(FSizes.size()))
            return FSizes[size_t(row)];
        return FSizes.empty() ? QSize(0, 0) : QSize(FWidth, FSizes.back().height());
    }

private:
    QListView* FList;
    std::function<QAction*(int)> FItemAt;
    std::vector<QSize> FSizes;
    int FWidth = 0;
};

} // namespace

int TPopupListBox::count() const
{
    return model() ? model()->rowCount() : 0;
}

int TPopupListBox::currentRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void TPopupListBox::setCurrentRow(int ARow)
{
    setCurrentIndex(model() && ARow >= 0 ? model()->index(ARow, 0) : QModelIndex());
}

int TPopupListBox::rowAt(const QPoint& APoint) const
{
    const QModelIndex index = indexAt(APoint);
    return index.isValid() ? index.row() : -1;
}

// A new popup has no current line: giving the list the focus would otherwise
// make line 0 current without highlighting it, and Enter would choose a line
// the user never saw.
void TPopupListBox::focusInEvent(QFocusEvent* AEvent)
{
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(AEvent);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

TScrollPopupMenu::TScrollPopupMenu(QObject* AOwner) : QObject(AOwner) {}

TScrollPopupMenu::~TScrollPopupMenu()
{
    // The window may still show: it must not read items that are going now.
    // Windows closed but not yet freed too.
    for (const QPointer<TPopupForm>& form : FForms)
        if (form) {
            form->DetachMenu();
            form->hide();
            form->deleteLater();
        }
    delete FStandardMenu.data();
}

void TScrollPopupMenu::Adopt(QAction* AItem)
{
    AItem->setParent(this);
    connect(AItem, &QAction::triggered, this, [this, AItem] {
        if (OnItemClick)
            OnItemClick(AItem);
    });
}

void TScrollPopupMenu::AddItem(QAction* AItem)
{
    Adopt(AItem);
    FItems.push_back(AItem);
}

void TScrollPopupMenu::AddLazyItems(int ACount, TLineText AText, TLineMaker AMake)
{
    // One run of lazy lines, after the lines added so far.
    if (ACount <= 0 || FLazyMake)
        return;
    FFirstLazy = Count();
    FLazyText = std::move(AText);
    FLazyMake = std::move(AMake);
    FItems.resize(FItems.size() + size_t(ACount), nullptr);
}

QAction* TScrollPopupMenu::Item(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    QAction*& item = FItems[size_t(AIndex)];
    if (item == nullptr) {
        item = FLazyMake(AIndex - FFirstLazy);
        Adopt(item);
    }
    return item;
}

QString TScrollPopupMenu::ItemText(int AIndex, bool& AItalic) const
{
    AItalic = false;
    if (AIndex < 0 || AIndex >= Count())
        return QString();
    if (const QAction* item = FItems[size_t(AIndex)]) {
        AItalic = IsLinkItem(item);
        return item->text();
    }
    return FLazyText(AIndex - FFirstLazy, AItalic);
}

void TScrollPopupMenu::Popup(int X, int Y)
{
    if (FItems.empty())
        return;
    if (FPopupMode == pmStandard) {
        delete FStandardMenu.data();
        FStandardMenu = new QMenu(FPopupForm);
        FStandardMenu->setAttribute(Qt::WA_DeleteOnClose);
        for (int i = 0; i < Count(); ++i)
            FStandardMenu->addAction(Item(i));
        FStandardMenu->popup(QPoint(X, Y));
        return;
    }
    if (FForm)
        FForm->CloseAndChoose(false);
    auto* form = new TPopupForm(FPopupForm, this, FPopupCount);
    FForm = form;
    FForms.push_back(form);
    // The window shows once its lines are measured (at once, but for a menu
    // of very many lines, which is measured in slices between events).
    form->MeasureLines([this, form, X, Y] { ShowForm(form, X, Y); });
}

void TScrollPopupMenu::ShowForm(TPopupForm* AForm, int X, int Y)
{
    TPopupForm* form = AForm;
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

void TScrollPopupMenu::FormGone(TPopupForm* AForm)
{
    std::erase_if(FForms, [AForm](const QPointer<TPopupForm>& AKnown) { return AKnown.isNull() || AKnown == AForm; });
    if (FForm == AForm)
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
        return FPopupMenu ? FPopupMenu->Item(ARow) : nullptr;
    });
    FListBox->setItemDelegate(delegate);
    FListBox->setUniformItemSizes(true);
    FListBox->setModel(new TPopupLines(FPopupMenu->Count(), FListBox));
    FListBox->viewport()->installEventFilter(this);
    FListBox->installEventFilter(this);

    connect(FListBox, &QAbstractItemView::entered, FListBox,
            [this](const QModelIndex& AIndex) { FListBox->setCurrentIndex(AIndex); });
}

void TPopupForm::MeasureLines(std::function<void()> ADone)
{
    // The lines shown at first are measured as the menu would, which makes
    // their items; of the others only the texts are: the widest text of each
    // font (links show in italics) is measured as a whole item. So a popup of
    // 100,000 lines makes a screenful of items.
    FMeasured = std::move(ADone);
    FSizes.clear();
    const int count = FPopupMenu->Count();
    for (int i = 0; i < count && i < FPopupCount; ++i)
        FSizes.push_back(MeasureMenuItem(FListBox, FPopupMenu->Item(i)));
    FNextLine = std::min(count, FPopupCount);
    FWidest[0] = FWidest[1] = -1;
    FWidestText[0] = FWidestText[1] = -1;
    MeasureSomeLines();
}

void TPopupForm::MeasureSomeLines()
{
    if (!FPopupMenu)
        return;
    QFont italicFont = FListBox->font();
    italicFont.setItalic(true);
    const QFontMetrics plain(FListBox->font()), italic(italicFont);
    const int count = FPopupMenu->Count();
    const int end = std::min(count, FNextLine + MeasuredLinesPerSlice);
    for (; FNextLine < end; ++FNextLine) {
        bool isItalic = false;
        const QString text = FPopupMenu->ItemText(FNextLine, isItalic);
        const int width = (isItalic ? italic : plain).horizontalAdvance(text);
        if (width > FWidestText[isItalic])
            FWidestText[isItalic] = width, FWidest[isItalic] = FNextLine;
    }
    if (FNextLine < count) {
        // The event loop runs between slices.
        QTimer::singleShot(0, this, [this] { MeasureSomeLines(); });
        return;
    }
    LinesMeasured();
}

void TPopupForm::LinesMeasured()
{
    const int count = FPopupMenu->Count();
    int maxW = 0, sumH = 0, lines = 0;
    for (const QSize& size : FSizes) {
        maxW = std::max(maxW, size.width());
        sumH += size.height(), ++lines;
    }
    for (const int line : FWidest)
        if (line >= 0)
            maxW = std::max(maxW, MeasureMenuItem(FListBox, FPopupMenu->Item(line)).width());
    static_cast<TPopupItemDelegate*>(FListBox->itemDelegate())->SetSizes(FSizes, maxW);
    if (count > FPopupCount) {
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
    if (FMeasured)
        std::exchange(FMeasured, nullptr)();
}

TPopupForm::~TPopupForm()
{
    if (FPopupMenu)
        FPopupMenu->FormGone(this);
}

void TPopupForm::CloseAndChoose(bool AChoose)
{
    const int row = FListBox->currentRow();
    QPointer<TScrollPopupMenu> menu = FPopupMenu;
    FMeasured = nullptr;
    if (!isVisible())
        deleteLater(); // still being measured: it never showed
    hide();
    if (AChoose && menu && row >= 0 && row < menu->Count())
        menu->Item(row)->trigger();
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
            if (FListBox->rowAt(move->position().toPoint()) < 0)
                FListBox->setCurrentRow(-1);
        } else if (AEvent->type() == QEvent::MouseButtonRelease) {
            // The release of the press that opened the popup (on the path bar,
            // which the popup may cover) chooses nothing.
            if (!FPressedOnList)
                return true;
            const auto* release = static_cast<QMouseEvent*>(AEvent);
            if (!FListBox->viewport()->rect().contains(release->position().toPoint()))
                FListBox->setCurrentRow(-1);
            else if (const int row = FListBox->rowAt(release->position().toPoint()); row >= 0)
                FListBox->setCurrentRow(row);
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
