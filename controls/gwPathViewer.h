#pragma once

// The path bar: a row of parts, each a flat button with its text followed by
// a narrow drop arrow that opens a list of sub-items; leading parts that do
// not fit hide behind one back arrow; a click on the empty bar turns it into
// a one-line editor. The bar only shows the parts its owner gives it and
// reports what the user does through the On... events. GUI thread only.
//
// Parts are bytes (std::string) as the file system names them; they are
// decoded for display only, so a name that is not valid UTF-8 survives.

#include "controls/PathBarLayout.h"
#include "controls/QxColors.h"

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class TQxCanvas;
struct TRect;

enum TpvItemState : uint8_t
{
    isNormal,
    isButtonPressed,
    isArrowPressed,
    isButtonHot,
    isArrowHot
};

// Indexes of the eleven colours of hot and pressed segments.
enum TpvColorIndex : uint8_t
{
    pvcBtnGreyGrad1,
    pvcBtnGreyGrad2,
    pvcBtnNormGrad1,
    pvcBtnNormGrad2,
    pvcBtnHotGrad1,
    pvcBtnHotGrad2,
    pvcBtnPenGray,
    pvcBtnPenNorm,
    pvcBtnPenShade1,
    pvcBtnPenShade2,
    pvcBtnPenArrow,
    pvcColorCount
};

class TgwPathViewer : public QWidget
{
    Q_OBJECT
public:
    explicit TgwPathViewer(QWidget* AParent = nullptr);
    ~TgwPathViewer() override;

    // --- Path and parts ---
    // Splits APath at the separator: control characters at both ends of the
    // whole text and separators there give no part; two separators in a row
    // give an empty part. Blanks are kept ("name " is its own folder).
    void SetPath(const std::string& APath);
    const std::string& Path() const { return FPath; }
    // Sets the parts as they are (no splitting, no trimming): for paths whose
    // parts may hold the separator, like the root "/"; AStoredPath is what
    // Path() reads back.
    void SetPathParts(std::vector<std::string> AParts, const std::string& AStoredPath);
    char PathSeparator() const { return FSeparator; }
    // Re-splits the stored path with the new separator.
    void SetPathSeparator(char ASeparator);
    const std::vector<std::string>& PathParts() const { return FPaths; }
    // Parts ABegin to AEnd, each followed by the separator; indexes outside
    // the parts are skipped.
    std::string GetPathPart(int ABegin, int AEnd) const;
    const std::string& PopupPath() const { return FPopupPath; }
    int PathOffset() const { return FPathOffset; }

    // --- Options ---
    bool AllowEdit = true;
    bool AllowKeyNav = false;
    bool AutoPopup = true;
    bool ClickSetPath = true;
    bool HasSubItems = false;
    bool HideFirstLevel() const { return FHideFirstLevel; }
    void SetHideFirstLevel(bool AValue);
    bool Framed() const { return FFramed; }
    void SetFramed(bool AValue);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor AValue);
    bool Button() const { return FButton; }
    void SetButton(bool AValue);
    bool DropDown() const { return FDropDown; }
    void SetDropDown(bool AValue);
    bool RightToLeft() const { return FRightToLeft; }
    void SetRightToLeft(bool AValue);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool AValue);
    bool OwnerDraw() const { return FOwnerDraw; }
    void SetOwnerDraw(bool AValue);
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);
    TColor ItemColor(TpvColorIndex AIndex) const { return FColors[AIndex]; }
    void SetItemColor(TpvColorIndex AIndex, TColor AValue);
    // The 16-pixel image before the first part and the extra button's image
    // (null icons draw nothing).
    void SetImage(const QIcon& AIcon);
    void SetButtonImage(const QIcon& AIcon);

    // --- Operations ---
    void UpdateView();
    // Starts in-place editing; while editing it only gives the editor the focus.
    void DoEdit();
    void ExitEditMode();
    bool InEdit() const { return FInEdit; }
    QLineEdit* Editor() const { return FPathEdit; }

    // --- Popups filled later ---
    // For an OnCustomPopup handler whose popup needs work off the GUI thread
    // first: the bar keeps the popup pending and the clicked arrow pressed
    // (whatever the mouse does) until the owner ends the wait. A press on
    // that arrow meanwhile does nothing. The wait is cancelled (the bar goes
    // back to idle) by a press anywhere else, Escape, the focus leaving or
    // the window going inactive, editing, another popup, a new path and the
    // bar being hidden. Returns the wait's number, never 0; 0 when no popup
    // is being opened.
    unsigned HoldPopup();
    // The wait still held, or 0.
    unsigned HeldPopup() const { return FHeldPopup; }
    // Ends the wait AWait, if still held, as any popup ends: the bar goes
    // back to idle. The owner shows its popup, if any, after this.
    void EndHeldPopup(unsigned AWait);

    // --- State, read by owners and tests ---
    // The row as the last hit test laid it out.
    std::vector<TPathSegment> Segments();
    TpvItemState State() const { return FState; }
    TpvItemState BtnState() const { return FBtnState; }
    TpvItemState DropBtnState() const { return FDropBtnState; }
    int HotPos() const { return FHotPos; }
    int PathIdx() const { return FPathIdx; }
    bool PopupPending() const { return FPopUp; }
    bool KeyboardMode() const { return FKeys; }
    // The bar as painted now (runs the hit test and paints off-screen) for a
    // screen with ADevicePixelRatio device pixels per logical pixel.
    QImage RenderBar(qreal ADevicePixelRatio = 1.0);

    // --- Events ---
    std::function<void(TgwPathViewer*)> OnPathChanged;
    std::function<void(TgwPathViewer*, int APathIdx)> OnPathClick;
    std::function<void(TgwPathViewer*, QLineEdit* AEdit, std::string& APath)> OnPathEdit;
    std::function<void(TgwPathViewer*, std::string& APath)> OnEditedPath;
    std::function<void(TgwPathViewer*, std::string& APath, int AOff, int AIdx, QMenu* AMenu)> OnPopup;
    std::function<void(QAction* AItem)> OnPopupClick;
    std::function<void(TgwPathViewer*, const std::string& APath, int AOffset, int AIndex, int X, int Y)>
        OnCustomPopup;
    std::function<void(TgwPathViewer*)> OnBtnClick;
    std::function<void(TgwPathViewer*)> OnDropBtnClick;
    std::function<void(TgwPathViewer*, int APathOff, TpvArrow& AArrowStyle)> OnDrawArrow;
    std::function<void(TgwPathViewer*, TQxCanvas& ACanvas, const TRect& ARect, const QString& AText,
                       TpvItemState AState, bool AButton)>
        OnOwnerDraw;
    std::function<void(TgwPathViewer*)> OnEnter;
    std::function<void(TgwPathViewer*)> OnExit;
    std::function<void(TgwPathViewer*)> OnMouseEnter;
    std::function<void(TgwPathViewer*)> OnMouseLeave;

    // The event type the bar posts to itself once a sub-item popup was opened.
    static int PopupDoneEventType();

protected:
    bool event(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void enterEvent(QEnterEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    std::vector<int> TextWidths() const;
    const QString& PartText(int AIndex) const { return FTexts[size_t(AIndex)]; }
    void DecodeParts();
    TPathRowOptions RowOptions() const;
    int CalcPathOffset() const;
    void HitTest();
    void DrawPath(QImage& ATarget, qreal ARatio);
    void DrawSegment(TQxCanvas& ACanvas, const TRect& ARect, const QString& AText, TpvItemState AState,
                     bool AButton, bool ABackArrow);
    void DrawParentBackground(QImage& ATarget);
    void OpenSubItemPopup();
    void KeyNavigate(int AKey);
    void PopupDone();
    void ResetHot();
    void CancelHeldPopup();
    bool IsHeldArrowAt(int X);
    bool FilterHeldPopup(QObject* AWatched, QEvent* AEvent);

    std::string FPath;
    char FSeparator = '/';
    std::vector<std::string> FPaths;
    std::vector<QString> FTexts; // FPaths as shown, decoded once per path
    int FPathOffset = -1;
    TpvArrow FArrowStyle = pvaNone;
    std::vector<TPathSegment> FSegments;
    QImage FBmp;
    QMenu* FMenu = nullptr;
    QLineEdit* FPathEdit = nullptr;
    QPoint FHotPt{-1, -1};
    int FHotPos = -2;
    TpvItemState FState = isNormal;
    TpvItemState FBtnState = isNormal;
    TpvItemState FDropBtnState = isNormal;
    int FBtnIdx = -1;
    bool FButtonDown = false;
    bool FInButton = false;
    bool FKeys = false;
    QPoint FLastPoint{-1, -1};
    bool FPopUp = false;
    std::string FPopupPath;
    QPoint FPopupPos;
    int FPathIdx = -1;
    bool FInEdit = false;
    bool FInShutdown = false;
    unsigned FHeldPopup = 0; // the wait held, 0 for none
    unsigned FLastHeldPopup = 0;
    int FHeldPos = -2; // the part whose arrow waits

    bool FHideFirstLevel = false;
    bool FFramed = true;
    TColor FBorderColor = 0xC0C0C0;
    bool FButton = false;
    bool FDropDown = false;
    bool FRightToLeft = false;
    bool FTransparent = false;
    bool FOwnerDraw = false;
    TColor FColor = clWindow;
    std::array<TColor, pvcColorCount> FColors;
    QIcon FImage;
    QIcon FButtonImage;
};
