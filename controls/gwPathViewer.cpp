/*
 * A path bar widget that splits a path string into parts, lays them out as button and arrow
 * segments, paints them into an image, and turns mouse and key input into part clicks, sub-item
 * popups and in-place editing. HitTest is the hub: painting, presses, releases and key steps set
 * FHotPt and FButtonDown, then call it to rebuild the segments and the hot or pressed state. A
 * popup either runs as a QMenu inside OpenSubItemPopup or goes to the owner, who may hold it with
 * HoldPopup until EndHeldPopup or a cancelling event. Callbacks may delete the widget, so QPointer
 * checks follow them.
 */
#include "controls/gwPathViewer.h"

#include "controls/PathBarPainting.h"
#include "controls/QxCanvas.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// True for byte values below 0x20; the unsigned cast keeps bytes 0x80 and above, negative as
// signed char, from counting as control bytes.
bool IsControlByte(char c)
{
    return static_cast<unsigned char>(c) < 0x20;
}

bool IsPressed(TpvItemState AState)
{
    return AState == isButtonPressed || AState == isArrowPressed;
}

bool IsHot(TpvItemState AState)
{
    return AState == isButtonHot || AState == isArrowHot;
}

// Restores the cursor however the block is left.
struct TWaitCursor
{
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// Registers one custom event type on the first call and returns that same id afterwards; event()
// compares against it to run PopupDone.
int TgwPathViewer::PopupDoneEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

TgwPathViewer::TgwPathViewer(QWidget* AParent) : QWidget(AParent)
{
    // Initial item colours, indexed by TpvColorIndex, that DrawSegment picks its gradients and
    // pens from.
    FColors = {0xF2F2F2, 0xE3E3E3, 0xFDF6EA, 0xF4D9A6, 0xFDF6EA, 0xFADFAC,
               0x8F8F8F, 0xB17F3C, 0x927764, 0xEACF9C, 0x000000};
    resize(150, 25);
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking delivers moves without a pressed button, so hot states follow the pointer.
    setMouseTracking(true);
    // paintEvent covers every pixel with FBmp, which is sized to the whole widget, so Qt need not
    // clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FMenu = new QMenu(this);
}

TgwPathViewer::~TgwPathViewer()
{
    // Set first so that ExitEditMode, PopupDone and resizeEvent skip their focus and repaint work
    // while the widget is being torn down.
    FInShutdown = true;
    if (FHeldPopup) {
        FHeldPopup = 0;
        QCoreApplication::instance()->removeEventFilter(this);
    }
    ExitEditMode();
}

// --- Path and parts ---

void TgwPathViewer::SetPath(const std::string& APath)
{
    // A held popup belongs to the old parts, so it is cancelled before they change. Leading and
    // trailing control bytes and separators are trimmed, then the rest is split at every
    // separator; inner empty parts are kept. With '/', "/usr//lib/" trims to "usr//lib" and gives
    // "usr", "", "lib". A path made only of such bytes gives no parts. FPath keeps the untrimmed
    // string.
    CancelHeldPopup();
    FPath = APath;
    FPaths.clear();
    const char sep = FSeparator;
    auto trimmed = [sep](char c) { return IsControlByte(c) || c == sep; };
    size_t begin = 0, end = APath.size();
    while (begin < end && trimmed(APath[begin]))
        ++begin;
    while (end > begin && trimmed(APath[end - 1]))
        --end;
    if (begin < end) {
        size_t start = begin;
        // Runs up to and including end, so the last part is pushed when i reaches end.
        for (size_t i = begin; i <= end; ++i)
            if (i == end || APath[i] == sep) {
                FPaths.push_back(APath.substr(start, i - start));
                start = i + 1;
            }
    }
    DecodeParts();
    if (OnPathChanged)
        OnPathChanged(this);
    update();
}

// Takes the parts as given, with no trimming or splitting; AStoredPath is stored as FPath without
// being checked against them.
void TgwPathViewer::SetPathParts(std::vector<std::string> AParts, const std::string& AStoredPath)
{
    CancelHeldPopup();
    FPath = AStoredPath;
    FPaths = std::move(AParts);
    DecodeParts();
    if (OnPathChanged)
        OnPathChanged(this);
    update();
}

void TgwPathViewer::SetPathSeparator(char ASeparator)
{
    FSeparator = ASeparator;
    // Re-splits the current path with the new separator; the temporary keeps SetPath's argument
    // apart from the FPath it overwrites.
    SetPath(std::string(FPath));
}

// Joins the parts from ABegin to AEnd inclusive, each followed by the separator, and skips indices
// outside the parts. With parts "usr" and "lib" and '/', (0, 1) gives "usr/lib/"; a range wholly
// out of bounds gives an empty string.
std::string TgwPathViewer::GetPathPart(int ABegin, int AEnd) const
{
    std::string result;
    for (int i = ABegin; i <= AEnd; ++i)
        if (i >= 0 && i < int(FPaths.size())) {
            result += FPaths[size_t(i)];
            result += FSeparator;
        }
    return result;
}

// --- Options ---

void TgwPathViewer::SetHideFirstLevel(bool AValue)
{
    FHideFirstLevel = AValue;
    // repaint paints at once; most setters below only schedule a paint with update.
    repaint();
}
void TgwPathViewer::SetRightToLeft(bool AValue)
{
    FRightToLeft = AValue;
    repaint();
}
void TgwPathViewer::SetFramed(bool AValue)
{
    FFramed = AValue;
    update();
}
void TgwPathViewer::SetBorderColor(TColor AValue)
{
    FBorderColor = AValue;
    update();
}
void TgwPathViewer::SetButton(bool AValue)
{
    FButton = AValue;
    update();
}
void TgwPathViewer::SetDropDown(bool AValue)
{
    FDropDown = AValue;
    update();
}
void TgwPathViewer::SetTransparent(bool AValue)
{
    FTransparent = AValue;
    update();
}
void TgwPathViewer::SetOwnerDraw(bool AValue)
{
    FOwnerDraw = AValue;
    update();
}
void TgwPathViewer::SetColor(TColor AValue)
{
    FColor = AValue;
    update();
}
void TgwPathViewer::SetItemColor(TpvColorIndex AIndex, TColor AValue)
{
    // An index at or past pvcColorCount is ignored, but the update still happens.
    if (AIndex < pvcColorCount)
        FColors[AIndex] = AValue;
    update();
}
void TgwPathViewer::SetImage(const QIcon& AIcon)
{
    FImage = AIcon;
    update();
}
void TgwPathViewer::SetButtonImage(const QIcon& AIcon)
{
    FButtonImage = AIcon;
    update();
}

// --- Layout and hit test ---

void TgwPathViewer::DecodeParts()
{
    // FTexts must stay one to one with FPaths, since TextWidths measures FTexts and the layout
    // indexes the widths by part; rerun whenever FPaths changes.
    FTexts.clear();
    FTexts.reserve(FPaths.size());
    for (const std::string& part : FPaths)
        FTexts.push_back(OneLineText(part));
}

std::vector<int> TgwPathViewer::TextWidths() const
{
    // Widths come from the widget's current font, so a font change alters the layout at the next
    // HitTest.
    const QFontMetrics metrics(font());
    std::vector<int> widths;
    widths.reserve(FPaths.size());
    for (const QString& text : FTexts)
        widths.push_back(metrics.horizontalAdvance(text));
    return widths;
}

TPathRowOptions TgwPathViewer::RowOptions() const
{
    // Snapshot of the width and options that the layout helpers CalcPathOffset and
    // WalkPathSegments read.
    return {width(), HasSubItems, FButton, FDropDown, FHideFirstLevel, FRightToLeft};
}

int TgwPathViewer::CalcPathOffset() const
{
    const std::vector<int> widths = TextWidths();
    return ::CalcPathOffset(widths, RowOptions());
}

// Refreshes the layout and hot state first, so the copy matches the current width and point.
std::vector<TPathSegment> TgwPathViewer::Segments()
{
    HitTest();
    return FSegments;
}

void TgwPathViewer::HitTest()
{
    // With no parts there is nothing to hit; FState and the button states keep their previous
    // values.
    if (FPaths.empty()) {
        FSegments.clear();
        FPathOffset = 0;
        return;
    }
    const std::vector<int> widths = TextWidths();
    FPathOffset = ::CalcPathOffset(widths, RowOptions());
    // A positive offset means the leading parts are left out of the row, so the first arrow
    // becomes a back arrow. OnDrawArrow sees the offset and style before the segments are built
    // from them.
    FArrowStyle = FPathOffset > 0 ? pvaBack : pvaNone;
    if (OnDrawArrow)
        OnDrawArrow(this, FPathOffset, FArrowStyle);
    FSegments = WalkPathSegments(widths, FPathOffset, FArrowStyle, RowOptions());
    if (FHeldPopup) {
        // A popup being filled keeps its arrow pressed whatever the mouse
        // does, as an open popup that has the mouse would.
        FState = isArrowPressed;
        FHotPos = FHeldPos;
        FBtnState = isNormal;
        FDropBtnState = isNormal;
        return;
    }

    // FHotPt is the last mouse point or the point KeyNavigate chose for the highlighted part.
    const int X = FHotPt.x(), Y = FHotPt.y();
    FState = isNormal;
    // Starts true while a press is held inside the bar's height, or in key mode; buttonState below
    // overwrites it when an extra or drop button is tested.
    FInButton = (FButtonDown && 0 < Y && Y <= height()) || FKeys;
    if (const int index = FindPathSegment(FSegments, X); index >= 0) {
        const TPathSegment& segment = FSegments[size_t(index)];
        if (FButtonDown)
            FState = segment.IsArrow ? isArrowPressed : isButtonPressed;
        else
            FState = segment.IsArrow ? isArrowHot : isButtonHot;
        // Popup anchor on the bar's bottom row: 21 px right of the segment's right edge in
        // right-to-left, else 35 px left of it. A segment ending at x 100 left-to-right gives
        // local (65, height - 1) before mapping to the screen.
        const QPoint popup = FRightToLeft ? QPoint(segment.Right + 21, height() - 1)
                                          : QPoint(segment.Right - 35, height() - 1);
        FPopupPos = mapToGlobal(popup);
        // The first arrow asks for the root list with popup path "*" and index -1; any other
        // segment passes the joined path of parts 0 to its own part.
        if (segment.IsFirstArrow) {
            FPopupPath.assign(1, '*'); // assign(const char*) trips a false g++ 12 warning
            FPathIdx = -1;
        } else {
            FPopupPath = GetPathPart(0, segment.PartIndex);
            FPathIdx = segment.PartIndex;
        }
        FHotPos = segment.PartIndex;
        // Pressed only on the part where the press began, inside the bar's height.
        if (FButtonDown && IsPressed(FState) && (FHotPos != FBtnIdx || !FInButton))
            FState = isNormal;
    }

    // The extra button, then the drop button: hot or pressed while the
    // point is over it (columns ALeft to ARight) inside the bar's height.
    const int right = width();
    auto buttonState = [&](int ALeft, int ARight) {
        FInButton = ALeft <= X && X <= ARight && 0 < Y && Y <= height();
        if (!FInButton)
            return isNormal;
        return FButtonDown ? isButtonPressed : isButtonHot;
    };
    FBtnState = isNormal;
    // Priority order: a hit segment wins, then the extra button, then the drop button, so at most
    // one of the three is active.
    if (FState == isNormal && FButton)
        FBtnState = FRightToLeft ? buttonState(0, PathBtnWidth) : buttonState(right - PathBtnWidth, right);
    FDropBtnState = isNormal;
    if (FState == isNormal && FBtnState == isNormal && FDropDown) {
        // The drop button sits beside the extra button, shifted by its width when that button is
        // shown; left-to-right with both, it spans right - PathBtnWidth - PathDropBtnWidth to
        // right - PathBtnWidth.
        const int w = FButton ? PathBtnWidth : 0;
        FDropBtnState = FRightToLeft ? buttonState(w, w + PathDropBtnWidth)
                                     : buttonState(right - w - PathDropBtnWidth, right - w);
    }
}

// --- Painting ---

void TgwPathViewer::DrawParentBackground(QImage& ATarget)
{
    // Renders the parent's area under this widget into the image from its origin, so the bar shows
    // what lies behind it; with no parent the fill colour stays.
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    QPainter painter(&ATarget);
    parent->render(&painter, QPoint(0, 0), QRegion(geometry()), QWidget::DrawWindowBackground);
}

// A normal state draws no background. Hot and pressed draw side lines and a gradient; pressed adds
// two shade lines that give a sunken look. Button segments then draw centred text; arrow segments
// draw a glyph 12 px from the right edge.
void TgwPathViewer::DrawSegment(TQxCanvas& ACanvas, const TRect& ARect, const QString& AText,
                                TpvItemState AState, bool AButton, bool ABackArrow)
{
    // Arrow segments start one column left of their rect.
    const int L = AButton ? ARect.Left : ARect.Left - 1;
    const int T = ARect.Top, R = ARect.Right, B = ARect.Bottom;
    if (AState != isNormal) {
        ACanvas.SetFontColor(clBlack);
        TColor grad1 = FColors[pvcBtnHotGrad1], grad2 = FColors[pvcBtnHotGrad2],
               side = FColors[pvcBtnPenNorm];
        // When an arrow is hot, a button segment with the same part index gets the grey set and
        // the arrow itself the normal gradient; every other active state keeps the hot gradient.
        if (AState == isArrowHot && AButton)
            grad1 = FColors[pvcBtnGreyGrad1], grad2 = FColors[pvcBtnGreyGrad2], side = FColors[pvcBtnPenGray];
        else if (AState == isArrowHot)
            grad1 = FColors[pvcBtnNormGrad1], grad2 = FColors[pvcBtnNormGrad2];
        ACanvas.SetPenColor(side);
        ACanvas.MoveTo(L, T);
        ACanvas.LineTo(L, B);
        ACanvas.MoveTo(R - 1, T);
        ACanvas.LineTo(R - 1, B);
        if (IsHot(AState))
            DrawPathGradient(ACanvas, {L + 2, T + 1, R - 2, B - 1}, grad1, grad2);
        else {
            DrawPathGradient(ACanvas, {L + 1, T, R - 1, B}, grad1, grad2);
            ACanvas.SetPenColor(FColors[pvcBtnPenShade1]);
            ACanvas.MoveTo(L + 1, B - 1);
            ACanvas.LineTo(L + 1, T);
            ACanvas.LineTo(R - 1, T);
            ACanvas.SetPenColor(FColors[pvcBtnPenShade2]);
            ACanvas.MoveTo(R - 2, T + 1);
            ACanvas.LineTo(L + 2, T + 1);
            ACanvas.LineTo(L + 2, B - 1);
            ACanvas.LineTo(R - 1, B - 1);
        }
    }
    if (AButton) {
        ACanvas.SetBrushStyle(bsClear);
        TRect textRect{L, T, R, B};
        if (IsHot(AState))
            textRect = {L + 2, T + 1, R - 2, B - 1};
        else if (IsPressed(AState))
            textRect = {L + 3, T + 1, R - 2, B + 1};
        ACanvas.DrawText(textRect, AText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    const int gx = ARect.Right - 12;
    // Centres the 7 px glyph with a 2 px shift: a height of 24 gives (24 - 7) / 2 + 2 = 10.
    const int gy = int((ARect.Height() - 7) / 2) + 2;
    // Idle arrows take the font colour; hot or pressed ones take the arrow pen colour.
    ACanvas.SetPenColor(AState == isNormal ? ACanvas.FontColor() : FColors[pvcBtnPenArrow]);
    if (ABackArrow)
        DrawPathBackArrow(ACanvas, gx, gy, FRightToLeft);
    else
        DrawPathArrow(ACanvas, gx, gy, IsPressed(AState), FRightToLeft);
}

void TgwPathViewer::DrawPath(QImage& ATarget, qreal ARatio)
{
    // Rebuilds the segments and states before drawing, so the picture always reflects the latest
    // point and width.
    HitTest();
    // The image has the screen's device pixels (text, glyphs and pictures
    // stay sharp on a dense screen); drawing keeps to logical coordinates.
    const qreal ratio = ARatio > 0 ? ARatio : 1.0;
    const auto devicePixels = [ratio](int ALogical) {
        // Logical size times the ratio, rounded up, with at least one logical pixel and a result
        // clamped to 1..32768. A width of 150 at ratio 1.25 gives ceil(187.5) = 188.
        return int(std::clamp<double>(std::ceil(std::max(ALogical, 1) * ratio), 1.0, double(1 << 15)));
    };
    ATarget = QImage(devicePixels(width()), devicePixels(height()), QImage::Format_RGB32);
    ATarget.setDevicePixelRatio(ratio);
    // The fill colour is the base; in transparent mode the parent's picture is drawn over it.
    ATarget.fill(ColorToQColor(FColor));
    if (FTransparent)
        DrawParentBackground(ATarget);
    const TColor fontColor = QColorToColor(palette().color(QPalette::WindowText));
    TQxCanvas canvas(ATarget);
    canvas.SetBrushColor(FColor);
    canvas.SetPenColor(FColor);
    TRect r{0, 0, width(), height()};
    // In opaque mode the background rectangle is outlined in the fill colour, or in the border
    // colour when framed. Framing then shrinks r by a pixel on each side, so segments stay inside
    // the frame.
    if (!FTransparent) {
        if (FFramed)
            canvas.SetPenColor(FBorderColor);
        canvas.Rectangle(r);
    }
    if (FFramed)
        r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};

    // Each icon is painted on its own opaque image filled with FColor at device resolution and
    // then copied, so transparent icon pixels show FColor, not the parent.
    auto drawIcon = [&](const QIcon& AIcon, int X, int Y, int ASize) {
        QImage icon(devicePixels(ASize), devicePixels(ASize), QImage::Format_RGB32);
        icon.setDevicePixelRatio(ratio);
        icon.fill(ColorToQColor(FColor));
        {
            QPainter painter(&icon);
            AIcon.paint(&painter, 0, 0, ASize, ASize);
        }
        canvas.Draw(X, Y, icon);
    };
    // Called before each item, since owner-draw handlers and DrawSegment change the font colour,
    // pen and brush.
    auto resetFont = [&] {
        canvas.SetFont(font());
        canvas.SetFontColor(fontColor);
        canvas.SetBrushStyle(bsClear);
    };

    // While the line edit is shown it covers the row, so only the extra and drop buttons are
    // painted.
    if (!FInEdit) {
        if (!FImage.isNull())
            drawIcon(FImage, FRightToLeft ? width() - 20 : 4, (height() - 16) / 2, 16);
        // The text carries over: an arrow segment reuses the text of the button before it, and the
        // first arrow starts with "back" when it is a back arrow.
        QString text = FArrowStyle == pvaBack ? QStringLiteral("back") : QString();
        for (const TPathSegment& segment : FSegments) {
            if (!segment.IsArrow)
                text = PartText(segment.PartIndex);
            const TRect rect{segment.Left, r.Top, segment.Right, r.Bottom};
            // Only segments whose part index equals FHotPos get the current state; every other one
            // draws as normal.
            const TpvItemState state = FState != isNormal && FHotPos == segment.PartIndex ? FState : isNormal;
            const QString shown = segment.IsFirstArrow && FArrowStyle != pvaBack ? QString() : text;
            resetFont();
            if (FOwnerDraw && OnOwnerDraw)
                OnOwnerDraw(this, canvas, rect, shown, state, !segment.IsArrow);
            else
                DrawSegment(canvas, rect, shown, state, !segment.IsArrow,
                            segment.IsFirstArrow && FArrowStyle == pvaBack);
        }
    }

    // Tracks the area left after the extra button, so the drop button lands right next to it.
    TRect buttons = r;
    if (FButton) {
        TRect b = r;
        if (FRightToLeft)
            b.Right = b.Left + PathBtnWidth;
        else
            b.Left = b.Right - PathBtnWidth;
        // Centres a 16 px icon; with a height of 25 the top is (25 - 16) / 2 = 4 px below b.Top.
        const int ix = (PathBtnWidth - 16) / 2 + b.Left, iy = (height() - 16) / 2 + b.Top;
        resetFont();
        if (FOwnerDraw && OnOwnerDraw)
            OnOwnerDraw(this, canvas, b, QString(), FBtnState, true);
        else if (FBtnState == isNormal) {
            canvas.SetPenColor(FBorderColor);
            const int edge = FRightToLeft ? b.Right - 1 : b.Left;
            canvas.MoveTo(edge, b.Top);
            canvas.LineTo(edge, b.Bottom);
            if (!FButtonImage.isNull())
                drawIcon(FButtonImage, ix + 1, iy - 1, 16);
        } else {
            DrawSegment(canvas, b, QString(), FBtnState, true, false);
            if (!FButtonImage.isNull())
                drawIcon(FButtonImage, FBtnState == isButtonHot ? ix + 1 : ix + 2,
                         FBtnState == isButtonHot ? iy - 1 : iy, 16);
        }
        if (FRightToLeft)
            buttons.Left += PathBtnWidth;
        else
            buttons.Right -= PathBtnWidth;
    }
    if (FDropDown) {
        const int areaLeft = FRightToLeft ? buttons.Left : buttons.Right - PathDropBtnWidth;
        const int ax = (PathDropBtnWidth - 7) / 2 + areaLeft, ay = (height() - 7) / 2 + r.Top;
        resetFont();
        // The drop arrow always uses DrawPathArrow's pressed form in left-to-right orientation;
        // idle and hot draw at (ax - 1, ay - 1), pressed one pixel further right and down.
        if (FDropBtnState == isNormal) {
            canvas.SetPenColor(fontColor);
            DrawPathArrow(canvas, ax - 1, ay - 1, true, false);
        } else {
            // One column wider than the button so its right side line falls at areaLeft +
            // PathDropBtnWidth.
            const TRect b{areaLeft, r.Top, areaLeft + PathDropBtnWidth + 1, r.Bottom};
            if (FOwnerDraw && OnOwnerDraw)
                OnOwnerDraw(this, canvas, b, QString(), FDropBtnState, true);
            else {
                DrawSegment(canvas, b, QString(), FDropBtnState, true, false);
                canvas.SetPenColor(fontColor);
                if (FDropBtnState == isButtonHot)
                    DrawPathArrow(canvas, ax - 1, ay - 1, true, false);
                else
                    DrawPathArrow(canvas, ax, ay, true, false);
            }
        }
    }
}

// Draws into FBmp and returns it; QImage's implicit sharing makes the returned image a shallow
// copy until either side changes.
QImage TgwPathViewer::RenderBar(qreal ADevicePixelRatio)
{
    DrawPath(FBmp, ADevicePixelRatio);
    return FBmp;
}

void TgwPathViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The device the pixels go to: the window's backing store, or the image
    // that render() or grab() paints the bar into.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    // Uses the target device's ratio when it reports one, so images from render() or grab() get
    // their own density, else the widget's ratio.
    DrawPath(FBmp,
             device && device->devicePixelRatio() > 0 ? device->devicePixelRatio() : devicePixelRatioF());
    painter.drawImage(0, 0, FBmp);
}

void TgwPathViewer::UpdateView()
{
    repaint();
}

void TgwPathViewer::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    if (FInShutdown)
        return;
    // Whether the leading parts fit depends on the width, so the offset is recomputed before the
    // next paint.
    FPathOffset = CalcPathOffset();
    update();
}

// --- Mouse ---

void TgwPathViewer::OpenSubItemPopup()
{
    // Runs only when the current press or key step started on a popup arrow (FPopUp) and HitTest
    // found a popup path.
    if (!FPopUp || FPopupPath.empty())
        return;
    // Handlers and the menu's nested event loop can delete the widget, so each step after them
    // checks this pointer.
    QPointer<TgwPathViewer> self(this);
    if (AutoPopup) {
        {
            // The wait cursor covers only the filling of the menu and is restored before exec
            // shows it.
            TWaitCursor wait;
            FMenu->clear();
            FMenu->setLayoutDirection(FRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
            if (OnPopup)
                OnPopup(this, FPopupPath, FPathOffset, FPathIdx, FMenu);
        }
        if (!self)
            return;
        QAction* chosen = FMenu->exec(FPopupPos);
        if (!self)
            return;
        if (chosen && OnPopupClick)
            OnPopupClick(chosen);
    } else if (OnCustomPopup)
        OnCustomPopup(this, FPopupPath, FPathOffset, FPathIdx, FPopupPos.x(), FPopupPos.y());
    // A popup held by its owner ends when the owner says so.
    if (self && !FHeldPopup)
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(PopupDoneEventType())));
}

// Returns 0 when no popup is being opened or the widget is being destroyed; otherwise a fresh
// token. The filter is installed once, on the first hold. The counter skips 0 on wraparound: from
// the largest unsigned value ++ gives 0, and the second ++ gives 1. FHeldPos keeps the hot part so
// HitTest shows its arrow pressed.
unsigned TgwPathViewer::HoldPopup()
{
    if (!FPopUp || FInShutdown)
        return 0;
    if (!FHeldPopup)
        QCoreApplication::instance()->installEventFilter(this);
    FHeldPopup = ++FLastHeldPopup;
    if (!FHeldPopup)
        FHeldPopup = ++FLastHeldPopup;
    FHeldPos = FHotPos;
    update();
    return FHeldPopup;
}

void TgwPathViewer::EndHeldPopup(unsigned AWait)
{
    // Only the latest token ends the wait; a token from an earlier hold, or 0, does nothing.
    if (AWait != 0 && AWait == FHeldPopup)
        CancelHeldPopup();
}

void TgwPathViewer::CancelHeldPopup()
{
    if (!FHeldPopup)
        return;
    FHeldPopup = 0;
    // -2 matches no segment, since the first arrow uses -1 and parts use 0 upward.
    FHeldPos = -2;
    QCoreApplication::instance()->removeEventFilter(this);
    PopupDone();
}

// Tests only the column; the press's height is not checked.
bool TgwPathViewer::IsHeldArrowAt(int X)
{
    HitTest();
    const int index = FindPathSegment(FSegments, X);
    return index >= 0 && FSegments[size_t(index)].IsArrow && FSegments[size_t(index)].PartIndex == FHeldPos;
}

// Watches the whole application while a popup is held: what would close an
// open popup cancels the wait.
bool TgwPathViewer::FilterHeldPopup(QObject* AWatched, QEvent* AEvent)
{
    // Returns true only for an Escape in this widget's window, which is then swallowed; every
    // other event passes on after any cancel.
    auto* widget = qobject_cast<QWidget*>(AWatched);
    if (!widget)
        return false; // the window's copy of an event; the widget gets its own
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress: {
        // Presses on the bar are its own (mousePressEvent), also when they
        // travel on to its parents.
        if (widget == this)
            return false;
        // A parent also sees a press that propagates from the bar, so it is left alone when the
        // press's screen point lies inside the bar.
        if (widget->isAncestorOf(this)) {
            const QPointF global = static_cast<QMouseEvent*>(AEvent)->globalPosition();
            if (rect().contains(mapFromGlobal(global).toPoint()))
                return false;
        }
        CancelHeldPopup();
        return false;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(AEvent)->key() != Qt::Key_Escape || widget->window() != window())
            return false;
        CancelHeldPopup();
        return true; // as an open popup takes its Escape
    case QEvent::WindowDeactivate:
        // Only deactivation of the bar's own top-level window cancels the wait.
        if (widget == window())
            CancelHeldPopup();
        return false;
    default:
        return false;
    }
}

void TgwPathViewer::mousePressEvent(QMouseEvent* AEvent)
{
    QPointer<TgwPathViewer> self(this);
    // A held popup is ended by any press except one on the same arrow.
    if (FHeldPopup) {
        // A press on the arrow whose popup is being filled asks for nothing
        // new; any other press ends the wait and goes on as usual.
        if (IsHeldArrowAt(AEvent->position().toPoint().x())) {
            AEvent->accept();
            return;
        }
        CancelHeldPopup();
    }
    if (AEvent->button() == Qt::LeftButton) {
        FHotPt = AEvent->position().toPoint();
        HitTest();
        // While editing, a press on the extra or drop button closes the editor; presses elsewhere
        // keep it. The second HitTest runs with the button down so the button shows pressed.
        if (FInEdit) {
            if (FBtnState != isNormal)
                ExitEditMode();
            FButtonDown = true;
            HitTest();
            repaint();
            return;
        }
        // Remembers the part under the press; HitTest shows it pressed only while the point stays
        // on that same part.
        FBtnIdx = FHotPos;
        // True only for a press on a hot arrow; it makes release and leave events skip their
        // handling until PopupDone resets it.
        FPopUp = FState == isArrowHot;
        FButtonDown = true;
        repaint();
        OpenSubItemPopup();
        if (!self)
            return;
        // A press on empty bar space, off every segment and button, starts editing when AllowEdit
        // is set.
        if (FState == isNormal && FBtnState == isNormal && FDropBtnState == isNormal && AllowEdit && !FInEdit)
            DoEdit();
    }
    if (FState == isNormal)
        FPopupPath = FPath;
    QWidget::mousePressEvent(AEvent);
}

void TgwPathViewer::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // A press that opened a popup is finished by PopupDone, not by its release.
    if (FPopUp)
        return;
    FHotPt = AEvent->position().toPoint();
    HitTest();
    QPointer<TgwPathViewer> self(this);
    // FInButton from this HitTest says the release is still inside the bar. Press on part 2, drag
    // to part 3 and release: FHotPos differs from FBtnIdx, HitTest drops the pressed state, and no
    // click fires.
    if (FState == isButtonPressed && ClickSetPath && FInButton) {
        if (OnPathClick)
            OnPathClick(this, FPathIdx);
    } else if (FBtnState == isButtonPressed && FInButton) {
        if (OnBtnClick)
            OnBtnClick(this);
    } else if (FDropBtnState == isButtonPressed && FInButton) {
        if (OnDropBtnClick)
            OnDropBtnClick(this);
    }
    if (!self)
        return;
    FButtonDown = false;
    FPopUp = false;
    update();
    QWidget::mouseReleaseEvent(AEvent);
}

void TgwPathViewer::mouseMoveEvent(QMouseEvent* AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    // In key mode the mouse does not move the highlight: the first move stores a reference point,
    // and a move of more than 5 px on either axis from it ends key mode.
    if (FKeys) {
        if (FLastPoint == QPoint(-1, -1))
            FLastPoint = pos;
        else if (std::abs(pos.x() - FLastPoint.x()) > 5 || std::abs(pos.y() - FLastPoint.y()) > 5)
            FKeys = false;
    } else {
        FHotPt = pos;
        // HitTest sets FHotPos only on a hit, so clearing it here keeps a stale part from staying
        // hot when the pointer is off every segment.
        FHotPos = -2;
        update();
    }
    QWidget::mouseMoveEvent(AEvent);
}

void TgwPathViewer::enterEvent(QEnterEvent* AEvent)
{
    update();
    if (OnMouseEnter)
        OnMouseEnter(this);
    QWidget::enterEvent(AEvent);
}

void TgwPathViewer::hideEvent(QHideEvent* AEvent)
{
    CancelHeldPopup();
    QWidget::hideEvent(AEvent);
}

void TgwPathViewer::ResetHot()
{
    // (-1, -1) lies outside the widget, so the next HitTest finds nothing hot.
    FHotPt = QPoint(-1, -1);
    FHotPos = -2;
    FState = isNormal;
}

void TgwPathViewer::leaveEvent(QEvent* AEvent)
{
    // A popup opened by the current press keeps the bar as it is.
    if (FPopUp)
        return;
    FKeys = false;
    FButtonDown = false;
    FPopUp = false;
    ResetHot();
    update();
    if (OnMouseLeave)
        OnMouseLeave(this);
    QWidget::leaveEvent(AEvent);
}

// --- Focus and keyboard ---

void TgwPathViewer::focusInEvent(QFocusEvent* AEvent)
{
    QWidget::focusInEvent(AEvent);
    // Focus coming back from a popup of the bar is no new visit.
    if (FInShutdown || AEvent->reason() == Qt::PopupFocusReason)
        return;
    if (OnEnter)
        OnEnter(this);
    if (AllowKeyNav)
        KeyNavigate(Qt::Key_Home);
}

void TgwPathViewer::focusOutEvent(QFocusEvent* AEvent)
{
    // A popup of the bar takes the focus while it is open; its end resets
    // the bar's state (PopupDone). Resetting here would make the press that
    // opened it start editing.
    if (FInShutdown || AEvent->reason() == Qt::PopupFocusReason ||
        QApplication::activePopupWidget() != nullptr)
        return QWidget::focusOutEvent(AEvent);
    // A real loss of focus ends any held wait and clears every hot, pressed and popup state.
    CancelHeldPopup();
    if (OnExit)
        OnExit(this);
    FKeys = false;
    ResetHot();
    FPathIdx = -1;
    FPopupPath.clear();
    FButtonDown = false;
    FPopUp = false;
    update();
    QWidget::focusOutEvent(AEvent);
}

void TgwPathViewer::keyPressEvent(QKeyEvent* AEvent)
{
    // Keys are never handed on.
    if (AllowKeyNav)
        KeyNavigate(AEvent->key());
    AEvent->accept();
}

void TgwPathViewer::KeyNavigate(int AKey)
{
    // Each key ends a held wait; editing or an empty path ignores keys.
    CancelHeldPopup();
    if (FInEdit || FPaths.empty())
        return;
    FButtonDown = false;
    FKeys = true;
    FLastPoint = QPoint(-1, -1);
    const int y = height() / 2;
    // The key point for the start of the row, PathRowLeadIn px in from the leading edge.
    const QPoint home(FRightToLeft ? width() - PathRowLeadIn : PathRowLeadIn, y);
    // The first key with nothing hot only highlights the start of the row.
    if (FHotPos == -2) {
        FHotPt = home;
        HitTest();
        update();
        return;
    }
    HitTest(); // the row as it stands now
    const int count = int(FPaths.size());
    const int forward = FRightToLeft ? Qt::Key_Left : Qt::Key_Right;
    const int backward = FRightToLeft ? Qt::Key_Right : Qt::Key_Left;
    // The start is part -1, or the part just before the first shown one when leading parts are
    // hidden.
    auto atHome = [&] { return FHotPos == -1 || FHotPos == FPathOffset - 1; };
    if (AKey == forward || AKey == backward) {
        if (AKey == forward) {
            // Stepping forward past the last part wraps to the start.
            if (++FHotPos > count - 1)
                FHotPos = -1;
        } else {
            // Without a first arrow the start of the row is the first shown
            // part itself: stepping back from it wraps instead of staying.
            const int first = FArrowStyle == pvaNone ? FPathOffset : FPathOffset - 1;
            // With 4 parts, offset 2 and a back arrow, first is 1: from part 2 a step back gives
            // 1, which atHome turns into -1; from -1 a step back gives -2 < 1, so it wraps to part
            // 3.
            if (--FHotPos < first)
                FHotPos = count - 1;
        }
        if (atHome()) {
            FHotPos = -1;
            FHotPt = home;
        } else
            FHotPt = QPoint(PathKeyPointOfPart(FSegments, FHotPos, FRightToLeft), y);
        HitTest();
        update();
    } else if (AKey == Qt::Key_Up || AKey == Qt::Key_Down) {
        // Up or Down opens the popup of the highlighted part by aiming at its far end, where its
        // arrow is; FPopUp is set first because OpenSubItemPopup requires it.
        FBtnIdx = FHotPos;
        if (atHome()) {
            FHotPos = -1;
            FHotPt = home;
        } else
            FHotPt = QPoint(PathFarEndOfPart(FSegments, FHotPos, FRightToLeft), y);
        HitTest();
        FPopUp = true;
        FButtonDown = true;
        repaint();
        OpenSubItemPopup();
    } else if (AKey == Qt::Key_Return || AKey == Qt::Key_Enter) {
        // At the start x is -1, which hits no segment, so Enter there clicks nothing.
        FHotPt = atHome() ? QPoint(-1, y) : QPoint(PathKeyPointOfPart(FSegments, FHotPos, FRightToLeft), y);
        FBtnIdx = FHotPos;
        FButtonDown = true;
        HitTest();
        QPointer<TgwPathViewer> self(this);
        if (FState == isButtonPressed && ClickSetPath && OnPathClick)
            OnPathClick(this, FPathIdx);
        if (!self)
            return;
        FButtonDown = false;
        HitTest();
    }
}

void TgwPathViewer::PopupDone()
{
    if (FInShutdown)
        return;
    // In key mode the highlight is kept so navigation can go on from the same part.
    if (!FKeys)
        ResetHot();
    FKeys = false;
    FPathIdx = -1;
    FPopupPath.clear();
    FButtonDown = false;
    FPopUp = false;
    repaint();
}

// Catches the event posted by OpenSubItemPopup and runs PopupDone; every other event goes to
// QWidget.
bool TgwPathViewer::event(QEvent* AEvent)
{
    if (AEvent->type() == PopupDoneEventType()) {
        PopupDone();
        return true;
    }
    return QWidget::event(AEvent);
}

// --- In-place editing ---

void TgwPathViewer::DoEdit()
{
    CancelHeldPopup();
    if (FInEdit) {
        // Already editing: one editor only.
        if (FPathEdit)
            FPathEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Space kept free for the buttons plus 8 px, so the editor never covers them.
    const int margin = 8 + (FButton ? PathBtnWidth : 0) + (FDropDown ? PathDropBtnWidth : 0);
    auto* edit = new QLineEdit(this);
    FPathEdit = edit;
    FInEdit = true;
    try {
        edit->hide();
        edit->setFrame(false);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, ColorToQColor(FColor));
        edit->setPalette(palette);
        // In right-to-left mode the buttons sit on the left, so the editor starts after them.
        const int left =
            4 + (FRightToLeft ? (FButton ? PathBtnWidth : 0) + (FDropDown ? PathDropBtnWidth : 0) : 0);
        edit->setFont(font());
        // The text must fit whatever unit the font was given in.
        const int editHeight = std::max(QFontInfo(font()).pointSize() + 6, QFontMetrics(font()).height() + 2);
        edit->setGeometry(left, (height() - editHeight) / 2, width() - margin, editHeight);
        edit->installEventFilter(this);
        std::string text = FPath;
        if (OnPathEdit)
            OnPathEdit(this, edit, text);
        // A handler that ends editing clears FPathEdit and schedules the editor's deletion, so
        // nothing more may touch it.
        if (FPathEdit != edit)
            return; // the handler ended editing
        // QFile::decodeName reads the bytes in the local file-name encoding; the Enter handler
        // turns the text back with QFile::encodeName.
        edit->setText(QFile::decodeName(QByteArray::fromStdString(text)));
        edit->selectAll();
        edit->show();
        repaint();
        edit->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        ExitEditMode();
        throw;
    }
}

// Hides the editor and defers its deletion; the focus goes back to the bar only if the editor held
// it.
void TgwPathViewer::ExitEditMode()
{
    if (!FInEdit)
        return;
    // Cleared first: the focus change below reaches the editor's handlers,
    // which must find editing already over.
    FInEdit = false;
    QLineEdit* edit = FPathEdit;
    FPathEdit = nullptr;
    if (edit) {
        edit->removeEventFilter(this);
        const bool hadFocus = edit->hasFocus();
        edit->hide();
        // Freed once its own handlers have returned.
        edit->deleteLater();
        if (hadFocus && parentWidget() && !FInShutdown)
            setFocus(Qt::OtherFocusReason);
    }
    if (!FInShutdown)
        update();
}

// Serves two roles: while a popup is held it watches the whole application, and it always watches
// the editor. Escape discards the edit; Enter passes the encoded text to OnEditedPath and then
// closes unless the handler deleted the widget; a focus loss closes the editor unless window
// activation or a popup took the focus.
bool TgwPathViewer::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (FHeldPopup && FilterHeldPopup(AWatched, AEvent))
        return true;
    if (FPathEdit && AWatched == FPathEdit) {
        if (AEvent->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(AEvent)->key();
            if (key == Qt::Key_Escape) {
                ExitEditMode();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                std::string text = QFile::encodeName(FPathEdit->text()).toStdString();
                QPointer<TgwPathViewer> self(this);
                if (OnEditedPath)
                    OnEditedPath(this, text);
                if (self)
                    ExitEditMode();
                return true;
            }
        } else if (AEvent->type() == QEvent::FocusOut) {
            // A popup or another window taking the activation is no leaving.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(AEvent)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                ExitEditMode();
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
