#pragma once

#include <QList>
#include <QMargins>
#include <QMetaObject>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QFontMetrics;
class QHeaderView;
class QLocale;
class QMainWindow;
class QWidget;
class TMRUDirList;
class TQuorvexTreeviewStates;
class TSettings;
class TTreeViewState;

// Moves the main window's placement, the tree grid's column state of every
// view and the recent folders between the ini file and the window. Window
// placement and column widths live in the per-screen section, column order,
// sort and recent folders in "Settings". Every step of loading and saving is
// guarded on its own: a failure is shown and the other steps still run (a
// bad column token must never leave the recent list empty, which the save at
// exit would then write). Works on objects the window owns and outlives.
// GUI thread only.
class TWindowStateStore
{
public:
    // The recent-folders list to load and save, asked for at each load and
    // save; null when the window has none, and then the stored list is
    // neither read nor written.
    using TRecentFoldersSource = std::function<TMRUDirList*()>;

    TWindowStateStore(TSettings& Settings, QMainWindow& Window, QHeaderView& Columns,
                      TRecentFoldersSource RecentFolders, TQuorvexTreeviewStates& States);
    ~TWindowStateStore();
    TWindowStateStore(const TWindowStateStore&) = delete;
    TWindowStateStore& operator=(const TWindowStateStore&) = delete;

    // The view whose columns the header shows; DirScanView at first.
    TTreeViewState* ActiveState() const { return FActiveState; }
    void SetActiveState(TTreeViewState* State) { FActiveState = State; }

    // The grid's sort lives in the grid, not in the header: these move it
    // into a state and back (unset: the sort is not touched).
    std::function<void(const TTreeViewState& State)> OnApplySort;
    std::function<void(TTreeViewState& State)> OnStoreSort;

    // Smallest width of each visible column (index = column); a stored
    // width below it is raised to it.
    void SetMinimumWidths(std::vector<int> Widths) { FMinimumWidths = std::move(Widths); }

    void LoadWindowState();
    void SaveWindowState();

    // The header's columns to and from a state (widths, positions and the sort).
    void ApplyTreeViewState(const TTreeViewState* State);
    void StoreTreeViewState(TTreeViewState* State);

    // A token per column, in index order: |V| is the width, V <= 0 hides the
    // column. A missing or bad token (not an integer, or -2147483648, whose
    // width cannot be made positive) keeps that column's width and hidden
    // state, so an empty text changes nothing.
    void SetColumnWidths(const QString& S);
    // Each column's width, a hidden column as minus the width it had when it
    // was hidden (kept by this object: a hidden section has no size of its own).
    QString GetColumnWidths() const;
    // A token per column in index order, each moving that column to the given
    // display position, clamped to 0..count-1; a bad token keeps the column.
    void SetColumnPositions(const QString& S);
    QString GetColumnPositions() const;

    // The grid's default column widths in a font and locale: the base
    // widths, widened so that the name column holds 24 characters and the
    // date column a whole date and time of the locale.
    static std::vector<int> DefaultColumnWidths(const QFontMetrics& Metrics, const QLocale& Locale);
    // Gives the columns DefaultColumnWidths in the header's font and the
    // user's locale (the widths a screen without stored widths starts with).
    void ApplyDefaultColumnWidths();

    // Where a stored placement puts the window: Default when Stored is not a
    // rectangle with a positive size or meets none of the screens' available
    // areas (a monitor removed); else the stored rectangle, to be fitted on
    // screen with FitOnScreen.
    static QRect RestoredGeometry(const QString& Stored, const QRect& Default, const QList<QRect>& Screens);
    // Where a window whose client area is Client goes so that it lies, with
    // its Frame, on one screen's available area (Screens): on the screen it
    // covers most (the first when it covers none), no larger than that area
    // less the frame, and moved inside it, so that its title bar can be
    // reached. Client unchanged when there is no screen.
    static QRect FitOnScreen(const QRect& Client, const QList<QRect>& Screens, const QMargins& Frame);
    // The available areas of the screens, in the platform's order.
    static QList<QRect> AvailableScreenAreas();
    // The frame around a window's client area: what the window system
    // reports once the window is shown, else an estimate (the style's title
    // bar above, its frame width on the other sides).
    static QMargins FrameMargins(const QWidget& Window);
    // False where the platform does not let programs place windows (Wayland):
    // only size and state are restored there.
    static bool CanPlaceWindows();

    // The key of the recent folders in "Settings".
    static constexpr const char* MruDirListKey = "MRUDirList";

private:
    void LoadPlacement();
    void LoadViewStates();
    void LoadRecentFolders();
    void SavePlacement();
    void SaveViewStates();
    void SaveRecentFolders();
    int ColumnWidth(int Index) const;
    void RememberHiddenWidth(int Index, int Width);

    TSettings& FSettings;
    QMainWindow& FWindow;
    QHeaderView& FColumns;
    TRecentFoldersSource FRecentFolders;
    TQuorvexTreeviewStates& FStates;
    TTreeViewState* FActiveState;
    std::vector<int> FMinimumWidths;
    std::vector<int> FHiddenWidths; // by column index; the width a column had when hidden
    QMetaObject::Connection FResizeConnection;
};
