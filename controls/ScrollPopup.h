#pragma once

// A popup menu that shows either as the ordinary menu or as a small
// borderless window listing its items in a scrolling list a fixed number of
// lines high. GUI thread only. The menu owns its items (QActions); the
// window (TPopupForm) is created by each custom popup and freed when it
// closes. Either may go first: a menu freed while its window shows takes the
// window with it, and a window never touches a menu that is gone.

#include <QAction>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QListWidget;
class QMenu;
class TPopupForm;

enum TPopupMode
{
    pmStandard,
    pmCustom
};

class TScrollPopupMenu : public QObject
{
    Q_OBJECT
public:
    explicit TScrollPopupMenu(QObject* AOwner = nullptr);
    ~TScrollPopupMenu() override;

    // The window the popup belongs to (its screen is the fallback when no
    // screen holds the popup point).
    QWidget* PopupForm() const { return FPopupForm; }
    void SetPopupForm(QWidget* AForm) { FPopupForm = AForm; }
    TPopupMode PopupMode() const { return FPopupMode; }
    void SetPopupMode(TPopupMode AMode) { FPopupMode = AMode; }
    int PopupCount() const { return FPopupCount; }
    void SetPopupCount(int ACount) { FPopupCount = ACount < 1 ? 1 : ACount; }

    // Items are owned by the menu from here on.
    void AddItem(QAction* AItem);
    const std::vector<QAction*>& Items() const { return FItems; }
    int Count() const { return int(FItems.size()); }

    // Shows the menu at the screen point (X, Y) and returns at once. In the
    // custom mode the window stays on the screen that holds the point: moved
    // left when it would cross the right edge, flipped above the point when
    // it would cross the bottom edge. An empty menu shows nothing.
    void Popup(int X, int Y);
    // The open custom window, if any.
    TPopupForm* Form() const { return FForm; }
    // Frees the menu once control is back in the event loop; safe from OnClose.
    void Release() { deleteLater(); }

    // Raised once when the custom popup window goes (never in the standard mode).
    std::function<void(TScrollPopupMenu*)> OnClose;

private:
    friend class TPopupForm;
    void FormGone();

    QWidget* FPopupForm = nullptr;
    TPopupMode FPopupMode = pmStandard;
    int FPopupCount = 5;
    std::vector<QAction*> FItems;
    QPointer<TPopupForm> FForm;
    QPointer<QMenu> FStandardMenu;
};

// The list window of a custom popup: a frame, a 2-pixel margin and the list.
class TPopupForm : public QWidget
{
    Q_OBJECT
public:
    TPopupForm(QWidget* APopupForm, TScrollPopupMenu* APopupMenu, int APopupCount);
    ~TPopupForm() override;

    QListWidget* ListBox() const { return FListBox; }
    // Hides the window (it is freed later) and then, when a line is current,
    // triggers that line's item. A mouse release chooses only after a press
    // on the list; a new popup has no current line, so Enter chooses nothing
    // until the mouse or an arrow key has made a line current.
    void CloseAndChoose(bool AChoose);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    friend class TScrollPopupMenu;
    void DetachMenu() { FPopupMenu = nullptr; }

    QWidget* FPopupForm;
    TScrollPopupMenu* FPopupMenu;
    int FPopupCount;
    QListWidget* FListBox = nullptr;
    // A mouse button went down on the list: only its release chooses.
    bool FPressedOnList = false;
};
