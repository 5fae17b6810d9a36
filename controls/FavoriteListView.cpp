/*
 * Lays out favourite items as fixed-size tiles under collapsible group headers in a vertical
 * scroll area, paints them, and handles selection, hover, mouse and keyboard input. Layout()
 * rebuilds every header and tile rectangle in content coordinates on each call, from the fixed
 * group order and the item list. Hit testing, painting, scrolling and navigation all work from
 * that layout, shifted by the scroll offset. BeginUpdate and EndUpdate hold back Refresh while
 * items are added or cleared, and Refresh brings back a selection that Clear dropped, matching it
 * by path. Drive tiles that have a valid used ratio and a percent bar painter draw a usage bar;
 * all other tiles draw text lines.
 */
#include "controls/FavoriteListView.h"

#include "controls/QxBarChartPainter.h"
#include "controls/QxCanvas.h"
#include "core/GnuGettext.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Fixed pixel sizes; because tiles never change size, the column count depends only on the
// viewport width.
constexpr int Margin = 6;
constexpr int Spacing = 4;
constexpr int TileWidth = 264;
constexpr int TileHeight = 72;
constexpr int IconCellWidth = 64;
constexpr int LineGap = 3;
constexpr int MinBarHeight = 16;

// Moves each channel linearly from ABase toward AOver and drops alpha: an amount of 0 gives ABase,
// 1 gives AOver, and 0.6 lands 60% of the way.
QColor Blend(const QColor& ABase, const QColor& AOver, double AAmount)
{
    return QColor::fromRgbF(float(ABase.redF() + (AOver.redF() - ABase.redF()) * AAmount),
                            float(ABase.greenF() + (AOver.greenF() - ABase.greenF()) * AAmount),
                            float(ABase.blueF() + (AOver.blueF() - ABase.blueF()) * AAmount));
}

// One text line, shortened in its middle when it does not fit.
void DrawLine(QPainter& APainter, const QRect& ARect, const QString& AText, const QColor& AColor)
{
    // An empty or inverted rect draws nothing.
    if (ARect.width() <= 0)
        return;
    APainter.setPen(AColor);
    const QString shown = APainter.fontMetrics().elidedText(AText, Qt::ElideMiddle, ARect.width());
    APainter.drawText(ARect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace

// Used fraction in [0, 1]; for example, total 200 and free 50 gives 0.75. Returns nullopt for a
// total of zero or less, negative free space, or free space above the total.
std::optional<double> DriveUsedRatio(int64_t ATotal, int64_t AFree)
{
    if (ATotal <= 0 || AFree < 0 || AFree > ATotal)
        return std::nullopt;
    return double(ATotal - AFree) / double(ATotal);
}

std::optional<int> DriveUsedPercent(int64_t ATotal, int64_t AFree)
{
    // Reuses the ratio's checks, so both functions reject exactly the same inputs.
    if (!DriveUsedRatio(ATotal, AFree))
        return std::nullopt;
    // Integer product first, so that 199 of 200 is exactly 99.5 and rounds
    // to the even 100; sizes beyond 2^63 / 100 fall back to the ratio.
    int64_t used100;
    const double percent = __builtin_mul_overflow(ATotal - AFree, int64_t(100), &used100)
                               ? double(ATotal - AFree) / double(ATotal) * 100.0
                               : double(used100) / double(ATotal);
    // nearbyint follows the current rounding mode, which by default rounds halves to even: 0.5
    // becomes 0 and 1.5 becomes 2.
    return int(std::nearbyint(percent));
}

TFavoriteListView::TFavoriteListView(QWidget* AParent)
    : QAbstractScrollArea(AParent),
      FBackgroundPainter(TQuorvexBarChartPainter::CreateWithParams(0xC7C7C7, 0xF7F7F7))
{
    // Groups are laid out in this array order. N_ only marks the names for translation;
    // GroupHeader translates them with _.
    FGroups[0] = {GroupDrives, N_("Drives"), 0, true, false};
    FGroups[1] = {GroupRemovables, N_("Removable Media"), 0, true, false};
    FGroups[2] = {GroupNetwork, N_("Network Locations"), 0, false, false};
    FGroups[3] = {GroupRecent, N_("Recent Folders"), 0, true, false};
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Scroll step of a third of a tile, 24 pixels.
    verticalScrollBar()->setSingleStep(TileHeight / 3);
}

TFavoriteListView::~TFavoriteListView() = default;

// --- Items ---

TFileListItem* TFavoriteListView::AddItem()
{
    // FItems owns the item, so the returned pointer stays valid until Clear. Refresh waits while
    // an update is open.
    FItems.push_back(std::make_unique<TFileListItem>());
    if (FUpdateCount == 0)
        Refresh();
    return FItems.back().get();
}

void TFavoriteListView::Clear()
{
    // The deselection is reported while the item still exists, and its path is kept so a later
    // Refresh can select a re-added item with the same path. FHot is cleared because it would
    // dangle.
    TFileListItem* old = FSelected;
    FHot = nullptr;
    if (old) {
        FSelected = nullptr;
        FReselectPath = old->Path;
        if (OnSelectItem)
            OnSelectItem(old, false);
    }
    FItems.clear();
    if (FUpdateCount == 0)
        Refresh();
}

TFileListItem* TFavoriteListView::Item(int AIndex) const
{
    if (AIndex < 0 || AIndex >= ItemCount())
        return nullptr;
    return FItems[size_t(AIndex)].get();
}

TFileListItem* TFavoriteListView::FindItemByPath(const std::string& APath) const
{
    for (const auto& item : FItems)
        if (item->Path == APath)
            return item.get();
    return nullptr;
}

void TFavoriteListView::BeginUpdate()
{
    ++FUpdateCount;
}

void TFavoriteListView::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored. Refresh runs only when the outermost
    // update closes.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Refresh();
}

void TFavoriteListView::Refresh()
{
    // A rebuild keeps the tile the user had selected when it comes back.
    if (!FSelected && FReselectPath) {
        // The path is taken out before SetSelected, which resets FReselectPath anyway. If no item
        // has that path, the path is simply dropped.
        const std::string path = std::move(*FReselectPath);
        FReselectPath.reset();
        if (TFileListItem* again = FindItemByPath(path))
            SetSelected(again);
    }
    // Item count or grouping may have changed, so the scroll range is recomputed.
    UpdateScrollBar();
    viewport()->update();
}

void TFavoriteListView::SetSelected(TFileListItem* AItem)
{
    // Any explicit selection, even nullptr, cancels a pending reselect.
    FReselectPath.reset();
    if (AItem == FSelected)
        return;
    TFileListItem* old = FSelected;
    FSelected = AItem;
    // The old item is reported before the new one; passing nullptr reports only the deselection.
    if (old && OnSelectItem)
        OnSelectItem(old, false);
    if (AItem && OnSelectItem)
        OnSelectItem(AItem, true);
    viewport()->update();
}

// --- Groups ---

TFavoriteListView::TGroup* TFavoriteListView::FindGroup(int AGroupId)
{
    for (TGroup& group : FGroups)
        if (group.Id == AGroupId)
            return &group;
    return nullptr;
}

const TFavoriteListView::TGroup* TFavoriteListView::FindGroup(int AGroupId) const
{
    // Shares the lookup with the non-const overload and hands the result back as const.
    return const_cast<TFavoriteListView*>(this)->FindGroup(AGroupId);
}

void TFavoriteListView::SetGroupCount(int AGroupId, int ACount)
{
    TGroup* group = FindGroup(AGroupId);
    // Unknown ids and groups without ShowCount are ignored, so their Count stays 0.
    if (!group || !group->ShowCount)
        return;
    group->Count = ACount;
    viewport()->update();
}

QString TFavoriteListView::GroupHeader(int AGroupId) const
{
    const TGroup* group = FindGroup(AGroupId);
    if (!group)
        return {};
    QString header = _(group->Name);
    // A count of zero shows no suffix: "Drives (3)" becomes plain "Drives".
    if (group->ShowCount && group->Count > 0)
        header += QStringLiteral(" (%1)").arg(group->Count);
    return header;
}

bool TFavoriteListView::IsGroupCollapsed(int AGroupId) const
{
    const TGroup* group = FindGroup(AGroupId);
    // An unknown group id counts as expanded.
    return group && group->Collapsed;
}

void TFavoriteListView::SetGroupCollapsed(int AGroupId, bool ACollapsed)
{
    TGroup* group = FindGroup(AGroupId);
    if (!group || group->Collapsed == ACollapsed)
        return;
    group->Collapsed = ACollapsed;
    // A folded tile cannot stay selected: the keyboard could not reach it.
    if (ACollapsed && FSelected && FSelected->GroupID == AGroupId)
        SetSelected(nullptr);
    // A hovered tile in a folding group leaves the layout, so the hover is dropped. Refresh then
    // shrinks the scroll range.
    if (FHot && FHot->GroupID == AGroupId)
        FHot = nullptr;
    Refresh();
}

// --- Drawing settings ---

void TFavoriteListView::SetPercentBarPainter(TQxBarChartPainter* APainter)
{
    // Stored as given. With nullptr, drive tiles fall back to the text-line layout and BarRect
    // returns an empty rect.
    FPercentBarPainter = APainter;
    viewport()->update();
}

void TFavoriteListView::SetPaintBackgroundShape(bool AValue)
{
    FPaintBackgroundShape = AValue;
    viewport()->update();
}

void TFavoriteListView::SetImageProvider(TImageProvider AProvider)
{
    FImageProvider = std::move(AProvider);
    viewport()->update();
}

// --- Layout ---

int TFavoriteListView::HeaderHeight() const
{
    // Ten pixels of padding around one line of the widget font.
    return fontMetrics().height() + 10;
}

std::vector<TFavoriteListView::TLayoutEntry> TFavoriteListView::Layout() const
{
    std::vector<TLayoutEntry> layout;
    // The width is clamped to at least one tile plus margins, so a narrow viewport still gets one
    // column, and tiles are clipped because horizontal scrolling is off.
    const int width = std::max(viewport()->width(), TileWidth + 2 * Margin);
    // Two columns need a width of 544 or more: a 600-pixel width gives (588 + 4) / 268 = 2, and
    // 540 gives 1.
    const int columns = std::max(1, (width - 2 * Margin + Spacing) / (TileWidth + Spacing));
    int y = Margin;
    for (const TGroup& group : FGroups) {
        std::vector<TFileListItem*> items;
        for (const auto& item : FItems)
            if (item->GroupID == group.Id)
                items.push_back(item.get());
        // Groups without tiles show no header, as in a file manager.
        if (items.empty())
            continue;
        // A header spans the full width above its group's tiles.
        layout.push_back({true, group.Id, nullptr, QRect(Margin, y, width - 2 * Margin, HeaderHeight())});
        y += HeaderHeight() + Spacing;
        // A collapsed group keeps its header but lays out no tiles.
        if (group.Collapsed)
            continue;
        for (size_t i = 0; i < items.size(); ++i) {
            // Tiles fill each row from left to right, then move to the next row.
            const int column = int(i % size_t(columns));
            const int row = int(i / size_t(columns));
            const QRect rect(Margin + column * (TileWidth + Spacing), y + row * (TileHeight + Spacing),
                             TileWidth, TileHeight);
            layout.push_back({false, group.Id, items[i], rect});
        }
        // Rows are rounded up, so 5 items in 2 columns make 3 rows. The extra Spacing widens the
        // gap before the next group.
        const int rows = int((items.size() + size_t(columns) - 1) / size_t(columns));
        y += rows * (TileHeight + Spacing) + Spacing;
    }
    return layout;
}

int TFavoriteListView::ContentHeight(const std::vector<TLayoutEntry>& ALayout) const
{
    int bottom = 0;
    // QRect::bottom() is inclusive, hence the +1.
    for (const TLayoutEntry& entry : ALayout)
        bottom = std::max(bottom, entry.Rect.bottom() + 1);
    return bottom + Margin;
}

void TFavoriteListView::UpdateScrollBar()
{
    const int height = ContentHeight(Layout());
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(1, viewport()->height()));
    // The maximum is the content height minus the viewport height, or zero when everything fits,
    // which lets the as-needed bar hide.
    bar->setRange(0, std::max(0, height - viewport()->height()));
}

QPoint TFavoriteListView::ContentOffset() const
{
    // Subtracting this offset from a viewport point gives its content position; adding it gives
    // the reverse.
    return QPoint(0, -verticalScrollBar()->value());
}

QRect TFavoriteListView::ItemRect(const TFileListItem* AItem) const
{
    // Each call rebuilds the whole layout. The result is a null rect for an item that is absent or
    // inside a collapsed group.
    for (const TLayoutEntry& entry : Layout())
        if (!entry.Header && entry.Item == AItem)
            return entry.Rect.translated(ContentOffset());
    return {};
}

QRect TFavoriteListView::GroupHeaderRect(int AGroupId) const
{
    for (const TLayoutEntry& entry : Layout())
        if (entry.Header && entry.GroupId == AGroupId)
            return entry.Rect.translated(ContentOffset());
    return {};
}

TFileListItem* TFavoriteListView::ItemAt(const QPoint& APos) const
{
    const QPoint content = APos - ContentOffset();
    for (const TLayoutEntry& entry : Layout())
        if (!entry.Header && entry.Rect.contains(content))
            return entry.Item;
    return nullptr;
}

int TFavoriteListView::GroupAtHeader(const QPoint& APos) const
{
    const QPoint content = APos - ContentOffset();
    for (const TLayoutEntry& entry : Layout())
        if (entry.Header && entry.Rect.contains(content))
            return entry.GroupId;
    // -1 means the point is on no header; callers test for >= 0.
    return -1;
}

std::vector<TFileListItem*> TFavoriteListView::DisplayOrder() const
{
    // Tiles in the order they are shown: groups in array order, row-major within each group, with
    // collapsed groups left out.
    std::vector<TFileListItem*> order;
    for (const TLayoutEntry& entry : Layout())
        if (!entry.Header)
            order.push_back(entry.Item);
    return order;
}

QSize TFavoriteListView::sizeHint() const
{
    // Room for two columns plus the scroll bar, and for three rows of tiles with two headers.
    return QSize(2 * (TileWidth + Spacing) + 2 * Margin + verticalScrollBar()->sizeHint().width(),
                 3 * (TileHeight + Spacing) + 2 * HeaderHeight());
}

// Tile geometry: the icon cell on the left, the text to its right.
namespace {

struct TTileGeometry
{
    QRect Icon;
    QRect Text;
};

TTileGeometry TileGeometry(const QRect& ATile)
{
    TTileGeometry g;
    // The icon cell spans the tile's full height. The text rect is built from inclusive corners,
    // so it reaches the tile's right and bottom edges.
    g.Icon = QRect(ATile.left(), ATile.top(), IconCellWidth, ATile.height());
    g.Text = QRect(QPoint(ATile.left() + IconCellWidth, ATile.top()), ATile.bottomRight());
    return g;
}

struct TDriveLines
{
    QRect Caption;
    QRect Bar;
    QRect Third;
};

// The drive layout: caption, bar (at least 16 pixels, at least a line high),
// gray line; the three centred as a block in the text area.
TDriveLines DriveLines(const QRect& AText, int ALineHeight)
{
    const int h1 = ALineHeight;
    const int h3 = ALineHeight;
    const int barH = std::max(MinBarHeight, h1);
    // Centres the three-line block. With a 16-pixel line the block is 54 pixels high, so in a
    // 72-pixel tile it starts 36 - 27 = 9 pixels down.
    const int top = AText.top() + AText.height() / 2 - (h1 + LineGap + barH + LineGap + h3) / 2;
    const int textRight = AText.left() + AText.width(); // exclusive
    TDriveLines lines;
    // The caption and third line end 3 pixels short of the right edge, the bar 5 pixels short.
    lines.Caption = QRect(AText.left(), top, textRight - 3 - AText.left(), h1);
    lines.Bar = QRect(AText.left(), top + h1 + LineGap, textRight - 5 - AText.left(), barH);
    const int barBottom = lines.Bar.top() + barH;
    lines.Third = QRect(AText.left(), barBottom + LineGap, textRight - 3 - AText.left(), h3);
    return lines;
}

} // namespace

QRect TFavoriteListView::BarRect(const TFileListItem* AItem) const
{
    // These are the same conditions under which DrawTile draws a bar; the two places must change
    // together.
    if (!AItem || AItem->GroupID != GroupDrives || !FPercentBarPainter ||
        !DriveUsedRatio(AItem->TotalSize, AItem->FreeSize))
        return {};
    const QRect tile = ItemRect(AItem);
    if (tile.isEmpty())
        return {};
    // Uses the widget font's metrics; DrawTile uses the painter's metrics after paintEvent sets
    // the same font.
    return DriveLines(TileGeometry(tile).Text, fontMetrics().height()).Bar;
}

// --- Painting ---

void TFavoriteListView::paintEvent(QPaintEvent* AEvent)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QPoint offset = ContentOffset();
    const QRect dirty = AEvent->rect();
    // Each entry is a copy, so moving it into viewport coordinates leaves the layout alone.
    // Entries outside the dirty rect are skipped.
    for (TLayoutEntry entry : Layout()) {
        entry.Rect.translate(offset);
        if (!entry.Rect.intersects(dirty))
            continue;
        if (entry.Header)
            DrawHeader(painter, entry);
        else
            DrawTile(painter, entry);
    }
}

void TFavoriteListView::DrawHeader(QPainter& APainter, const TLayoutEntry& AEntry) const
{
    const QPalette& pal = palette();
    const QRect r = AEntry.Rect;
    QStyleOption arrow;
    arrow.initFrom(this);
    // A 9 by 9 arrow, centred vertically at the left; the text starts 14 pixels in.
    arrow.rect = QRect(r.left(), r.top() + (r.height() - 9) / 2, 9, 9);
    style()->drawPrimitive(IsGroupCollapsed(AEntry.GroupId) ? QStyle::PE_IndicatorArrowRight
                                                            : QStyle::PE_IndicatorArrowDown,
                           &arrow, &APainter, this);
    QFont bold = APainter.font();
    bold.setBold(true);
    APainter.save();
    APainter.setFont(bold);
    const QString text = GroupHeader(AEntry.GroupId);
    const QRect textRect(r.left() + 14, r.top(), r.width() - 14, r.height());
    APainter.setPen(pal.color(QPalette::Link));
    APainter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    // The separator starts 8 pixels after the bold text and is drawn only if room is left before
    // the right edge.
    const int lineLeft = textRect.left() + QFontMetrics(bold).horizontalAdvance(text) + 8;
    APainter.setPen(Blend(pal.color(QPalette::Base), pal.color(QPalette::Mid), 0.6));
    if (lineLeft < r.right())
        APainter.drawLine(lineLeft, r.center().y(), r.right(), r.center().y());
    APainter.restore();
}

QIcon TFavoriteListView::FallbackIcon(int AGroupId) const
{
    const struct
    {
        const char* Theme;
        QStyle::StandardPixmap Standard;
    } icons[] = {{"drive-harddisk", QStyle::SP_DriveHDIcon},
                 {"drive-removable-media", QStyle::SP_DriveFDIcon},
                 {"folder-remote", QStyle::SP_DriveNetIcon},
                 {"folder", QStyle::SP_DirIcon}};
    // The group id is used directly as an index from 0 to 3; any other value picks the folder
    // entry. The theme icon wins, with the style's standard icon as fallback.
    const auto& pick = icons[AGroupId >= 0 && AGroupId < 4 ? AGroupId : 3];
    return QIcon::fromTheme(QString::fromLatin1(pick.Theme),
                            style()->standardIcon(pick.Standard, nullptr, this));
}

void TFavoriteListView::DrawTile(QPainter& APainter, const TLayoutEntry& AEntry) const
{
    const TFileListItem& item = *AEntry.Item;
    const QPalette& pal = palette();
    const QRect selR = AEntry.Rect;

    // Background: the selection shows only while the view has the focus.
    const bool selected = &item == FSelected && hasFocus();
    const bool hot = &item == FHot;
    QColor background = pal.color(QPalette::Base);
    if (selected || hot) {
        background = Blend(background, pal.color(QPalette::Highlight), selected ? (hot ? 0.35 : 0.28) : 0.12);
        APainter.fillRect(selR, background);
        APainter.setPen(Blend(background, pal.color(QPalette::Highlight), 0.6));
        APainter.drawRect(selR.adjusted(0, 0, -1, -1));
    }

    const TTileGeometry g = TileGeometry(selR);
    // When a provider is set, a null result stays null; fallback icons are used only when there is
    // no provider.
    QIcon icon = FImageProvider ? FImageProvider(item.ImageIndex) : QIcon();
    if (icon.isNull() && !FImageProvider)
        icon = FallbackIcon(item.GroupID);
    if (!icon.isNull()) {
        QPixmap pixmap = icon.pixmap(QSize(IconSize, IconSize), devicePixelRatioF());
        // Some styles only have small pictures; tiles keep one icon size.
        if (!pixmap.isNull() && pixmap.deviceIndependentSize().toSize() != QSize(IconSize, IconSize)) {
            // The pixmap is scaled in device pixels, and the ratio is then set so its logical size
            // is IconSize. KeepAspectRatio can leave one side smaller, which the centring below
            // absorbs.
            pixmap = pixmap.scaled(QSize(IconSize, IconSize) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(devicePixelRatioF());
        }
        const QSize shown = pixmap.deviceIndependentSize().toSize();
        APainter.drawPixmap(g.Icon.left() + (g.Icon.width() - shown.width()) / 2,
                            g.Icon.top() + (g.Icon.height() - shown.height()) / 2, pixmap);
    }

    const QColor text = pal.color(QPalette::WindowText);
    // Secondary lines use the disabled text colour.
    const QColor gray = pal.color(QPalette::Disabled, QPalette::WindowText);
    const int lineH = APainter.fontMetrics().height();
    const QRect& tr = g.Text;
    const std::optional<double> ratio = DriveUsedRatio(item.TotalSize, item.FreeSize);

    // Only a drive with a valid ratio and a bar painter gets the caption, bar and third line;
    // every other tile falls through to the text layout.
    if (item.GroupID == GroupDrives && ratio && FPercentBarPainter) {
        const TDriveLines lines = DriveLines(tr, lineH);
        DrawLine(APainter, lines.Caption, item.Caption, text);
        if (!lines.Bar.isEmpty()) {
            // Composed off-screen and copied in one step.
            TQxCanvasComposer composer(APainter, TRect::FromQRect(lines.Bar), background);
            TQxCanvas& canvas = composer.Canvas();
            const TRect bar = TRect::FromQRect(lines.Bar);
            // The background shape is drawn full, at ratio 1.0 and with no text, under the
            // percentage bar.
            if (FPaintBackgroundShape)
                FBackgroundPainter->DrawBar(canvas, bar, QString(), 1.0);
            // QStringList::value returns an empty string for a missing index, so a label is
            // optional.
            FPercentBarPainter->DrawBar(canvas, bar, item.SubItems.value(0), *ratio);
        }
        // Index 2 is read only after the size check.
        if (item.SubItems.size() > 2)
            DrawLine(APainter, lines.Third, item.SubItems[2], gray);
        return;
    }

    // Two lines (a recent folder's display name, or a drive without a bar
    // showing its size line), else the caption alone, centred.
    QString second;
    // Recent folders take their second line from SubItems[0], drives from SubItems[2]; other
    // groups show only the caption.
    if (item.GroupID == GroupRecent)
        second = item.SubItems.value(0);
    else if (item.GroupID == GroupDrives)
        second = item.SubItems.value(2);
    if (second.isEmpty()) {
        // One line, centred: a 72-pixel text area with a 16-pixel line starts 28 pixels down.
        const int top = tr.top() + tr.height() / 2 - lineH / 2;
        DrawLine(APainter, QRect(tr.left(), top, tr.width() - 3, lineH), item.Caption, text);
        return;
    }
    // The two-line block is 35 pixels high, so it starts 36 - 17 = 19 pixels down.
    const int top = tr.top() + tr.height() / 2 - (lineH + LineGap + lineH) / 2;
    DrawLine(APainter, QRect(tr.left(), top, tr.width(), lineH), item.Caption, text);
    DrawLine(APainter, QRect(tr.left(), top + lineH + LineGap, tr.width(), lineH), second, gray);
}

// --- Input ---

void TFavoriteListView::resizeEvent(QResizeEvent* AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    // The column count depends on the width, so a resize can change the content height.
    UpdateScrollBar();
}

void TFavoriteListView::ScrollToItem(const TFileListItem* AItem)
{
    const QRect r = ItemRect(AItem);
    // Does nothing for an item that is not laid out. Otherwise it scrolls just far enough to keep
    // a Margin between the tile and the viewport edge.
    if (r.isNull())
        return;
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < Margin)
        bar->setValue(bar->value() + r.top() - Margin);
    else if (r.bottom() > viewport()->height() - Margin)
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + Margin);
}

TFileListItem* TFavoriteListView::Neighbour(TFileListItem* AFrom, int AKey) const
{
    std::vector<TLayoutEntry> tiles;
    for (const TLayoutEntry& entry : Layout())
        if (!entry.Header)
            tiles.push_back(entry);
    if (tiles.empty())
        return nullptr;
    const auto current =
        std::find_if(tiles.begin(), tiles.end(), [&](const auto& e) { return e.Item == AFrom; });
    // With nothing selected, or the selection not shown, every key picks the first tile except
    // End, which picks the last. Home always picks the first.
    if (current == tiles.end() || AKey == Qt::Key_Home)
        return AKey == Qt::Key_End ? tiles.back().Item : tiles.front().Item;
    if (AKey == Qt::Key_End)
        return tiles.back().Item;
    // Left and Right follow the display order across rows and groups, and stay put at either end.
    if (AKey == Qt::Key_Left)
        return current == tiles.begin() ? AFrom : std::prev(current)->Item;
    if (AKey == Qt::Key_Right)
        return std::next(current) == tiles.end() ? AFrom : std::next(current)->Item;

    // Up and Down: the nearest row of tiles above or below, wherever its
    // group starts, and in it the tile closest in x.
    const QRect from = current->Rect;
    const bool up = AKey == Qt::Key_Up;
    // If no row lies in that direction, rowTop keeps this sentinel, no tile matches it, and AFrom
    // is returned.
    int rowTop = up ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    for (const TLayoutEntry& e : tiles)
        if (up ? (e.Rect.top() < from.top() && e.Rect.top() > rowTop)
               : (e.Rect.top() > from.top() && e.Rect.top() < rowTop))
            rowTop = e.Rect.top();
    TFileListItem* best = AFrom;
    int bestDistance = std::numeric_limits<int>::max();
    for (const TLayoutEntry& e : tiles) {
        if (e.Rect.top() != rowTop)
            continue;
        const int distance = std::abs(e.Rect.center().x() - from.center().x());
        // The strict comparison makes ties go to the earlier, leftmost tile.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = e.Item;
        }
    }
    return best;
}

void TFavoriteListView::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FSelected && OnProcessPath)
            OnProcessPath(std::string(FSelected->Path));
        // Enter is accepted even without a selection, so it never reaches the base class.
        AEvent->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        // At an edge Neighbour returns the current tile, which SetSelected ignores; with nothing
        // selected, any of these keys selects a tile.
        if (TFileListItem* next = Neighbour(FSelected, AEvent->key())) {
            SetSelected(next);
            ScrollToItem(next);
        }
        AEvent->accept();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(AEvent);
    }
}

void TFavoriteListView::mousePressEvent(QMouseEvent* AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    if (TFileListItem* item = ItemAt(pos)) {
        // A right click also selects, so the context menu acts on the clicked tile. Other buttons
        // do nothing on tiles, and only a left click on a header toggles its group.
        if (AEvent->button() == Qt::LeftButton || AEvent->button() == Qt::RightButton)
            SetSelected(item);
    } else if (AEvent->button() == Qt::LeftButton) {
        const int group = GroupAtHeader(pos);
        if (group >= 0)
            SetGroupCollapsed(group, !IsGroupCollapsed(group));
    }
    AEvent->accept();
}

void TFavoriteListView::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // Accepted without action, the same as the press.
    AEvent->accept();
}

void TFavoriteListView::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // Only a double click on the selected tile opens it; empty space and
    // headers open nothing.
    TFileListItem* item = ItemAt(AEvent->position().toPoint());
    // The first press of the double click normally selected the tile already in mousePressEvent.
    if (AEvent->button() == Qt::LeftButton && item && item == FSelected && OnProcessPath)
        OnProcessPath(std::string(item->Path));
    AEvent->accept();
}

void TFavoriteListView::mouseMoveEvent(QMouseEvent* AEvent)
{
    // Mouse tracking is on for the viewport, so this runs with no button held. The view repaints
    // only when the hovered tile changes.
    TFileListItem* hot = ItemAt(AEvent->position().toPoint());
    if (hot != FHot) {
        FHot = hot;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(AEvent);
}

void TFavoriteListView::leaveEvent(QEvent* AEvent)
{
    if (FHot) {
        FHot = nullptr;
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(AEvent);
}

void TFavoriteListView::contextMenuEvent(QContextMenuEvent* AEvent)
{
    if (FSelected && OnContextPopup) {
        // A menu opened from the keyboard appears at the centre of the selected tile; a
        // mouse-opened menu uses the cursor position, wherever it was clicked.
        const QPoint pos = AEvent->reason() == QContextMenuEvent::Mouse
                               ? AEvent->globalPos()
                               : viewport()->mapToGlobal(ItemRect(FSelected).center());
        OnContextPopup(FSelected->Path, pos);
    }
    AEvent->accept();
}

void TFavoriteListView::focusInEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusInEvent(AEvent);
    // The selection highlight depends on focus, so gaining or losing focus repaints.
    viewport()->update();
}

void TFavoriteListView::focusOutEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusOutEvent(AEvent);
    viewport()->update();
}
