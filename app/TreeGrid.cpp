#include "app/TreeGrid.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <numeric>

int CompareSortKeys(const TTreeGridSortKey& Key1, const TTreeGridSortKey& Key2)
{
    if (Key1.Text && Key2.Text)
        return Key1.Text->compare(*Key2.Text);
    if (Key1.Number < Key2.Number)
        return -1;
    return Key1.Number > Key2.Number ? 1 : 0;
}

// ---------------------------------------------------------------------------
// TTreeGridModel

TTreeGridModel::TTreeGridModel(TTreeGridEvents& Events, QObject* Parent)
    : QAbstractItemModel(Parent), FEvents(Events), FTop(std::make_unique<TTreeGridRow>())
{
    FTop->FChildrenInitialised = true;
}

TTreeGridModel::~TTreeGridModel() = default;

TTreeGridRow* TTreeGridModel::RowOf(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return nullptr;
    return static_cast<TTreeGridRow*>(Index.internalPointer());
}

TTreeGridRow* TTreeGridModel::RootRow() const
{
    return FTop->FChildren.empty() ? nullptr : FTop->FChildren.front().get();
}

QModelIndex TTreeGridModel::IndexOf(const TTreeGridRow* Row, int Column) const
{
    if (Row == nullptr)
        return QModelIndex();
    return createIndex(Row->FPosition, Column, const_cast<TTreeGridRow*>(Row));
}

void TTreeGridModel::InitChildren(TTreeGridRow* Row) const
{
    if (Row->FChildrenInitialised)
        return;
    Row->FChildrenInitialised = true;
    const int count = Row->HasChildren ? std::max(0, FEvents.VirtualFileTreeInitChildren(*Row)) : 0;
    Row->FChildren.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto child = std::make_unique<TTreeGridRow>();
        child->FParent = Row;
        child->FLevel = Row->FLevel + 1;
        child->FModelIndex = i;
        child->FPosition = i;
        FEvents.VirtualFileTreeInitNode(Row, *child);
        Row->FChildren.push_back(std::move(child));
    }
    FMaterialisedRows += count;
    Row->FFreshChildren = true;
    SortChildren(Row);
}

void TTreeGridModel::SortChildren(TTreeGridRow* Row) const
{
    auto& children = Row->FChildren;
    if (children.size() > 1 && FSortColumn >= 0 && FSortColumn < tgcColumnCount) {
        // Each row's key is computed once; live sums of scanning folders are
        // far too costly to compute per comparison.
        std::vector<TTreeGridSortKey> keys;
        keys.reserve(children.size());
        for (const auto& child : children)
            keys.push_back(FEvents.VirtualFileTreeGetSortKey(child->Node, FSortColumn));
        std::vector<size_t> order(children.size());
        std::iota(order.begin(), order.end(), size_t{0});
        const bool descending = FSortDirection == sdDescending;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const int result = CompareSortKeys(keys[a], keys[b]);
            return descending ? result > 0 : result < 0;
        });
        std::vector<std::unique_ptr<TTreeGridRow>> sorted;
        sorted.reserve(children.size());
        for (size_t i : order)
            sorted.push_back(std::move(children[i]));
        children.swap(sorted);
    }
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->FPosition = static_cast<int>(i);
}

void TTreeGridModel::SortRows(TTreeGridRow* Row, bool Recursive)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<TTreeGridRow*> stack{Row != nullptr ? Row : FTop.get()};
    while (!stack.empty()) {
        TTreeGridRow* current = stack.back();
        stack.pop_back();
        if (!current->FChildrenInitialised)
            continue;
        SortChildren(current);
        if (Recursive)
            for (const auto& child : current->FChildren)
                if (child->FChildrenInitialised && !child->FChildren.empty())
                    stack.push_back(child.get());
    }
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        TTreeGridRow* row = RowOf(index);
        to.append(createIndex(row->FPosition, index.column(), row));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TTreeGridModel::SortChildrenBeforeOpen(TTreeGridRow* Row)
{
    if (Row->FFreshChildren) {
        Row->FFreshChildren = false;
        return;
    }
    if (Row->FChildrenInitialised && Row->FChildren.size() > 1)
        SortRows(Row, false);
}

void TTreeGridModel::SetSort(int Column, TSortDirection Direction)
{
    FSortColumn = Column;
    FSortDirection = Direction;
}

void TTreeGridModel::Clear()
{
    beginResetModel();
    FTop->FChildren.clear();
    FMaterialisedRows = 0;
    endResetModel();
}

void TTreeGridModel::ResetWithRootRow()
{
    beginResetModel();
    FTop->FChildren.clear();
    FMaterialisedRows = 1;
    auto root = std::make_unique<TTreeGridRow>();
    root->FParent = FTop.get();
    FEvents.VirtualFileTreeInitNode(nullptr, *root);
    FTop->FChildren.push_back(std::move(root));
    endResetModel();
}

QModelIndex TTreeGridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= tgcColumnCount)
        return QModelIndex();
    TTreeGridRow* parentRow = parent.isValid() ? RowOf(parent) : FTop.get();
    InitChildren(parentRow);
    if (row >= static_cast<int>(parentRow->FChildren.size()))
        return QModelIndex();
    return createIndex(row, column, parentRow->FChildren[static_cast<size_t>(row)].get());
}

QModelIndex TTreeGridModel::parent(const QModelIndex& child) const
{
    TTreeGridRow* row = RowOf(child);
    if (row == nullptr || row->FParent == nullptr || row->FParent == FTop.get())
        return QModelIndex();
    return createIndex(row->FParent->FPosition, 0, row->FParent);
}

int TTreeGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    TTreeGridRow* row = parent.isValid() ? RowOf(parent) : FTop.get();
    InitChildren(row);
    return static_cast<int>(row->FChildren.size());
}

int TTreeGridModel::columnCount(const QModelIndex&) const
{
    return tgcColumnCount;
}

bool TTreeGridModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !FTop->FChildren.empty();
    if (parent.column() != 0)
        return false;
    const TTreeGridRow* row = RowOf(parent);
    if (row->FLevel >= TreeGridMaxOpenLevel)
        return false;
    // The button stays until the row's children have been counted.
    return row->FChildrenInitialised ? !row->FChildren.empty() : row->HasChildren;
}

QVariant TTreeGridModel::data(const QModelIndex& index, int role) const
{
    const TTreeGridRow* row = RowOf(index);
    if (row == nullptr)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return FEvents.VirtualFileTreeGetText(*row, index.column(), ttNormal);
    case Qt::DecorationRole:
        if (index.column() == tgcName)
            return FEvents.VirtualFileTreeGetImage(*row);
        return QVariant();
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case tgcSize:
        case tgcFileCount:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        case tgcPercent:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        }
    default:
        return QVariant();
    }
}

QVariant TTreeGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FTitles.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return FTitles[section];
    if (role == Qt::TextAlignmentRole)
        return section == tgcSize || section == tgcFileCount
                   ? QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QVariant();
}

Qt::ItemFlags TTreeGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TTreeGridModel::SetColumnTitles(const QStringList& Titles)
{
    FTitles = Titles;
    emit headerDataChanged(Qt::Horizontal, 0, tgcColumnCount - 1);
}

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
    TTreeGridTextStyle textStyle;
    textStyle.Color = Option.palette.color(Group, Selected ? QPalette::HighlightedText : QPalette::Text);
    FEvents.VirtualFileTreePaintText(textStyle, Row, Column, TextType, Selected);
    QFont font = Option.font;
    font.setItalic(textStyle.Italic);
    Painter.setFont(font);
    Painter.setPen(textStyle.Color);
    return QFontMetrics(font);
}

void TTreeGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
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
    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
            .adjusted(style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1, 0,
                      -style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) - 1, 0);
    QStyleOptionViewItem background = opt;
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QPalette::ColorGroup group =
        (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setClipRect(opt.rect);
    int textEnd = textRect.left();
    if (!text.isEmpty()) {
        const QFontMetrics metrics = ApplyTextStyle(*painter, opt, group, *row, column, ttNormal, selected);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, int(opt.displayAlignment) | Qt::TextSingleLine, shown);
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
    FEvents.VirtualFileTreeAfterCellPaint(*painter, *row, column, opt.rect, selected);
    painter->restore();
}

bool TTreeGridDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TTreeGridRow* row = FModel.RowOf(index);
    if (row == nullptr)
        return false;
    // Only a text that does not fit its cell shows as a tooltip.
    QString text = FEvents.VirtualFileTreeGetText(*row, index.column(), ttNormal);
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
    if (text.trimmed().isEmpty() || QFontMetrics(opt.font).horizontalAdvance(text) <= textRect.width()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

// ---------------------------------------------------------------------------
// TTreeGrid

TTreeGrid::TTreeGrid(TTreeGridEvents& Events, QWidget* Parent)
    : QTreeView(Parent), FEvents(Events), FModel(new TTreeGridModel(Events, this))
{
    setObjectName(QStringLiteral("VirtualFileTree"));
    setModel(FModel);
    setItemDelegate(new TTreeGridDelegate(Events, *FModel, this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setRootIsDecorated(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);

    QHeaderView* head = header();
    head->setSectionsMovable(true);
    head->setSectionsClickable(true);
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(50);
    head->setSortIndicatorShown(true);
    head->setSortIndicator(tgcFileCount, Qt::DescendingOrder);
    const int widths[tgcColumnCount] = {196, 90, 100, 285, 105};
    for (int i = 0; i < tgcColumnCount; ++i)
        head->resizeSection(i, widths[i]);
    connect(head, &QHeaderView::sectionClicked, this,
            [this](int logical) { FEvents.VirtualFileTreeHeaderClick(logical); });
    connect(this, &QTreeView::expanded, this, &TTreeGrid::OnExpanded);
    connect(this, &QTreeView::collapsed, this, &TTreeGrid::OnCollapsed);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // A rebuild restores the focus, and the view focuses its first
                // row when it gains the keyboard focus; neither is the user's.
                if (!FInRebuild && !FInFocusIn)
                    FEvents.VirtualFileTreeChange(FModel->RowOf(current));
            });
}

void TTreeGrid::SetColumnTitles(const QStringList& Titles)
{
    FModel->SetColumnTitles(Titles);
}

TTreeGridRow* TTreeGrid::FocusedRow() const
{
    return FModel->RowOf(currentIndex());
}

// Rows ordered as the grid shows them: compare the paths of positions.
static bool RowBefore(const TTreeGridRow* a, const TTreeGridRow* b)
{
    auto path = [](const TTreeGridRow* row) {
        std::vector<int> positions;
        for (; row != nullptr; row = row->ParentRow())
            positions.push_back(row->Position());
        std::reverse(positions.begin(), positions.end());
        return positions;
    };
    return path(a) < path(b);
}

std::vector<TTreeGridRow*> TTreeGrid::SelectedRows() const
{
    std::vector<TTreeGridRow*> rows;
    const QModelIndexList indexes = selectionModel()->selectedRows(0);
    rows.reserve(static_cast<size_t>(indexes.size()));
    for (const QModelIndex& index : indexes)
        if (TTreeGridRow* row = FModel->RowOf(index))
            rows.push_back(row);
    std::sort(rows.begin(), rows.end(), RowBefore);
    return rows;
}

TTreeGridRow* TTreeGrid::FirstSelectedRow() const
{
    TTreeGridRow* first = nullptr;
    const QModelIndexList indexes = selectionModel()->selectedRows(0);
    for (const QModelIndex& index : indexes) {
        TTreeGridRow* row = FModel->RowOf(index);
        if (row != nullptr && (first == nullptr || RowBefore(row, first)))
            first = row;
    }
    return first;
}

static bool RowIsEmpty(TTreeGridEvents& Events, const TTreeGridRow& Row)
{
    for (int column = 1; column < tgcColumnCount; ++column)
        if (!Events.VirtualFileTreeGetCellIsEmpty(Row, column))
            return false;
    return true;
}

void TTreeGrid::ClearRows()
{
    FModel->Clear();
}

void TTreeGrid::RebuildRows(const TFileSystemNode* FocusNode, const std::function<void()>& AfterReset)
{
    FInRebuild = true;
    FModel->Clear();
    if (AfterReset)
        AfterReset();
    FModel->ResetWithRootRow();
    std::vector<TTreeGridRow*> toExpand;
    std::vector<TTreeGridRow*> toSpan;
    QItemSelection selection;
    TTreeGridRow* focus = nullptr;
    std::vector<TTreeGridRow*> stack{FModel->RootRow()};
    while (!stack.empty()) {
        TTreeGridRow* row = stack.back();
        stack.pop_back();
        if (row->InitialSelected)
            selection.select(FModel->IndexOf(row, 0), FModel->IndexOf(row, tgcColumnCount - 1));
        if (focus == nullptr && FocusNode != nullptr && row->Node == FocusNode)
            focus = row;
        if (RowIsEmpty(FEvents, *row))
            toSpan.push_back(row);
        if (row->InitialExpanded && row->HasChildren && row->Level() < TreeGridMaxOpenLevel) {
            FModel->InitChildren(row);
            row->FExpanded = true;
            toExpand.push_back(row);
            for (int i = row->ChildCount() - 1; i >= 0; --i)
                stack.push_back(row->Child(i));
        }
    }
    // Right after the reset the view only records these; it lays out once.
    for (TTreeGridRow* row : toExpand)
        expand(FModel->IndexOf(row));
    for (TTreeGridRow* row : toSpan)
        setFirstColumnSpanned(row->Position(), FModel->parent(FModel->IndexOf(row)), true);
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select);
    if (focus != nullptr)
        selectionModel()->setCurrentIndex(FModel->IndexOf(focus), QItemSelectionModel::NoUpdate);
    FInRebuild = false;
}

void TTreeGrid::SpanEmptyChildren(TTreeGridRow* Row)
{
    const QModelIndex parentIndex = FModel->IndexOf(Row);
    QItemSelection selection;
    for (int i = 0; i < Row->ChildCount(); ++i) {
        TTreeGridRow* child = Row->Child(i);
        if (RowIsEmpty(FEvents, *child))
            setFirstColumnSpanned(child->Position(), parentIndex, true);
        if (child->InitialSelected) {
            child->InitialSelected = false;
            selection.select(FModel->IndexOf(child, 0), FModel->IndexOf(child, tgcColumnCount - 1));
        }
    }
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TTreeGrid::OnExpanded(const QModelIndex& Index)
{
    TTreeGridRow* row = FModel->RowOf(Index);
    if (row == nullptr)
        return;
    if (row->Level() >= TreeGridMaxOpenLevel) {
        collapse(Index);
        return;
    }
    row->FExpanded = true;
    if (FInRebuild)
        return;
    // The view may lay the row out later; its rows are made now so that
    // they can be sorted, spanned and selected.
    FModel->InitChildren(row);
    FEvents.VirtualFileTreeExpanding(*row);
    FEvents.VirtualFileTreeExpanded(*row);
    SpanEmptyChildren(row);
}

void TTreeGrid::OnCollapsed(const QModelIndex& Index)
{
    TTreeGridRow* row = FModel->RowOf(Index);
    if (row == nullptr)
        return;
    row->FExpanded = false;
    FModel->ForgetFreshChildren(row);
    if (!FInRebuild)
        FEvents.VirtualFileTreeCollapsed(*row);
}

void TTreeGrid::SortTree(int Column, TSortDirection Direction)
{
    FModel->SetSort(Column, Direction);
    FModel->SortRows(nullptr, true);
    header()->setSortIndicator(Column, Direction == sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TTreeGrid::keyboardSearch(const QString& search)
{
    if (search.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - FSearchTime > QApplication::keyboardInputInterval())
        FSearchText.clear();
    FSearchTime = now;
    FSearchText += search;

    std::vector<TTreeGridRow*> rows;
    ForEachVisibleRow([&rows](TTreeGridRow* row) {
        rows.push_back(row);
        return true;
    });
    if (rows.empty())
        return;
    const TTreeGridRow* current = FocusedRow();
    size_t start = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == current) {
            // A new search moves on from the focused row; a longer text may
            // still match the focused row itself.
            start = FSearchText.size() == 1 ? i + 1 : i;
            break;
        }
    for (size_t n = 0; n < rows.size(); ++n) {
        TTreeGridRow* row = rows[(start + n) % rows.size()];
        if (FEvents.VirtualFileTreeIncrementalSearch(*row, FSearchText) == 0) {
            const QModelIndex index = FModel->IndexOf(row);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
            scrollTo(index);
            return;
        }
    }
}

bool TTreeGrid::ExpandAll(TTreeGridRow* Row)
{
    if (Row == nullptr)
        return true;
    // The view only records what opens and lays the rows out once, after.
    scheduleDelayedItemsLayout();
    bool complete = true;
    std::vector<TTreeGridRow*> stack{Row};
    while (!stack.empty()) {
        TTreeGridRow* row = stack.back();
        stack.pop_back();
        if (!row->HasChildren)
            continue;
        if (row->Level() >= TreeGridMaxOpenLevel) {
            complete = false;
            continue;
        }
        expand(FModel->IndexOf(row)); // an open row's children are made here
        FModel->InitChildren(row);
        for (int i = row->ChildCount() - 1; i >= 0; --i)
            stack.push_back(row->Child(i));
    }
    if (!complete)
        emit ExpandAllStopped(TreeGridMaxOpenLevel);
    return complete;
}

void TTreeGrid::keyPressEvent(QKeyEvent* event)
{
    // "*" opens everything below the focused row; Qt's own handling lays
    // the rows out one stack frame per level.
    if (event->key() == Qt::Key_Asterisk && !(event->modifiers() & Qt::ControlModifier)) {
        ExpandAll(FocusedRow());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TTreeGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        FEvents.VirtualFileTreeDblClick();
}

void TTreeGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    FEvents.VirtualFileTreeMouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

void TTreeGrid::SetScrollOffsets(int Horizontal, int Vertical)
{
    executeDelayedItemsLayout();
    horizontalScrollBar()->setValue(Horizontal);
    verticalScrollBar()->setValue(Vertical);
}

void TTreeGrid::paintEvent(QPaintEvent* event)
{
    ++FPaintCycle;
    QTreeView::paintEvent(event);
}

void TTreeGrid::focusInEvent(QFocusEvent* event)
{
    FInFocusIn = true;
    QTreeView::focusInEvent(event);
    FInFocusIn = false;
}

void TTreeGrid::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    FitPercentColumn();
}

// The percentage column takes the width left over by the other columns.
void TTreeGrid::FitPercentColumn()
{
    QHeaderView* head = header();
    if (head->isSectionHidden(tgcPercent))
        return;
    int others = 0;
    for (int i = 0; i < tgcColumnCount; ++i)
        if (i != tgcPercent && !head->isSectionHidden(i))
            others += head->sectionSize(i);
    head->resizeSection(tgcPercent, std::max(head->minimumSectionSize(), viewport()->width() - others));
}
