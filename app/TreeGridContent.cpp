#include "app/TreeGridContent.h"

#include "app/QxSettings.h"
#include "app/TreeViewStates.h"
#include "app/VirtualTreeUtils.h"
#include "controls/GridImages.h"
#include "controls/QxBarChartPainter.h"
#include "controls/QxColors.h"
#include "core/DebugOutput.h"
#include "core/GnuGettext.h"
#include "core/QxFileUtils.h"
#include "core/SysUtils.h"
#include "core/StringUtils.h"
#include "core/TreeTypes.h"
#include "core/WinUtils.h"
#include "shell/AltColor.h"
#include "shell/ShellFileIcons.h"

#include <QApplication>
#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QString DecodeName(std::string_view Name)
{
    return QFile::decodeName(QByteArray(Name.data(), static_cast<qsizetype>(Name.size())));
}

// "%.0n": thousands separators of the user's locale, no decimals.
QString FormatCount(int64_t Value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(Value));
}

// A double rounded half to even to Decimals places, safe for any input.
double RoundTo(double Value, int Decimals)
{
    const double scale = std::pow(10.0, Decimals);
    const double scaled = std::clamp(Value * scale, -1e15, 1e15);
    return std::nearbyint(scaled) / scale;
}

// Shortest general form in the user's locale, without group separators.
QString ShortestNumber(double Value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(Value, 'g', QLocale::FloatingPointShortest);
}

QCollator& NameCollator()
{
    // The user's locale, case-sensitive.
    static QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return collator;
}

const char* const ColumnTitles[tgcColumnCount] = {N_("Name"), N_("Size"), N_("Files"), N_("Percent"),
                                                  N_("Date")};

} // namespace

TTreeGridContent::TTreeGridContent(QWidget* GridParent)
{
    FTimerAniSearch.setInterval(100);
    FTimerGarbage.setInterval(10000);
    connect(&FTimerAniSearch, &QTimer::timeout, this, &TTreeGridContent::TimerAniSearchTimer);
    connect(&FTimerGarbage, &QTimer::timeout, this, &TTreeGridContent::TimerGarbageTimer);
    FTimerGarbage.start();
    FTreeViewStates = std::make_unique<TQuorvexTreeviewStates>();
    FActiveTreeViewState = FTreeViewStates->DirScanView();
    // The flat painter of the percentage column's background shape.
    FBackgroundPainter =
        TQuorvexBarChartPainter::CreateWithParams(RGBToColor(0xD7, 0xD7, 0xD7), RGBToColor(0xF7, 0xF7, 0xF7));
    FGrid = new TTreeGrid(*this, GridParent);
    FTimerMoreRows.setSingleShot(true);
    FTimerMoreRows.setInterval(0);
    connect(&FTimerMoreRows, &QTimer::timeout, this, &TTreeGridContent::RefreshTree);
    QItemSelectionModel* selection = FGrid->selectionModel();
    // While rows are refreshed, rows that go may still show freed nodes:
    // the change is told once the rows are in line with the tree.
    const auto selectionChanged = [this] {
        if (FGrid->InRebuild())
            FSelectionChangedInRebuild = true;
        else
            emit SelectionChanged();
    };
    connect(selection, &QItemSelectionModel::selectionChanged, this, selectionChanged);
    connect(selection, &QItemSelectionModel::currentChanged, this, selectionChanged);
}

TTreeGridContent::~TTreeGridContent()
{
    SetIconSources(nullptr, nullptr);
    // The grid calls back into this object; it goes first.
    delete FGrid;
}

void TTreeGridContent::TranslateColumnTitles()
{
    QStringList titles;
    for (const char* title : ColumnTitles)
        titles << _(title);
    FGrid->SetColumnTitles(titles);
}

// ---------------------------------------------------------------------------
// Settings

void TTreeGridContent::ApplySettings(const TSettings& Settings)
{
    FFileSizeStrProc = SizeFormatter(Settings.FileSizeRounding() == rsBankers);
    TQxBarChartPainterClass painterClass = Settings.BarChartPainterClass();
    if (painterClass == nullptr)
        painterClass = DefaultBarChartPainterClass();
    SetPercentBarPainter(painterClass->Create());
    FPaintBackgroundShape = Settings.PaintOptions().Contains(poPaintBackgroundShape);
    FGrid->viewport()->update();
}

void TTreeGridContent::SetPercentBarPainter(std::unique_ptr<TQxBarChartPainter> Painter)
{
    if (FReplacePainter)
        FReplacePainter(FPercentBarPainter, std::move(Painter));
    else
        FPercentBarPainter = std::move(Painter);
    FGrid->viewport()->update();
}

// ---------------------------------------------------------------------------
// Rows

void TTreeGridContent::VirtualFileTreeInitNode(TTreeGridRow* ParentRow, TTreeGridRow& Row)
{
    if (ParentRow == nullptr)
        Row.Node = FPaintNode;
    auto* group = Row.Node != nullptr ? Row.Node->AsGroupNode() : nullptr;
    Row.Container = group != nullptr;
    // The root row always opens.
    Row.InitialExpanded = ParentRow == nullptr || (group != nullptr && group->Expanded());
    // A folder a scan will still list may hold children: not an empty one.
    Row.HasChildren = group != nullptr && (group->HasChildren() || !group->Empty() || ScanWillReach(group));
    if (Row.Node != nullptr && !FSelectedNodes.empty()) {
        const auto found = FSelectedNodes.find(Row.Node);
        if (found != FSelectedNodes.end()) {
            Row.InitialSelected = true;
            FSelectedNodes.erase(found);
        }
    }
}

TTreeGridListChange TTreeGridContent::VirtualFileTreeReadChildren(const TTreeGridRow& Row, int KnownCount,
                                                                  const TFileSystemNode* KnownLast,
                                                                  TTreeGridNodeList& Nodes,
                                                                  int MaxAppended, bool Wait)
{
    Nodes.clear();
    TGroupNode* group = Row.Node != nullptr ? Row.Node->AsGroupNode() : nullptr;
    if (group == nullptr)
        return KnownCount == 0 ? TTreeGridListChange::Unchanged : TTreeGridListChange::Replaced;
    // Under the lock: the list read is one the node had. Scan threads only
    // append, and a node that leaves is never put back: when the known last
    // node is still at its place, every known node is still there.
    std::optional<TChildListLock> lock = Wait ? std::optional<TChildListLock>(std::in_place, group)
                                              : TChildListLock::TryLock(group);
    if (!lock)
        return TTreeGridListChange::Busy;
    const TMemNodeList& list = lock->List();
    const int count = list.Count();
    const bool kept = KnownCount <= 0 || (count >= KnownCount && list.Items(KnownCount - 1) == KnownLast);
    const int from = kept ? std::max(KnownCount, 0) : 0;
    const int end = kept && count - from > MaxAppended ? from + std::max(MaxAppended, 0) : count;
    Nodes.reserve(static_cast<size_t>(end - from));
    for (int i = from; i < end; ++i)
        Nodes.push_back(list.Items(i));
    if (!kept)
        return TTreeGridListChange::Replaced;
    return Nodes.empty() ? TTreeGridListChange::Unchanged : TTreeGridListChange::Appended;
}

// ---------------------------------------------------------------------------
// Texts and colours

QString TTreeGridContent::VirtualFileTreeGetText(const TTreeGridRow& Row, int Column, TVSTTextType TextType)
{
    const TFileSystemNode* node = Row.Node;
    const TMainFileSizeStrProc sizeText =
        FFileSizeStrProc != nullptr ? FFileSizeStrProc : &FileSizeToStrTrunc;
    if (TextType == ttStatic) {
        if (Column != tgcName || node == nullptr)
            return QString();
        if (node->ErrorCode() != 0)
            return SystemErrorText(node->ErrorCode());
        if (node->FileType() == fstDrive)
            if (auto* root = dynamic_cast<const TRootDirNode*>(node); root != nullptr && root->FreeDiskSize() >= 0)
                return sizeText(root->FreeDiskSize()) + QLatin1Char(' ') + _("free");
        return QString();
    }
    switch (Column) {
    case tgcName:
        if (node == nullptr)
            return Row.IsRoot() ? _("Double-click here to choose a drive or folder to analyze") : QString();
        return VisibleControlChars(node->GetDisplayName());
    case tgcSize:
        if (node == nullptr || node->ErrorCode() != 0)
            return QStringLiteral("?");
        return sizeText(node->GetSize());
    case tgcFileCount:
        if (node == nullptr)
            return QString();
        if (node->IsSymLink())
            return QStringLiteral("<LINK>");
        if (node->ErrorCode() != 0)
            return QStringLiteral("?");
        return FormatCount(node->GetFileCount());
    case tgcPercent:
        return QStringLiteral(" ");
    case tgcDate: {
        if (node == nullptr)
            return QStringLiteral("-");
        const TTimestamp stamp = node->Timestamp();
        if (stamp.IsMissing() || stamp.ToDateTime() <= 0.0)
            return QStringLiteral("-");
        const QDateTime local = QDateTime::fromSecsSinceEpoch(stamp.Seconds).toLocalTime();
        const QLocale locale;
        return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               locale.toString(local.time(), QLocale::ShortFormat);
    }
    default:
        return QString();
    }
}

void TTreeGridContent::VirtualFileTreePaintText(TTreeGridTextStyle& Style, const TTreeGridRow& Row,
                                                int Column, TVSTTextType TextType, bool Selected)
{
    const QPalette palette = FGrid->palette();
    const QColor highlightText = palette.color(QPalette::HighlightedText);
    auto select = [&](const QColor& Color) { return Selected ? highlightText : Color; };
    const TFileSystemNode* node = Row.Node;
    if (TextType == ttNormal) {
        if (node == nullptr) {
            Style.Italic = true;
            Style.Color = select(palette.color(QPalette::Disabled, QPalette::Text));
            return;
        }
        if (Column != tgcName)
            return;
        if (node->FileType() == fstFileGroup) {
            // Older systems drew groups in the hot-light colour; the modern
            // look keeps the default colour.
            if (!IsWindowsVistaOrLater())
                Style.Color = select(palette.color(QPalette::Link));
            return;
        }
        if (Selected)
            return;
        if (node->IsCompressed())
            Style.Color = ColorToQColor(GetAltColor());
        return;
    }
    if (node == nullptr)
        return;
    if (node->ErrorCode() != 0) {
        Style.Italic = true;
        Style.Color = select(ColorToQColor(0x9090FF));
    } else if (dynamic_cast<const TRootNode*>(node) != nullptr) {
        Style.Color = select(ColorToQColor(0x808080));
    }
}

bool TTreeGridContent::VirtualFileTreeGetCellIsEmpty(const TTreeGridRow& Row, int)
{
    // The name and error text of an unreadable folder run across the row.
    return Row.Node == nullptr || Row.Node->ErrorCode() != 0;
}

QString TTreeGridContent::PercentText(double Ratio)
{
    // One decimal of the percentage, a tie going to the even digit.
    return ShortestNumber(RoundTo(Ratio * 100.0, 1)) + QLatin1Char('%');
}

QString TTreeGridContent::RatioText(double Ratio)
{
    return ShortestNumber(RoundTo(Ratio, 4));
}

TMainFileSizeStrProc TTreeGridContent::SizeFormatter(bool Round)
{
    return Round ? &FileSizeToStrRound : &FileSizeToStrTrunc;
}

QIcon TTreeGridContent::VirtualFileTreeGetImage(const TTreeGridRow& Row)
{
    return FIcons.RowIcon(Row, FGrid->devicePixelRatio());
}

// ---------------------------------------------------------------------------
// Icons and the scan animation

void TTreeGridContent::SetIconSources(const TShellFolderList* Folders, TShellFileIcons* FileIcons)
{
    if (FIcons.FileIcons() != nullptr && FIcons.FileIcons() != FileIcons)
        FIcons.FileIcons()->SetOnAnswer({});
    FIcons.SetShellFolders(Folders);
    FIcons.SetFileIcons(FileIcons);
    if (FileIcons != nullptr)
        FileIcons->SetOnAnswer(
            [this](const std::string& Path, int SysIconIndex) { FileIconAnswered(Path, SysIconIndex); });
}

void TTreeGridContent::FileIconAnswered(const std::string& Path, int SysIconIndex)
{
    // No icon found, or a request of a tree that is gone: nothing changes.
    if (Path.empty() || SysIconIndex < 0)
        return;
    const size_t slash = Path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(Path) : std::string_view(Path).substr(slash + 1);
    // Only the rows on screen painted, so only they can wait for the answer.
    const TTreeGridModel& model = FGrid->Model();
    FGrid->ForEachRowOnScreen([&](const QModelIndex& Index) {
        const TTreeGridRow* row = model.RowOf(Index);
        const TFileSystemNode* node = row != nullptr ? row->Node : nullptr;
        if (node != nullptr && node->ImageIndex() < 0 && node->NameView() == name &&
            node->GetFullPathName() == Path)
            FGrid->viewport()->update(FGrid->visualRect(Index.siblingAtColumn(tgcName)));
    });
}

void TTreeGridContent::TimerAniSearchTimer()
{
    FIcons.NextAniSearchFrame();
    FGrid->viewport()->update();
}

void TTreeGridContent::TimerGarbageTimer()
{
    FIcons.RemoveOutdatedItems();
}

// ---------------------------------------------------------------------------
// Sorting

TTreeGridSortKey TTreeGridContent::VirtualFileTreeGetSortKey(const TFileSystemNode* Node, int Column)
{
    TTreeGridSortKey key;
    if (Node == nullptr)
        return key;
    if (Column == tgcName)
        key.Text = NameCollator().sortKey(DecodeName(Node->NameView()));
    else
        key.Number = VirtualFileTreeGetNumericSortKey(Node, Column);
    return key;
}

int64_t TTreeGridContent::VirtualFileTreeGetNumericSortKey(const TFileSystemNode* Node, int Column)
{
    if (Node == nullptr)
        return 0;
    switch (Column) {
    case tgcSize:
    case tgcPercent:
        return Node->GetSize();
    case tgcFileCount:
        return Node->GetFileCount();
    case tgcDate:
        return Node->Timestamp().Seconds;
    default:
        return 0;
    }
}

void TTreeGridContent::VirtualFileTreeHeaderClick(int Column)
{
    int column = FGrid->Model().SortColumn();
    TSortDirection direction = FGrid->Model().SortDirection();
    if (Column == column)
        direction = direction == sdDescending ? sdAscending : sdDescending;
    else
        column = Column;
    FGrid->SortTree(column, direction);
}

void TTreeGridContent::SetDefaultSort()
{
    FGrid->SortTree(tgcFileCount, sdDescending);
}

// ---------------------------------------------------------------------------
// Expansion, focus, search, mouse

void TTreeGridContent::VirtualFileTreeExpanding(TTreeGridRow& Row)
{
    FGrid->Model().SortChildrenBeforeOpen(&Row);
}

void TTreeGridContent::VirtualFileTreeExpanded(TTreeGridRow& Row)
{
    if (auto* group = dynamic_cast<TGroupNode*>(Row.Node))
        group->SetExpanded(true);
}

void TTreeGridContent::VirtualFileTreeCollapsed(TTreeGridRow& Row)
{
    if (auto* group = dynamic_cast<TGroupNode*>(Row.Node))
        group->SetExpanded(false);
}

void TTreeGridContent::VirtualFileTreeChange(TTreeGridRow* Row)
{
    if (Row == nullptr || Row->Node == nullptr)
        return;
    emit FocusedNodeShown(OneLineText(Row->Node->GetFullPathName()),
                          FormatCount(Row->Node->GetSize()) + QStringLiteral(" Bytes"));
}

int TTreeGridContent::VirtualFileTreeIncrementalSearch(const TTreeGridRow& Row, const QString& SearchText)
{
    const QString text = VirtualFileTreeGetText(Row, tgcName, ttNormal);
    const qsizetype length = SearchText.size();
    if (text.size() < length)
        return 1;
    const QLocale locale;
    return QString::compare(locale.toLower(SearchText), locale.toLower(text.left(length)));
}

void TTreeGridContent::VirtualFileTreeDblClick()
{
    const TTreeGridRow* row = FGrid->FirstSelectedRow();
    emit OpenRequested(row != nullptr && row->Node != nullptr);
}

void TTreeGridContent::VirtualFileTreeMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers,
                                              const QPoint& Pos)
{
    if (Button != Qt::RightButton)
        return;
    const TTreeGridRow* row = FGrid->FocusedRow();
    if (row == nullptr || row->Node == nullptr)
        return;
    const QPoint P = FGrid->viewport()->mapToGlobal(Pos);
    switch (row->Node->FileType()) {
    case fstDrive:
    case fstFile:
    case fstDirectory:
        emit ItemMenuRequested(P);
        break;
    case fstFileGroup: {
        std::string path = row->Node->GetFullPathName();
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        emit GroupMenuRequested(OneLineText(path), P);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Rebuild

void TTreeGridContent::RefreshTree()
{
    const int horizontal = FGrid->horizontalScrollBar()->value();
    const int vertical = FGrid->verticalScrollBar()->value();
    RebuildTree();
    FGrid->SetScrollOffsets(horizontal, vertical);
}

void TTreeGridContent::RebuildTree()
{
    const TTreeGridRow* root = FGrid->Model().RootRow();
    if (!FRebuildRows && root != nullptr && root->Node == FPaintNode) {
        FSelectionChangedInRebuild = false;
        if (FGrid->RefreshRows())
            FTimerMoreRows.start();
        DrainRetiredNodesUnlessShown();
        if (std::exchange(FSelectionChangedInRebuild, false))
            emit SelectionChanged();
        emit TreeRebuilt();
        return;
    }
    FRebuildRows = false;
    FTimerMoreRows.stop(); // every row is made again
    FSelectionChangedInRebuild = false;
    const TTreeGridRow* focused = FGrid->FocusedRow();
    const TFileSystemNode* focusNode = focused != nullptr ? focused->Node : nullptr;
    FSelectedNodes.clear();
    for (const TTreeGridRow* row : FGrid->SelectedRows())
        if (row->Node != nullptr)
            FSelectedNodes.insert(row->Node);
    // Nodes that scan threads took out of the tree are freed once the old rows
    // are gone and before new rows read the tree: a node taken out while the
    // new rows are being made may still be read by them, so it waits for the
    // next rebuild.
    FGrid->RebuildRows(focusNode, [] { ::DrainRetiredNodes(); });
    // Remembered nodes not met again belong to rows that are gone; their
    // addresses may be reused by new nodes, so they are not kept.
    FSelectedNodes.clear();
    if (std::exchange(FSelectionChangedInRebuild, false))
        emit SelectionChanged();
    emit TreeRebuilt();
}

bool TTreeGridContent::DrainRetiredNodesUnlessShown()
{
    // Every node a row shows was in the child list that the row's parent
    // read last. With those lists locked, no node can leave them; if each
    // still holds what was read, no row shows a node taken out, and nothing
    // retired so far can be shown: it is freed. Locks go parents first.
    std::vector<TGroupNode*> locked;
    bool unchanged = true;
    FGrid->Model().ForEachParentRow([&](const TTreeGridRow* Row) {
        const int known = Row->KnownChildCount();
        TGroupNode* group = Row->Node != nullptr ? Row->Node->AsGroupNode() : nullptr;
        if (known <= 0 || group == nullptr)
            return true;
        // A list held by another thread is not waited for: what was retired
        // waits for a later refresh.
        TMemNodeList* list = nullptr;
        if (!group->TryLockChildren(list)) {
            unchanged = false;
            return false;
        }
        locked.push_back(group);
        unchanged = list->Count() >= known && list->Items(known - 1) == Row->KnownLastChild();
        return unchanged;
    });
    if (unchanged)
        ::DrainRetiredNodes();
    for (auto it = locked.rbegin(); it != locked.rend(); ++it)
        (*it)->UnlockChildren();
    return unchanged;
}

void TTreeGridContent::RebuildAndSelect(const TFileSystemNode* Node)
{
    const int horizontal = FGrid->horizontalScrollBar()->value();
    const int vertical = FGrid->verticalScrollBar()->value();
    // The old rows go first: no selection or focus refers to them afterwards.
    FTimerMoreRows.stop(); // every row is made again
    FGrid->ClearRows();
    FSelectedNodes.clear();
    if (Node != nullptr)
        FSelectedNodes.insert(Node);
    FGrid->RebuildRows(Node, [] { ::DrainRetiredNodes(); });
    FRebuildRows = false;
    FSelectedNodes.clear();
    FGrid->SetScrollOffsets(horizontal, vertical);
    emit TreeRebuilt();
    VirtualFileTreeChange(FGrid->FocusedRow());
}

std::vector<TFileSystemNode*> TTreeGridContent::SelectedNodes() const
{
    std::vector<TFileSystemNode*> nodes;
    for (const TTreeGridRow* row : FGrid->SelectedRows())
        if (row->Node != nullptr)
            nodes.push_back(row->Node);
    return nodes;
}

void TTreeGridContent::ClearTree()
{
    // Requests of the old tree's files: the same path in a new tree asks anew.
    FIcons.ClearRequests();
    FTimerMoreRows.stop(); // no rows wait any more
    FGrid->ClearRows();
    FSelectedNodes.clear();
    FPaintNode = nullptr;
}

std::vector<TDirNode*> TTreeGridContent::SelectedFoldersForRescan()
{
    // The selection moves first: every rescan rebuilds the rows.
    std::vector<TDirNode*> folders;
    QItemSelectionModel* selection = FGrid->selectionModel();
    TTreeGridModel& model = FGrid->Model();
    for (TTreeGridRow* row : FGrid->SelectedRows()) {
        TFileSystemNode* node = row->Node;
        if (node == nullptr)
            continue;
        if (auto* dir = dynamic_cast<TDirNode*>(node)) {
            folders.push_back(dir);
            continue;
        }
        // A file directly in a folder, or a small-files group: its folder. A
        // file inside a group has the group as parent and triggers nothing.
        auto* parent = dynamic_cast<TDirNode*>(node->Parent());
        if (parent == nullptr)
            continue;
        TTreeGridRow* parentRow = row->ParentRow();
        const QModelIndex parentIndex = parentRow != nullptr ? model.IndexOf(parentRow) : QModelIndex();
        if (parentIndex.isValid()) {
            selection->select(model.IndexOf(row), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            selection->select(parentIndex, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            const TTreeGridRow* focused = FGrid->FocusedRow();
            if (focused != nullptr && focused->ParentRow() == parentRow)
                selection->setCurrentIndex(parentIndex, QItemSelectionModel::NoUpdate);
        }
        folders.push_back(parent);
    }
    return folders;
}

void TTreeGridContent::UpdateNodeRow(const TFileSystemNode* ModelNode)
{
    TTreeGridRow* found = nullptr;
    FGrid->ForEachVisibleRow([&](TTreeGridRow* row) {
        if (row->Node != ModelNode)
            return true;
        found = row;
        return false;
    });
    if (found == nullptr)
        return;
    const QModelIndex index = FGrid->Model().IndexOf(found);
    FGrid->viewport()->update(
        FGrid->visualRect(index).adjusted(-FGrid->viewport()->width(), 0, FGrid->viewport()->width(), 0));
    const int horizontal = FGrid->horizontalScrollBar()->value();
    FGrid->scrollTo(index, QAbstractItemView::PositionAtCenter);
    FGrid->horizontalScrollBar()->setValue(horizontal);
}

TFileSystemNode* TTreeGridContent::GetSelectedFileNode() const
{
    const TTreeGridRow* row = FGrid->FirstSelectedRow();
    return row != nullptr ? row->Node : nullptr;
}

void TTreeGridContent::SetPaintNode(TDirNode* Node)
{
    FPaintNode = Node;
    FRebuildRows = true;
    StoreTreeViewState(FActiveTreeViewState);
    FActiveTreeViewState = FTreeViewStates->DirScanView();
    ApplyTreeViewState(FActiveTreeViewState);
}

void TTreeGridContent::StoreTreeViewState(TTreeViewState* State)
{
    if (State == nullptr)
        return;
    if (OnStoreTreeViewState) {
        OnStoreTreeViewState(State);
        return;
    }
    State->SetColumnWidths(GetColumnWidths(*FGrid->header()));
    State->SetColumnPositions(GetColumnPositions(*FGrid->header()));
    State->SetSortColumn(FGrid->Model().SortColumn());
    State->SetSortDirection(FGrid->Model().SortDirection());
}

void TTreeGridContent::ApplyTreeViewState(TTreeViewState* State)
{
    if (State == nullptr)
        return;
    if (OnApplyTreeViewState) {
        OnApplyTreeViewState(State);
        return;
    }
    SetColumnWidths(State->ColumnWidths(), *FGrid->header());
    SetColumnPositions(State->ColumnPositions(), *FGrid->header());
    FGrid->SortTree(State->SortColumn(), State->SortDirection() == sdAscending ? sdAscending : sdDescending);
}

// ---------------------------------------------------------------------------
// Percentage column

void TTreeGridContent::VirtualFileTreeAfterCellPaint(QPainter& Painter, const TTreeGridRow& Row, int Column,
                                                     const QRect& CellRect, bool Selected)
{
    if (Column == tgcSize) {
        // Folders being scanned show the turning frame.
        const QColor color =
            Selected ? FGrid->palette().color(QPalette::HighlightedText) : AniSearchDefaultColor();
        FIcons.PaintStateImage(Painter, CellRect, Row.Node, color, FGrid->devicePixelRatio());
        return;
    }
    if (Column != tgcPercent)
        return;
    const QRect area = CellRect.adjusted(1, 1, -1, -1);
    if (area.isEmpty())
        return;
    const QPalette::ColorGroup group = FGrid->hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor background = FGrid->palette().color(group, Selected ? QPalette::Highlight : QPalette::Base);
    TQxCanvasComposer composer(Painter, TRect::FromQRect(area), background);
    TQxCanvas& canvas = composer.Canvas();
    canvas.SetFont(FGrid->font());
    const TRect R = TRect::FromQRect(area);
    if (FPaintBackgroundShape && !Selected && FBackgroundPainter)
        FBackgroundPainter->DrawBar(canvas, R, QString(), 1.0);
    if (FPaintNode == nullptr || Row.Node == nullptr || !FPercentBarPainter)
        return;
    const int64_t total = PaintNodeSize();
    if (total <= 0)
        return;
    const double ratio = static_cast<double>(Row.Node->GetSize()) / static_cast<double>(total);
    if (ratio > 1.0) {
        // A child summed while its parent was busy.
        std::string line = "ratio = ";
        line += RatioText(ratio).toStdString();
        line += ", ";
        line += Row.Node->GetFullPathName();
        OutputDebugLine(line);
    }
    const QString text = PercentText(ratio);
    // A selected bar is drawn with the caller's brush: the row's selection colour.
    if (Selected) {
        canvas.SetBrushColor(QColorToColor(background));
        FPercentBarPainter->DrawSelectedBar(canvas, R, text, ratio);
    } else
        FPercentBarPainter->DrawBar(canvas, R, text, ratio);
}

int64_t TTreeGridContent::PaintNodeSize()
{
    // The shown root's total is the same for every row of one paint; a
    // scanning root's live sum is computed once per paint, not per row.
    const int cycle = FGrid->PaintCycle();
    if (cycle != FPaintNodeSizeCycle || FPaintNode != FPaintNodeSizeNode) {
        FPaintNodeSizeCycle = cycle;
        FPaintNodeSizeNode = FPaintNode;
        FPaintNodeSize = FPaintNode != nullptr ? FPaintNode->GetSize() : 0;
    }
    return FPaintNodeSize;
}
