#include "app/WindowState.h"

#include "app/CommaTokens.h"
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "app/TreeGrid.h"
#include "app/TreeViewStates.h"
#include "app/VirtualTreeUtils.h"
#include "controls/MRUDirList.h"
#include "controls/QxCanvas.h"
#include "core/StringUtils.h"

#include <QDate>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QTime>
#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>

namespace {

const char* const WindowStateKey = "WindowState";
const char* const PositionKey = "Position";
const int DefaultSortColumn = 1;
const int DefaultSortDirection = 1;
const int MaximizedState = 2;

// Runs one step of loading or saving; a failure is shown and ends only that step.
template <typename F> void Guarded(F&& Step)
{
    try {
        Step();
    } catch (const std::exception& e) {
        ShowExceptionError(e);
    }
}

// Ends an update of the recent list however the step ends.
class TMruUpdate
{
public:
    explicit TMruUpdate(TMRUDirList& List) : FList(List) { FList.BeginUpdate(); }
    ~TMruUpdate() { FList.EndUpdate(); }
    TMruUpdate(const TMruUpdate&) = delete;
    TMruUpdate& operator=(const TMruUpdate&) = delete;

private:
    TMRUDirList& FList;
};

} // namespace

TWindowStateStore::TWindowStateStore(TSettings& Settings, QMainWindow& Window, QHeaderView& Columns,
                                     TRecentFoldersSource RecentFolders, TQuorvexTreeviewStates& States)
    : FSettings(Settings), FWindow(Window), FColumns(Columns), FRecentFolders(std::move(RecentFolders)),
      FStates(States), FActiveState(States.DirScanView())
{
    // A section being hidden is first resized to 0 and reports its old size
    // here; that is the width to write for it.
    FResizeConnection = QObject::connect(&FColumns, &QHeaderView::sectionResized, &FColumns,
                                         [this](int Index, int OldSize, int NewSize) {
                                             if (NewSize == 0)
                                                 RememberHiddenWidth(Index, OldSize);
                                         });
}

TWindowStateStore::~TWindowStateStore()
{
    QObject::disconnect(FResizeConnection);
}

void TWindowStateStore::LoadWindowState()
{
    Guarded([this] { LoadPlacement(); });
    Guarded([this] { LoadViewStates(); });
    Guarded([this] { ApplyTreeViewState(FActiveState); });
    Guarded([this] { LoadRecentFolders(); });
}

void TWindowStateStore::SaveWindowState()
{
    Guarded([this] { SavePlacement(); });
    Guarded([this] { StoreTreeViewState(FActiveState); });
    Guarded([this] { SaveViewStates(); });
    Guarded([this] { SaveRecentFolders(); });
}

bool TWindowStateStore::CanPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect TWindowStateStore::RestoredGeometry(const QString& Stored, const QRect& Default,
                                          const QList<QRect>& Screens)
{
    const TRect rect = StrToRect(Stored, TRect::FromQRect(Default));
    if (rect.Width() <= 0 || rect.Height() <= 0 || rect.Width() > INT_MAX || rect.Height() > INT_MAX)
        return Default;
    const QRect result = rect.ToQRect();
    const bool onScreen =
        std::any_of(Screens.begin(), Screens.end(), [&](const QRect& s) { return s.intersects(result); });
    return onScreen ? result : Default;
}

QRect TWindowStateStore::FitOnScreen(const QRect& Client, const QList<QRect>& Screens, const QMargins& Frame)
{
    if (Screens.isEmpty())
        return Client;
    qsizetype best = 0;
    int64_t bestArea = -1;
    for (qsizetype i = 0; i < Screens.size(); ++i) {
        const QRect common = Client.intersected(Screens[i]);
        const int64_t area = common.isEmpty() ? 0 : int64_t(common.width()) * common.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    // The client area may fill what the frame leaves of the screen's area.
    const QRect area = Screens[best].marginsRemoved(Frame);
    const int width = std::clamp(Client.width(), 1, std::max(area.width(), 1));
    const int height = std::clamp(Client.height(), 1, std::max(area.height(), 1));
    const int left =
        std::clamp(Client.left(), area.left(), std::max(area.left(), area.left() + area.width() - width));
    const int top =
        std::clamp(Client.top(), area.top(), std::max(area.top(), area.top() + area.height() - height));
    return QRect(left, top, width, height);
}

QList<QRect> TWindowStateStore::AvailableScreenAreas()
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    return screens;
}

QMargins TWindowStateStore::FrameMargins(const QWidget& Window)
{
    const QRect frame = Window.frameGeometry();
    const QRect client = Window.geometry();
    if (Window.isVisible() && frame != client)
        return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                        frame.right() - client.right(), frame.bottom() - client.bottom());
    // Not shown yet: the window system has not told the frame.
    const QStyle* style = Window.style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &Window);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &Window);
    return QMargins(border, title + border, border, border);
}

void TWindowStateStore::LoadPlacement()
{
    TRect defaultRect;
    GetDefaultWindowRect(800, 600, defaultRect);
    QRect target = defaultRect.ToQRect();
    const int state = FSettings.ReadScreenSettingInt(WindowStateKey, 0);
    const QList<QRect> screens = AvailableScreenAreas();
    if (state != MaximizedState)
        target = RestoredGeometry(FSettings.ReadScreenSetting(PositionKey, QString()), target, screens);
    // Stored or default, the window fits on its screen with its title bar
    // in reach (a stored rectangle may be absurd, the default larger than a
    // small or highly scaled screen).
    target = FitOnScreen(target, screens, FrameMargins(FWindow));
    // geometry() and setGeometry() both mean the client area, so the window
    // does not drift by its frame from one start to the next.
    if (CanPlaceWindows())
        FWindow.setGeometry(target);
    else
        FWindow.resize(target.size());
    // A window closed while minimized comes back normal.
    FWindow.setWindowState(state == MaximizedState ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TWindowStateStore::SavePlacement()
{
    const Qt::WindowStates state = FWindow.windowState();
    const int value = state.testFlag(Qt::WindowMaximized)   ? MaximizedState
                      : state.testFlag(Qt::WindowMinimized) ? 1
                                                            : 0;
    FSettings.SaveScreenInt(WindowStateKey, value);
    FSettings.SaveScreenStr(PositionKey, RectToStr(TRect::FromQRect(FWindow.geometry())));
}

void TWindowStateStore::LoadViewStates()
{
    for (int i = 0; i < FStates.Count(); ++i) {
        TTreeViewState* state = FStates.GetItem(i);
        const QString key = state->KeySuffix();
        state->SetColumnWidths(FSettings.ReadScreenSetting("ColWidths" + key, QString()));
        state->SetColumnPositions(FSettings.ReadSettingStr("ColPositions" + key, QString()));
        const int column = FSettings.ReadSettingInt("SortColumn" + key, DefaultSortColumn);
        const int direction = FSettings.ReadSettingInt("SortDirection" + key, DefaultSortDirection);
        state->SetSortColumn(column >= 0 && column < FColumns.count() ? column : DefaultSortColumn);
        state->SetSortDirection(direction == 0 || direction == 1 ? direction : DefaultSortDirection);
    }
}

void TWindowStateStore::SaveViewStates()
{
    for (int i = 0; i < FStates.Count(); ++i) {
        const TTreeViewState* state = FStates.GetItem(i);
        const QString key = state->KeySuffix();
        FSettings.SaveScreenStr("ColWidths" + key, state->ColumnWidths());
        FSettings.SaveSettingStr("ColPositions" + key, state->ColumnPositions());
        FSettings.SaveSettingInt("SortColumn" + key, state->SortColumn());
        FSettings.SaveSettingInt("SortDirection" + key, state->SortDirection());
    }
}

void TWindowStateStore::LoadRecentFolders()
{
    TMRUDirList* list = FRecentFolders ? FRecentFolders() : nullptr;
    if (list == nullptr)
        return;
    // One change event for loading and the clean-up after it.
    TMruUpdate update(*list);
    list->SetCommaText(FSettings.ReadSettingStr(MruDirListKey, QString()));
    list->RemoveDriveEntries();
}

void TWindowStateStore::SaveRecentFolders()
{
    // Without a list the stored one stays as it is.
    const TMRUDirList* list = FRecentFolders ? FRecentFolders() : nullptr;
    if (list == nullptr)
        return;
    // The ini file refuses values with line breaks: a folder named so is
    // left out rather than losing the whole list.
    TMRUDirList storable;
    storable.SetMaxItems(INT_MAX);
    for (const std::string& entry : list->Entries())
        if (entry.find_first_of("\r\n") == std::string::npos)
            storable.AddDirectory(entry);
    // The single quotes keep the text's own enclosing double quotes from
    // being taken away when it is read back.
    FSettings.SaveSettingStr(MruDirListKey, u'\'' + storable.CommaText() + u'\'');
}

void TWindowStateStore::ApplyTreeViewState(const TTreeViewState* State)
{
    if (State == nullptr)
        return;
    SetColumnWidths(State->ColumnWidths());
    SetColumnPositions(State->ColumnPositions());
    if (OnApplySort)
        OnApplySort(*State);
}

void TWindowStateStore::StoreTreeViewState(TTreeViewState* State)
{
    if (State == nullptr)
        return;
    State->SetColumnWidths(GetColumnWidths());
    State->SetColumnPositions(GetColumnPositions());
    if (OnStoreSort)
        OnStoreSort(*State);
}

int TWindowStateStore::ColumnWidth(int Index) const
{
    if (!FColumns.isSectionHidden(Index))
        return FColumns.sectionSize(Index);
    return size_t(Index) < FHiddenWidths.size() ? FHiddenWidths[size_t(Index)] : 0;
}

void TWindowStateStore::RememberHiddenWidth(int Index, int Width)
{
    if (Index < 0)
        return;
    if (FHiddenWidths.size() <= size_t(Index))
        FHiddenWidths.resize(size_t(Index) + 1, 0);
    FHiddenWidths[size_t(Index)] = Width;
}

QString TWindowStateStore::GetColumnWidths() const
{
    QStringList parts;
    for (int i = 0; i < FColumns.count(); ++i) {
        const int width = ColumnWidth(i);
        parts << QString::number(FColumns.isSectionHidden(i) ? -width : width);
    }
    return parts.join(u',');
}

void TWindowStateStore::SetColumnWidths(const QString& S)
{
    QString rest = S;
    for (int i = 0; i < FColumns.count(); ++i) {
        const std::optional<int> value = TakeIntToken(rest);
        if (!value || *value == INT_MIN)
            continue; // keeps the column's width and hidden state
        const bool hidden = *value <= 0;
        int width = *value < 0 ? -*value : *value;
        if (!hidden && size_t(i) < FMinimumWidths.size())
            width = std::max(width, FMinimumWidths[size_t(i)]);
        // The width first, then the visibility.
        FColumns.setSectionHidden(i, false);
        FColumns.resizeSection(i, width);
        FColumns.setSectionHidden(i, hidden);
        RememberHiddenWidth(i, width);
    }
}

QString TWindowStateStore::GetColumnPositions() const
{
    return ::GetColumnPositions(FColumns);
}

void TWindowStateStore::SetColumnPositions(const QString& S)
{
    ::SetColumnPositions(S, FColumns);
}

std::vector<int> TWindowStateStore::DefaultColumnWidths(const QFontMetrics& Metrics, const QLocale& Locale)
{
    const int padding = 12; // the cell's margins on both sides
    std::vector<int> widths(std::begin(TreeGridDesignWidths), std::end(TreeGridDesignWidths));
    // The name column: an icon and a name of 24 characters of middle width.
    widths[0] = std::max(widths[0], 20 + Metrics.horizontalAdvance(QString(24, u'n')) + padding);
    // The date column: the widest of a few dates and times of the locale.
    int dateWidth = 0;
    for (const auto& [date, time] :
         {std::pair{QDate(2026, 12, 28), QTime(23, 58)}, std::pair{QDate(2026, 9, 30), QTime(10, 58)},
          std::pair{QDate(2026, 11, 8), QTime(18, 8)}}) {
        const QString text =
            Locale.toString(date, QLocale::ShortFormat) + u' ' + Locale.toString(time, QLocale::ShortFormat);
        dateWidth = std::max(dateWidth, Metrics.horizontalAdvance(text));
    }
    widths[4] = std::max(widths[4], dateWidth + padding);
    return widths;
}

void TWindowStateStore::ApplyDefaultColumnWidths()
{
    const std::vector<int> widths = DefaultColumnWidths(QFontMetrics(FColumns.font()), QLocale());
    for (int i = 0; i < FColumns.count() && size_t(i) < widths.size(); ++i) {
        // A hidden section takes the size as the one it shows with again.
        FColumns.resizeSection(i, widths[size_t(i)]);
        if (FColumns.isSectionHidden(i))
            RememberHiddenWidth(i, widths[size_t(i)]);
    }
}
