// The main window's side of the tree grid: the grid's events (rows, texts,
// colours, percentage bars, sorting, expansion, search, mouse) and the
// rebuild that keeps scroll position, focus, selection and open rows.
#include "app/MainUnit.h"

#include "app/TreeViewStates.h"
#include "app/VirtualTreeUtils.h"
#include "controls/QxColors.h"
#include "core/DebugOutput.h"
#include "core/GnuGettext.h"
#include "core/QxFileUtils.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"
#include "core/TreeTypes.h"
#include "core/WinUtils.h"
#include "shell/AltColor.h"

#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace {

// Turns the name's bytes into text with Qt's local file-name decoding; the view's length is
// passed, so the bytes need no terminator.
QString DecodeName(std::string_view Name)
{
    return QFile::decodeName(QByteArray(Name.data(), static_cast<qsizetype>(Name.size())));
}

// "%.0n": thousands separators of the user's locale, no decimals.
QString FormatCount(int64_t Value)
{
    QLocale locale;
    // Clearing OmitGroupSeparator turns separators on even where the locale's defaults leave them
    // off, so 1234567 reads "1,234,567" in an English locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(Value));
}

// A double rounded half to even to Decimals places, safe for any input.
double RoundTo(double Value, int Decimals)
{
    // Scaling, clamping to ±1e15 so the product stays within what a double holds exactly as an
    // integer, then rounding in the default to-nearest mode, where ties go to even: 12.25 at one
    // place is 122.5, rounded to 122, giving 12.2.
    const double scale = std::pow(10.0, Decimals);
    const double scaled = std::clamp(Value * scale, -1e15, 1e15);
    return std::nearbyint(scaled) / scale;
}

// Shortest general form in the user's locale, without group separators.
QString ShortestNumber(double Value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Gives the fewest digits that read back as the same double, so 50.0 prints "50" and 12.2
    // prints "12.2"; with separators off, 1234.5 stays "1234.5".
    return locale.toString(Value, 'g', QLocale::FloatingPointShortest);
}

QCollator& NameCollator()
{
    // The user's locale, case-sensitive.
    static QCollator collator = [] {
        // Made once, on the first call, with the locale current then; a locale changed later does
        // not reach it. Being case-sensitive, "a" and "A" get different keys.
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return collator;
}

} // namespace

// ---------------------------------------------------------------------------
// Rows

void TFormMain::VirtualFileTreeInitNode(TTreeGridRow* ParentRow, TTreeGridRow& Row)
{
    // The top row shows FPaintNode and opens at once; after ReplaceTree that is null, and GetText
    // then shows the prompt for it.
    if (ParentRow == nullptr) {
        Row.Node = FPaintNode;
        Row.InitialExpanded = true;
    } else if (auto* parent = dynamic_cast<TGroupNode*>(ParentRow->Node)) {
        // Read without the parent's lock: below the count just read, the
        // entry exists, or is null when a scan thread took it out since.
        Row.Node = parent->GetUnlockedChildNode(Row.ModelIndex());
        // Only group nodes remember whether they were open; Expanded and Collapsed write that flag
        // back, so a rebuild reopens the same rows.
        if (auto* group = dynamic_cast<TGroupNode*>(Row.Node))
            Row.InitialExpanded = group->Expanded();
    }
    // A folder a scan will still list may hold children: not an empty one.
    if (auto* group = dynamic_cast<TGroupNode*>(Row.Node))
        Row.HasChildren = group->HasChildren() || !group->Empty() || ScanWillReach(group);
    // A remembered selection is erased once it is matched, so only one new row takes it; those
    // left unmatched are dropped by RebuildTree.
    if (Row.Node != nullptr) {
        const auto found = FSelectedNodes.find(Row.Node);
        if (found != FSelectedNodes.end()) {
            Row.InitialSelected = true;
            FSelectedNodes.erase(found);
        }
    }
}

int TFormMain::VirtualFileTreeInitChildren(const TTreeGridRow& Row)
{
    // The count is read under the interlock because scan threads add children meanwhile; InitNode
    // is only asked for indexes below it. Files have no children.
    if (auto* group = dynamic_cast<TGroupNode*>(Row.Node))
        return group->InterlockedChildCount();
    return 0;
}

// ---------------------------------------------------------------------------
// Texts and colours

QString TFormMain::VirtualFileTreeGetText(const TTreeGridRow& Row, int Column, TVSTTextType TextType)
{
    const TFileSystemNode* node = Row.Node;
    // Without a formatter set, sizes are truncated, as SizeFormatter(false) gives.
    const TMainFileSizeStrProc sizeText =
        FFileSizeStrProc != nullptr ? FFileSizeStrProc : &FileSizeToStrTrunc;
    // The static text is the name column's extra text: an error takes precedence and is shown as
    // its generic-category message; a drive root shows its free space; all else shows nothing.
    if (TextType == ttStatic) {
        if (Column != tgcName || node == nullptr)
            return QString();
        if (node->ErrorCode() != 0)
            return QString::fromStdString(std::generic_category().message(node->ErrorCode()));
        if (node->FileType() == fstDrive)
            if (auto* root = dynamic_cast<const TRootDirNode*>(node))
                return sizeText(root->FreeDiskSize()) + QLatin1Char(' ') + _("free");
        return QString();
    }
    switch (Column) {
    case tgcName:
        // A null node shows the choose-a-folder prompt on the top row only; other null rows stay
        // blank.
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
        // A link's count is replaced by "<LINK>" before its error state is checked.
        if (node->IsSymLink())
            return QStringLiteral("<LINK>");
        if (node->ErrorCode() != 0)
            return QStringLiteral("?");
        return FormatCount(node->GetFileCount());
    case tgcPercent:
        // The percentage cell carries only a blank, so no digits appear there.
        return QStringLiteral(" ");
    case tgcDate: {
        if (node == nullptr)
            return QStringLiteral("-");
        const TTimestamp stamp = node->Timestamp();
        // A missing or non-positive stamp shows "-"; otherwise the seconds are read as Unix time
        // and shown in local time with the locale's short date and time.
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

void TFormMain::VirtualFileTreePaintText(TTreeGridTextStyle& Style, const TTreeGridRow& Row, int Column,
                                         TVSTTextType TextType, bool Selected)
{
    const QPalette palette = FVirtualFileTree->palette();
    const QColor highlightText = palette.color(QPalette::HighlightedText);
    // On a selected row every colour set below gives way to the highlighted-text colour, so the
    // text stays readable on the selection.
    auto select = [&](const QColor& Color) { return Selected ? highlightText : Color; };
    const TFileSystemNode* node = Row.Node;
    if (TextType == ttNormal) {
        // The placeholder row is italic in the disabled text colour in each column.
        if (node == nullptr) {
            Style.Italic = true;
            Style.Color = select(palette.color(QPalette::Disabled, QPalette::Text));
            return;
        }
        // Only the name column is coloured in the normal text.
        if (Column != tgcName)
            return;
        if (node->FileType() == fstFileGroup) {
            // Older systems drew groups in the hot-light colour; the modern
            // look keeps the default colour.
            if (!IsWindowsVistaOrLater())
                Style.Color = select(palette.color(QPalette::Link));
            return;
        }
        // Selected rows keep the default colour, so compressed entries are marked only when not
        // selected.
        if (Selected)
            return;
        if (node->IsCompressed())
            Style.Color = ColorToQColor(GetAltColor());
        return;
    }
    // The static text: italic in a fixed colour for an error, another fixed colour for root nodes.
    if (node == nullptr)
        return;
    if (node->ErrorCode() != 0) {
        Style.Italic = true;
        Style.Color = select(ColorToQColor(0x9090FF));
    } else if (dynamic_cast<const TRootNode*>(node) != nullptr) {
        Style.Color = select(ColorToQColor(0x808080));
    }
}

bool TFormMain::VirtualFileTreeGetCellIsEmpty(const TTreeGridRow& Row, int)
{
    // The name and error text of an unreadable folder run across the row.
    return Row.Node == nullptr || Row.Node->ErrorCode() != 0;
}

// A ratio of 0.5 becomes 50.0, rounded at one place and printed shortest as "50%".
QString TFormMain::PercentText(double Ratio)
{
    // One decimal of the percentage, a tie going to the even digit.
    return ShortestNumber(RoundTo(Ratio * 100.0, 1)) + QLatin1Char('%');
}

QString TFormMain::RatioText(double Ratio)
{
    // Four places: 0.33333 scales to 3333.33, rounds to 3333 and prints "0.3333".
    return ShortestNumber(RoundTo(Ratio, 4));
}

TMainFileSizeStrProc TFormMain::SizeFormatter(bool Round)
{
    // The same truncating formatter GetText falls back to when Round is false.
    return Round ? &FileSizeToStrRound : &FileSizeToStrTrunc;
}

QIcon TFormMain::VirtualFileTreeGetImage(const TTreeGridRow& Row)
{
    // The fallback images until the shell's icons are looked up.
    const TFileSystemNode* node = Row.Node;
    if (node == nullptr)
        return QIcon();
    // Links are checked before the type, so a linked folder gets the link image, not a folder one.
    if (node->IsSymLink())
        return Image(FImgListTreeView, 5);
    switch (node->FileType()) {
    case fstComputer:
        return Image(FImgListTreeView, 4);
    case fstDrive:
        return Image(FImgListTreeView, 3);
    case fstDirectory:
        // A folder's image follows its row being open or closed.
        return Image(FImgListTreeView, Row.Expanded() ? 1 : 0);
    default:
        return Image(FImgListTreeView, 2);
    }
}

// ---------------------------------------------------------------------------
// Sorting

TTreeGridSortKey TFormMain::VirtualFileTreeGetSortKey(const TFileSystemNode* Node, int Column)
{
    TTreeGridSortKey key;
    // A null node gets an empty key; CompareSortKeys decides where that lands.
    if (Node == nullptr)
        return key;
    switch (Column) {
    case tgcName:
        // Names compare by the collator's key of the decoded name, so the order follows the user's
        // locale.
        key.Text = NameCollator().sortKey(DecodeName(Node->NameView()));
        break;
    case tgcSize:
    // The percentage column sorts by the same size key as the size column.
    case tgcPercent:
        key.Number = Node->GetSize();
        break;
    case tgcFileCount:
        key.Number = Node->GetFileCount();
        break;
    case tgcDate:
        key.Number = Node->Timestamp().Seconds;
        break;
    default:
        break;
    }
    return key;
}

int TFormMain::VirtualFileTreeCompareNodes(const TFileSystemNode* Node1, const TFileSystemNode* Node2,
                                           int Column)
{
    // A column out of range makes every pair equal.
    if (Column < 0 || Column >= tgcColumnCount)
        return 0;
    return CompareSortKeys(VirtualFileTreeGetSortKey(Node1, Column),
                           VirtualFileTreeGetSortKey(Node2, Column));
}

void TFormMain::VirtualFileTreeHeaderClick(int Column)
{
    int column = FVirtualFileTree->Model().SortColumn();
    TSortDirection direction = FVirtualFileTree->Model().SortDirection();
    // Clicking the sorted column flips its direction; another column keeps the current direction.
    // Sorted by size descending, a click on size gives ascending, then a click on name gives name
    // ascending.
    if (Column == column)
        direction = direction == sdDescending ? sdAscending : sdDescending;
    else
        column = Column;
    FVirtualFileTree->SortTree(column, direction);
}

void TFormMain::SetDefaultSort()
{
    FVirtualFileTree->SortTree(tgcFileCount, sdDescending);
}

// ---------------------------------------------------------------------------
// Expansion, focus, search, mouse

void TFormMain::VirtualFileTreeExpanding(TTreeGridRow& Row)
{
    // The children are put in the current order before their rows appear.
    FVirtualFileTree->Model().SortChildrenBeforeOpen(&Row);
}

void TFormMain::VirtualFileTreeExpanded(TTreeGridRow& Row)
{
    if (auto* group = dynamic_cast<TGroupNode*>(Row.Node))
        group->SetExpanded(true);
}

void TFormMain::VirtualFileTreeCollapsed(TTreeGridRow& Row)
{
    if (auto* group = dynamic_cast<TGroupNode*>(Row.Node))
        group->SetExpanded(false);
}

void TFormMain::VirtualFileTreeChange(TTreeGridRow* Row)
{
    // Panel 0 gets the full path, panel 1 the size in bytes with separators, such as "1,234
    // Bytes".
    if (Row == nullptr || Row->Node == nullptr)
        return;
    SetStatusPanelText(0, VisibleControlChars(DecodeName(Row->Node->GetFullPathName())));
    SetStatusPanelText(1, FormatCount(Row->Node->GetSize()) + QStringLiteral(" Bytes"));
}

int TFormMain::VirtualFileTreeIncrementalSearch(const TTreeGridRow& Row, const QString& SearchText)
{
    // Matches the typed text against the start of the name, both lowercased in the locale: "Doc"
    // against "documents" compares "doc" with "doc" and returns 0. A name shorter than the typed
    // text returns 1, no match.
    const QString text = VirtualFileTreeGetText(Row, tgcName, ttNormal);
    const qsizetype length = SearchText.size();
    if (text.size() < length)
        return 1;
    const QLocale locale;
    return QString::compare(locale.toLower(SearchText), locale.toLower(text.left(length)));
}

void TFormMain::VirtualFileTreeDblClick()
{
    // A real row opens its file; no selection, or the placeholder row, asks for a folder instead.
    const TTreeGridRow* row = FVirtualFileTree->FirstSelectedRow();
    if (row != nullptr && row->Node != nullptr)
        ActShellOpenFile->trigger();
    else
        ActDirSelect->trigger();
}

QString TFormMain::ShortenPath(const QString& Path, const QFontMetrics& Metrics, int MaxWidth)
{
    // The first part (the root) and the last name stay; folder names go from
    // the front, one at a time, replaced by ".../".
    const bool absolute = Path.startsWith(QLatin1Char('/'));
    // A lone "/" does not count as trailing, so it is not written twice.
    const bool trailing = Path.endsWith(QLatin1Char('/')) && Path.size() > 1;
    const QStringList parts = Path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    auto compose = [&](qsizetype removed) {
        QString text = absolute ? QStringLiteral("/") : QString();
        if (removed > 0)
            text += QStringLiteral(".../");
        text += parts.mid(removed).join(QLatin1Char('/'));
        if (trailing)
            text += QLatin1Char('/');
        return text;
    };
    qsizetype removed = 0;
    QString text = compose(removed);
    // Drops one more folder each pass until the text fits or only the last name is left:
    // "/home/user/docs/file" narrows to "/.../user/docs/file", then "/.../docs/file", then
    // "/.../file".
    while (Metrics.horizontalAdvance(text) > MaxWidth && removed + 1 < parts.size())
        text = compose(++removed);
    return text;
}

void TFormMain::VirtualFileTreeMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Pos)
{
    if (Button != Qt::RightButton)
        return;
    // The menu is for the focused row; Pos only places the menu on screen.
    const TTreeGridRow* row = FVirtualFileTree->FocusedRow();
    if (row == nullptr || row->Node == nullptr)
        return;
    const QPoint P = FVirtualFileTree->viewport()->mapToGlobal(Pos);
    switch (row->Node->FileType()) {
    case fstDrive:
    case fstFile:
    case fstDirectory:
        // The context menu of the desktop's files comes with the shell
        // integration (DisplayContextMenu for the node's full path at P).
        break;
    case fstFileGroup: {
        std::string path = row->Node->GetFullPathName();
        // Cut after the last slash, keeping it: "/a/b/x" gives "/a/b/", the group's folder;
        // without a slash the text is empty.
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        FPopupMenuItemSelectedPath->setText(
            ShortenPath(VisibleControlChars(DecodeName(path)), fontMetrics(), 300));
        FPopupTree->popup(P);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Rebuild

void TFormMain::RefreshTree()
{
    // The rebuild resets both scroll bars, so their values are read before it and put back after
    // it.
    const int horizontal = FVirtualFileTree->horizontalScrollBar()->value();
    const int vertical = FVirtualFileTree->verticalScrollBar()->value();
    RebuildTree();
    FVirtualFileTree->SetScrollOffsets(horizontal, vertical);
}

void TFormMain::RebuildTree()
{
    // Focus and selection are kept as node pointers, since the rows are replaced; InitNode hands
    // the selection back to the new rows showing those nodes.
    const TTreeGridRow* focused = FVirtualFileTree->FocusedRow();
    const TFileSystemNode* focusNode = focused != nullptr ? focused->Node : nullptr;
    FSelectedNodes.clear();
    for (const TTreeGridRow* row : FVirtualFileTree->SelectedRows())
        if (row->Node != nullptr)
            FSelectedNodes.insert(row->Node);
    // Nodes that scan threads took out of the tree are freed once the old rows
    // are gone and before new rows read the tree: a node taken out while the
    // new rows are being made may still be read by them, so it waits for the
    // next rebuild.
    FVirtualFileTree->RebuildRows(focusNode, [] { ::DrainRetiredNodes(); });
    // Remembered nodes not met again belong to rows that are gone; their
    // addresses may be reused by new nodes, so they are not kept.
    FSelectedNodes.clear();
}

void TFormMain::UpdateNodeRow(const TFileSystemNode* ModelNode)
{
    TTreeGridRow* found = nullptr;
    // Searches visible rows only, stopping at the first showing the node (the callback returns
    // false); a node on no visible row is left alone.
    FVirtualFileTree->ForEachVisibleRow([&](TTreeGridRow* row) {
        if (row->Node != ModelNode)
            return true;
        found = row;
        return false;
    });
    if (found == nullptr)
        return;
    const QModelIndex index = FVirtualFileTree->Model().IndexOf(found);
    // The repaint rectangle is widened by the viewport width on both sides so every column of the
    // row is redrawn.
    FVirtualFileTree->viewport()->update(FVirtualFileTree->visualRect(index).adjusted(
        -FVirtualFileTree->viewport()->width(), 0, FVirtualFileTree->viewport()->width(), 0));
    // scrollTo centres the row but may also scroll sideways; the horizontal value is restored so
    // only the vertical position changes.
    const int horizontal = FVirtualFileTree->horizontalScrollBar()->value();
    FVirtualFileTree->scrollTo(index, QAbstractItemView::PositionAtCenter);
    FVirtualFileTree->horizontalScrollBar()->setValue(horizontal);
}

TFileSystemNode* TFormMain::GetSelectedFileNode() const
{
    const TTreeGridRow* row = FVirtualFileTree->FirstSelectedRow();
    return row != nullptr ? row->Node : nullptr;
}

void TFormMain::SetPaintNode(TDirNode* Node)
{
    FPaintNode = Node;
    // The outgoing state is stored before the new one is applied, or its column widths and sort
    // would be lost; on the first call there is none and storing is skipped.
    StoreTreeViewState(FActiveTreeViewState);
    FActiveTreeViewState = FTreeViewStates->DirScanView();
    ApplyTreeViewState(FActiveTreeViewState);
}

void TFormMain::StoreTreeViewState(TTreeViewState* State)
{
    if (State == nullptr)
        return;
    State->SetColumnWidths(GetColumnWidths(*FVirtualFileTree->header()));
    State->SetColumnPositions(GetColumnPositions(*FVirtualFileTree->header()));
    State->SetSortColumn(FVirtualFileTree->Model().SortColumn());
    State->SetSortDirection(FVirtualFileTree->Model().SortDirection());
}

void TFormMain::ApplyTreeViewState(TTreeViewState* State)
{
    if (State == nullptr)
        return;
    SetColumnWidths(State->ColumnWidths(), *FVirtualFileTree->header());
    SetColumnPositions(State->ColumnPositions(), *FVirtualFileTree->header());
    // Any direction other than ascending is applied as descending.
    FVirtualFileTree->SortTree(State->SortColumn(),
                               State->SortDirection() == sdAscending ? sdAscending : sdDescending);
}
