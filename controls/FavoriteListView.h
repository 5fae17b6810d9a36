#pragma once

#include <QAbstractScrollArea>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TQxBarChartPainter;
class TQuorvexBarChartPainter;

// One tile of the home view. The owner fills the fields after AddItem (inside
// BeginUpdate/EndUpdate, or calls Refresh afterwards).
//
// Drive tiles (group 0 and 1) read SubItems[0] as the text on the bar and
// SubItems[2] as the gray line below it; recent-folder tiles (group 3) read
// SubItems[0] as their gray second line. Missing sub-items are not drawn.
class TFileListItem
{
public:
    QString Caption;
    std::string Path; // what the tile opens (file-system bytes)
    int64_t TotalSize = 0;
    int64_t FreeSize = -1; // -1: unknown
    int ImageIndex = -1;
    int GroupID = 0;
    QStringList SubItems;
};

// The used share of a drive: nullopt (no bar, no percentage) when the total is
// not positive or the free size is unknown (negative) or above the total.
std::optional<double> DriveUsedRatio(int64_t ATotal, int64_t AFree);
// The same as a whole percentage, ties to the even one.
std::optional<int> DriveUsedPercent(int64_t ATotal, int64_t AFree);

// The home view: drives, removable media, network locations and recent folders
// as tiles in collapsible groups, each with a 48-pixel icon; drive tiles carry
// a used-space bar drawn by the painter the owner lends.
//
// Keyboard: arrows move between tiles (group headers are skipped), Home and End
// go to the first and last tile, Enter opens the selected tile. A double click
// on a tile opens it; a click on a group header folds the group.
//
// Threads: GUI thread only.
class TFavoriteListView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum TGroupId
    {
        GroupDrives = 0,
        GroupRemovables = 1,
        GroupNetwork = 2,
        GroupRecent = 3
    };
    static constexpr int IconSize = 48;

    using TPathEvent = std::function<void(const std::string& APath)>;
    using TSelectItemEvent = std::function<void(TFileListItem* AItem, bool ASelected)>;
    using TContextPopupEvent = std::function<void(const std::string& APath, const QPoint& AScreenPos)>;
    // The icon of an image index at 48 pixels; a null icon draws nothing.
    using TImageProvider = std::function<QIcon(int AImageIndex)>;

    explicit TFavoriteListView(QWidget* AParent = nullptr);
    ~TFavoriteListView() override;

    // --- Items ---
    TFileListItem* AddItem();
    void Clear();
    int ItemCount() const { return int(FItems.size()); }
    TFileListItem* Item(int AIndex) const;
    // The first item whose path equals APath exactly, or nullptr.
    TFileListItem* FindItemByPath(const std::string& APath) const;
    // Batches changes: the layout is redone once at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    // Redo the layout and repaint after fields of items were changed.
    void Refresh();

    TFileListItem* Selected() const { return FSelected; }
    // Selects AItem (nullptr clears) and raises OnSelectItem for the change.
    void SetSelected(TFileListItem* AItem);

    // --- Groups ---
    // Header of group 0, 1 or 3: its name, and " (Count)" when Count > 0.
    // Other groups are left unchanged.
    void SetGroupCount(int AGroupId, int ACount);
    QString GroupHeader(int AGroupId) const;
    bool IsGroupCollapsed(int AGroupId) const;
    void SetGroupCollapsed(int AGroupId, bool ACollapsed);

    // --- Drawing ---
    // Lent by the owner, never freed here; nullptr draws no bars. Set the new
    // painter before freeing the old one.
    TQxBarChartPainter* PercentBarPainter() const { return FPercentBarPainter; }
    void SetPercentBarPainter(TQxBarChartPainter* APainter);
    bool PaintBackgroundShape() const { return FPaintBackgroundShape; }
    void SetPaintBackgroundShape(bool AValue);
    void SetImageProvider(TImageProvider AProvider);

    // --- Geometry (viewport coordinates), for the owner and tests ---
    QRect ItemRect(const TFileListItem* AItem) const;
    QRect GroupHeaderRect(int AGroupId) const;
    TFileListItem* ItemAt(const QPoint& APos) const;
    // The bar of a drive tile; empty when the tile draws no bar.
    QRect BarRect(const TFileListItem* AItem) const;
    // Tiles in display order (groups in id order, items in insertion order),
    // folded groups left out.
    std::vector<TFileListItem*> DisplayOrder() const;

    TPathEvent OnProcessPath;
    TSelectItemEvent OnSelectItem;
    TContextPopupEvent OnContextPopup;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    struct TGroup
    {
        int Id = 0;
        const char* Name = nullptr; // msgid, translated when shown
        int Count = 0;
        bool ShowCount = true;
        bool Collapsed = false;
    };
    struct TLayoutEntry
    {
        bool Header = false;
        int GroupId = 0;
        TFileListItem* Item = nullptr;
        QRect Rect; // content coordinates
    };

    std::vector<TLayoutEntry> Layout() const;
    int ContentHeight(const std::vector<TLayoutEntry>& ALayout) const;
    void UpdateScrollBar();
    void ScrollToItem(const TFileListItem* AItem);
    QPoint ContentOffset() const;
    TGroup* FindGroup(int AGroupId);
    const TGroup* FindGroup(int AGroupId) const;
    int HeaderHeight() const;
    int GroupAtHeader(const QPoint& APos) const;
    TFileListItem* Neighbour(TFileListItem* AFrom, int AKey) const;

    void DrawHeader(QPainter& APainter, const TLayoutEntry& AEntry) const;
    void DrawTile(QPainter& APainter, const TLayoutEntry& AEntry) const;
    // The theme's drive or folder icon of a group, for owners without an image provider.
    QIcon FallbackIcon(int AGroupId) const;

    std::vector<std::unique_ptr<TFileListItem>> FItems;
    std::array<TGroup, 4> FGroups;
    TFileListItem* FSelected = nullptr;
    TFileListItem* FHot = nullptr;
    int FUpdateCount = 0;
    TQxBarChartPainter* FPercentBarPainter = nullptr;
    bool FPaintBackgroundShape = false;
    std::unique_ptr<TQuorvexBarChartPainter> FBackgroundPainter;
    TImageProvider FImageProvider;
    // Path of the tile selected before Clear, selected again by Refresh.
    std::optional<std::string> FReselectPath;
};
