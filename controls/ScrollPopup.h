#pragma once

// A popup menu that shows either as the ordinary menu or as a small
// borderless window listing its items in a scrolling list a fixed number of
// lines high. GUI thread only. The menu owns its items (QActions); the
// window (TPopupForm) is created by each custom popup and freed when it
// closes. Either may go first: a menu freed while its window shows takes the
// window with it, and a window never touches a menu that is gone.
//
// A menu of many lines (a folder of 100,000 sub-folders) makes its items on
// demand: it holds their texts, and an item is made when its line is drawn,
// chosen or asked for; the list window holds no object per line.

#include <QAction>
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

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
    // ACount lines after those added, made on demand: AText gives line i's
    // text and whether it shows in italics (a link) without making its item,
    // AMake makes its item (i counts from the first of these lines).
    using TLineText = std::function<QString(int AIndex, bool& AItalic)>;
    using TLineMaker = std::function<QAction*(int AIndex)>;
    void AddLazyItems(int ACount, TLineText AText, TLineMaker AMake);
    int Count() const { return int(FItems.size()); }
    // Line AIndex's item, made now when it was not yet (null outside the lines).
    QAction* Item(int AIndex);
    // Line AIndex's text and whether it shows in italics, made or not.
    QString ItemText(int AIndex, bool& AItalic) const;

    // Shows the menu at the screen point (X, Y) and returns at once. In the
    // custom mode the window stays on the screen that holds the point: moved
    // left when it would cross the right edge, flipped above the point when
    // it would cross the bottom edge. An empty menu shows nothing. A window
    // of thousands of lines shows once the event loop has measured them
    // (Form() is set, not yet visible, meanwhile).
    void Popup(int X, int Y);
    // The open custom window, if any.
    TPopupForm* Form() const { return FForm; }
    // Frees the menu once control is back in the event loop; safe from OnClose.
    void Release() { deleteLater(); }

    // Raised once when the custom popup window goes (never in the standard mode).
    std::function<void(TScrollPopupMenu*)> OnClose;
    // Raised when a line's item is triggered (chosen), with that item.
    std::function<void(QAction*)> OnItemClick;

private:
    friend class TPopupForm;
    // A window of this menu goes (the open one, or one closed before).
    void FormGone(TPopupForm* AForm);
    void Adopt(QAction* AItem);
    // Places the measured window AForm at the screen point (X, Y) and shows it.
    void ShowForm(TPopupForm* AForm, int X, int Y);

    QWidget* FPopupForm = nullptr;
    TPopupMode FPopupMode = pmStandard;
    int FPopupCount = 5;
    // One per line; null for a lazy line not made yet.
    std::vector<QAction*> FItems;
    int FFirstLazy = 0;
    TLineText FLazyText;
    TLineMaker FLazyMake;
    QPointer<TPopupForm> FForm;
    std::vector<QPointer<TPopupForm>> FForms;
    QPointer<QMenu> FStandardMenu;
};

// The list of a popup window: line i stands for the menu's item i; a model
// of rows without data, so that a line costs nothing until it is drawn.
class TPopupListBox : public QListView
{
public:
    using QListView::QListView;
    int count() const;
    // The current line, -1 for none.
    int currentRow() const;
    void setCurrentRow(int ARow);
    // The line at a point of the viewport, -1 for none.
    int rowAt(const QPoint& APoint) const;

protected:
    void focusInEvent(QFocusEvent* AEvent) override;
};

// The list window of a custom popup: a frame, a 2-pixel margin and the list.
class TPopupForm : public QWidget
{
    Q_OBJECT
public:
    TPopupForm(QWidget* APopupForm, TScrollPopupMenu* APopupMenu, int APopupCount);
    ~TPopupForm() override;

    TPopupListBox* ListBox() const { return FListBox; }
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
    // Measures the lines and sizes the window, then calls ADone: at once,
    // or, for thousands of lines, from the event loop after slices of a few
    // milliseconds (never once the window is closed or the menu gone).
    void MeasureLines(std::function<void()> ADone);
    void MeasureSomeLines();
    void LinesMeasured();

    QWidget* FPopupForm;
    TScrollPopupMenu* FPopupMenu;
    int FPopupCount;
    TPopupListBox* FListBox = nullptr;
    // A mouse button went down on the list: only its release chooses.
    bool FPressedOnList = false;
    // The measuring: the sizes of the lines shown at first, the next line
    // whose text is measured, and the widest line of each font (plain,
    // italic) with its text's width.
    std::function<void()> FMeasured;
    std::vector<QSize> FSizes;
    int FNextLine = 0;
    int FWidest[2] = {-1, -1};
    int FWidestText[2] = {-1, -1};
};
