/*
 * Tests a path bar widget by sending it synthetic Qt events and reading back its state, its
 * segment layout and images it renders off screen. The fixture builds a 500x25 bar and records
 * every path click and custom popup request in vectors. Helpers locate a part's text or arrow
 * segment in the bar's own segment list, so tests never hard-code x positions. The popup-done
 * notice is a posted event that tests deliver explicitly, which lets them check the bar while a
 * popup is still pending. A derived fixture adds the edit callbacks and counts editor
 * destructions, which happen only once deferred deletes are processed.
 */
#include "controls/gwPathViewer.h"

#include "controls/PathBarFolders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Converts a bar colour to the opaque QRgb that QImage::pixel returns, so painted pixels can be
// compared with the bar's item colours directly.
QRgb ColorPixel(TColor AColor)
{
    return ColorToQColor(AColor).rgb();
}

// One recorded OnCustomPopup call; the tests expect Index to be the part whose arrow was pressed,
// or -1 for the back arrow together with Path "*".
struct TCustomPopupCall
{
    std::string Path;
    int Offset, Index, X, Y;
};

class PathViewer : public testing::Test
{
protected:
    // The handlers only record their arguments, so each test checks afterwards how many calls were
    // made and what they carried.
    void SetUp() override
    {
        // At a height of 25, the y of 12 used by On() is the middle row of the bar.
        Bar.resize(500, 25);
        Bar.AutoPopup = false;
        Bar.HasSubItems = true;
        Bar.OnPathClick = [this](TgwPathViewer*, int AIdx) { Clicks.push_back(AIdx); };
        Bar.OnCustomPopup = [this](TgwPathViewer*, const std::string& APath, int AOffset, int AIndex, int X,
                                   int Y) {
            Popups.push_back({APath, AOffset, AIndex, X, Y});
        };
    }

    void ShowFolder(const std::string& AFolder, const QString& ALabel = "Home")
    {
        // The first argument gives the parts that are shown, label first, and the second keeps the
        // full folder as the stored path; a right press on empty bar later returns that stored
        // path.
        Bar.SetPathParts(PathBarPartsOfFolder(AFolder, ALabel), AFolder);
    }

    void Mouse(QEvent::Type AType, QPoint APos, Qt::MouseButton AButton = Qt::LeftButton)
    {
        // Sets the buttons held the way a real mouse would: a press holds its own button, a
        // release holds none, and a move holds the left button only while a left press is pending.
        // For example, after a right press, a move reports no held button because Pressed stays
        // false.
        Qt::MouseButtons held = AType == QEvent::MouseButtonPress ? Qt::MouseButtons(AButton) : Qt::NoButton;
        if (AType == QEvent::MouseMove)
            held = Pressed ? Qt::LeftButton : Qt::NoButton;
        if (AType == QEvent::MouseButtonPress)
            Pressed = AButton == Qt::LeftButton;
        if (AType == QEvent::MouseButtonRelease)
            Pressed = false;
        // Moves carry Qt::NoButton as the event button. The global position comes from
        // mapToGlobal, so popup coordinates the bar computes from it can be compared with
        // mapToGlobal as well.
        QMouseEvent event(AType, QPointF(APos), QPointF(Bar.mapToGlobal(APos)),
                          AType == QEvent::MouseMove ? Qt::NoButton : AButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&Bar, &event);
    }

    // The middle of the text (or arrow) segment of a part.
    QPoint On(int APart, bool AArrow = false)
    {
        // The back arrow (IsFirstArrow) is skipped, so a part index always finds that part's own
        // segment.
        for (const TPathSegment& s : Bar.Segments())
            if (s.PartIndex == APart && s.IsArrow == AArrow && !s.IsFirstArrow)
                return {(s.Left + s.Right) / 2, 12};
        // Records a failure but returns a point left of the bar, so the test goes on and reports
        // its other checks too.
        ADD_FAILURE() << "part " << APart << " not shown";
        return {-1, -1};
    }

    // Same lookup as On() but returns the whole segment; callers that dereference it with * assume
    // the part is shown.
    std::optional<TPathSegment> Segment(int APart, bool AArrow)
    {
        for (const TPathSegment& s : Bar.Segments())
            if (s.PartIndex == APart && s.IsArrow == AArrow && !s.IsFirstArrow)
                return s;
        return std::nullopt;
    }

    void Key(int AKey)
    {
        // Only the press is sent; each press is one navigation step.
        QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&Bar, &event);
    }

    // Delivers only the bar's posted popup-done events, standing for the popup closing; until then
    // PopupPending stays true.
    void PopupDoneArrives() { QCoreApplication::sendPostedEvents(&Bar, TgwPathViewer::PopupDoneEventType()); }

    TgwPathViewer Bar;
    std::vector<int> Clicks;
    std::vector<TCustomPopupCall> Popups;
    // Whether a left press is in progress, kept between the synthetic events so moves report the
    // held button.
    bool Pressed = false;
};

} // namespace

TEST_F(PathViewer, SetPathSplitsAtTheSeparatorKeepingBlanksAndBytes)
{
    struct TCase
    {
        std::string Path;
        std::vector<std::string> Parts;
    };
    // The table shows the rules: a leading or trailing separator yields no part, a doubled inner
    // one yields an empty part, spaces and inner newlines stay, tabs and line breaks at the ends
    // are dropped, and invalid UTF-8 bytes pass through unchanged.
    const std::vector<TCase> cases = {
        {"", {}},
        {"/", {}},
        {"Home/usr/share", {"Home", "usr", "share"}},
        {"/usr//share/", {"usr", "", "share"}},
        {" name /x ", {" name ", "x "}},
        {"\t\r\nname\n", {"name"}},
        {"a\nb/c", {"a\nb", "c"}},
        {"bad\xff\xfe/b", {"bad\xff\xfe", "b"}},
    };
    int changed = 0;
    // Expected to fire once per SetPath, the first empty path included.
    Bar.OnPathChanged = [&](TgwPathViewer*) { ++changed; };
    for (const TCase& c : cases) {
        Bar.SetPath(c.Path);
        EXPECT_EQ(Bar.PathParts(), c.Parts) << c.Path;
        EXPECT_EQ(Bar.Path(), c.Path);
    }
    EXPECT_EQ(changed, int(cases.size()));

    Bar.SetPath("bad\xff\xfe/b/c");
    // GetPathPart joins parts from the first index to the second, each followed by the separator.
    // Out-of-range ends are clamped: (1, 9) on bad, b, c gives "b/c/" and (-4, 0) gives the first
    // part alone. A reversed or past-the-end range gives "".
    EXPECT_EQ(Bar.GetPathPart(0, 1), "bad\xff\xfe/b/");
    EXPECT_EQ(Bar.GetPathPart(1, 9), "b/c/");
    EXPECT_EQ(Bar.GetPathPart(-4, 0), "bad\xff\xfe/");
    EXPECT_EQ(Bar.GetPathPart(2, 1), "");
    EXPECT_EQ(Bar.GetPathPart(5, 9), "");

    Bar.SetPath("a:b/c");
    // Changing the separator splits the stored text again: "a:b/c" with ':' becomes "a" and "b/c".
    Bar.SetPathSeparator(':');
    EXPECT_EQ(Bar.PathParts(), (std::vector<std::string>{"a", "b/c"}));
}

TEST_F(PathViewer, LinuxFolderShowsHomeRootAndNames)
{
    ShowFolder("/usr/share/doc", PathBarHomeLabel());
    EXPECT_EQ(Bar.PathParts(), (std::vector<std::string>{"Home", "/", "usr", "share", "doc"}));
    // An offset of zero or less means no leading part is hidden behind the back arrow.
    EXPECT_EQ(Bar.PathOffset() <= 0, true);
    // Every part of a wide bar is shown, the root "/" as a part of its own.
    for (int part = 0; part < 5; ++part)
        EXPECT_TRUE(Segment(part, false).has_value()) << part;
}

// Counts the 2x2 blocks of device pixels in the logical rectangle AArea that
// are not one colour: a picture drawn at one pixel per logical pixel and
// enlarged has none.
int FinerBlocks(const QImage& AImage, const QRect& AArea)
{
    int blocks = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x) {
            const QRgb first = AImage.pixel(2 * x, 2 * y);
            if (AImage.pixel(2 * x + 1, 2 * y) != first || AImage.pixel(2 * x, 2 * y + 1) != first ||
                AImage.pixel(2 * x + 1, 2 * y + 1) != first)
                ++blocks;
        }
    return blocks;
}

// On a screen with two device pixels per logical pixel the bar paints with
// device pixels: its text, glyphs and picture use the finer grid, and its
// lines still cover whole logical pixels.
TEST_F(PathViewer, PaintsAtTheScreensDevicePixelRatio)
{
    // A one-pixel red/blue checkerboard: drawn into 16 logical pixels at ratio 2 it keeps
    // differing neighbours inside each 2x2 block, but drawn at 16x16 and enlarged it would give
    // uniform blocks.
    QImage picture(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, (x + y) % 2 ? qRgb(200, 0, 0) : qRgb(0, 0, 200));
    Bar.SetImage(QIcon(QPixmap::fromImage(picture)));
    ShowFolder("/usr/share/doc");
    // Hovering part 2 draws its text segment hot, with side lines whose pixels are checked below.
    Mouse(QEvent::MouseMove, On(2));
    // A target of twice the bar's size with ratio 2, so render() paints in logical coordinates
    // onto device pixels.
    QImage target(Bar.width() * 2, Bar.height() * 2, QImage::Format_RGB32);
    target.setDevicePixelRatio(2);
    target.fill(Qt::white);
    Bar.render(&target);
    EXPECT_EQ(Bar.State(), isButtonHot);
    const TPathSegment text = *Segment(2, false);
    EXPECT_GT(FinerBlocks(target, QRect(text.Left + 2, 1, text.Right - text.Left - 4, Bar.height() - 2)), 0)
        << "text";
    // The picture is expected 16 logical pixels wide at x 4, centred vertically: (25 - 16) / 2 =
    // 4.
    EXPECT_GT(FinerBlocks(target, QRect(4, (Bar.height() - 16) / 2, 16, 16)), 0) << "picture";
    const int lineColor = int(ColorPixel(Bar.ItemColor(pvcBtnPenNorm)));
    // Logical pixel (text.Left, 12) covers device columns 2*Left and 2*Left+1 and rows 24 and 25;
    // both corners must have the line colour, so the line spans a whole logical pixel.
    for (const QPoint& device : {QPoint(2 * text.Left, 24), QPoint(2 * text.Left + 1, 25)})
        EXPECT_EQ(int(target.pixel(device)), lineColor) << device.x() << "," << device.y();
    // The bar drawn off screen for that screen matches what was painted.
    const QImage offScreen = Bar.RenderBar(2);
    EXPECT_EQ(offScreen.size(), target.size());
    EXPECT_EQ(offScreen.devicePixelRatio(), 2);
}

TEST_F(PathViewer, HotStatesAndTheirPainting)
{
    ShowFolder("/usr/share/doc");
    Mouse(QEvent::MouseMove, On(2));
    QImage bar = Bar.RenderBar();
    EXPECT_EQ(Bar.State(), isButtonHot);
    EXPECT_EQ(Bar.HotPos(), 2);
    // Segments are captured once while hot and reused for the later states, so the tests expect
    // the layout not to move with the hot state.
    const TPathSegment text = *Segment(2, false), arrow = *Segment(2, true);
    // Hot text: side lines in the norm pen; its arrow is drawn hot as well.
    EXPECT_EQ(bar.pixel(text.Left, 12), ColorPixel(Bar.ItemColor(pvcBtnPenNorm)));
    EXPECT_EQ(bar.pixel(text.Right - 1, 12), ColorPixel(Bar.ItemColor(pvcBtnPenNorm)));
    EXPECT_EQ(bar.pixel(arrow.Right - 1, 12), ColorPixel(Bar.ItemColor(pvcBtnPenNorm)));
    // The text segment of another part stays plain.
    const TPathSegment other = *Segment(3, false);
    // Sampled one pixel inside the left edge, where a plain segment shows the window colour and no
    // side line.
    EXPECT_EQ(bar.pixel(other.Left + 1, 12), ColorPixel(clWindow));

    Mouse(QEvent::MouseMove, On(2, true));
    bar = Bar.RenderBar();
    EXPECT_EQ(Bar.State(), isArrowHot);
    // Hot arrow: the text segment turns grey, the arrow keeps the norm pen.
    EXPECT_EQ(bar.pixel(text.Left, 12), ColorPixel(Bar.ItemColor(pvcBtnPenGray)));
    EXPECT_EQ(bar.pixel(arrow.Left - 1, 12), ColorPixel(Bar.ItemColor(pvcBtnPenNorm)));

    // Pressed: shading on the top row, the arrow glyph turns down.
    Mouse(QEvent::MouseButtonPress, On(3));
    bar = Bar.RenderBar();
    EXPECT_EQ(Bar.State(), isButtonPressed);
    const TPathSegment pressed = *Segment(3, false);
    // A pressed segment is shaded with two colours on its top rows, the first at (Left+1, 1) and
    // the second at (Left+2, 2).
    EXPECT_EQ(bar.pixel(pressed.Left + 1, 1), ColorPixel(Bar.ItemColor(pvcBtnPenShade1)));
    EXPECT_EQ(bar.pixel(pressed.Left + 2, 2), ColorPixel(Bar.ItemColor(pvcBtnPenShade2)));

    Mouse(QEvent::MouseButtonRelease, On(3));
    QEvent leave(QEvent::Leave);
    // Leaving the bar after the release clears the highlight; -2 is the value the tests expect
    // when nothing is hot.
    QCoreApplication::sendEvent(&Bar, &leave);
    Bar.RenderBar();
    EXPECT_EQ(Bar.State(), isNormal);
    EXPECT_EQ(Bar.HotPos(), -2);
}

TEST_F(PathViewer, ClickRaisesPathClickOnlyWhenPressAndReleaseMeetOnOnePart)
{
    ShowFolder("/usr/share/doc");
    struct TCase
    {
        const char* Name;
        int PressPart;
        int ReleasePart;
        int ReleaseY;
        std::vector<int> Expected;
    };
    // Y 40 is below the 25-pixel bar. Y 0 lies inside the widget but is still expected to cancel
    // the click, like a release off the part.
    const TCase cases[] = {
        {"same part", 3, 3, 12, {3}},
        {"the root part", 1, 1, 12, {1}},
        {"press on A, release on B", 2, 3, 12, {}},
        {"released below the bar", 2, 2, 40, {}},
        {"released above the bar", 2, 2, 0, {}},
    };
    for (const TCase& c : cases) {
        Clicks.clear();
        Mouse(QEvent::MouseButtonPress, On(c.PressPart));
        QPoint release = On(c.ReleasePart);
        release.setY(c.ReleaseY);
        // A move goes before the release, so the bar sees the pointer leave the pressed part as a
        // real drag would.
        Mouse(QEvent::MouseMove, release);
        Mouse(QEvent::MouseButtonRelease, release);
        EXPECT_EQ(Clicks, c.Expected) << c.Name;
        // Presses on text segments never open a popup.
        EXPECT_TRUE(Popups.empty()) << c.Name;
    }
    // Moving off the pressed part shows it normal, moving back shows it pressed.
    Mouse(QEvent::MouseButtonPress, On(2));
    Mouse(QEvent::MouseMove, On(3));
    Bar.RenderBar();
    EXPECT_EQ(Bar.State(), isNormal);
    Mouse(QEvent::MouseMove, On(2));
    Bar.RenderBar();
    EXPECT_EQ(Bar.State(), isButtonPressed);
    Mouse(QEvent::MouseButtonRelease, On(2));
    // Going back to the pressed part and releasing there still counts as one click.
    EXPECT_EQ(Clicks, std::vector<int>{2});
}

TEST_F(PathViewer, ArrowPressOpensThePopupOfItsPartOnce)
{
    // The home label's length must not matter: the folder comes from the index.
    ShowFolder("/usr/share/doc", "Persönlicher Ordner");
    // Parts are Home, "/", usr, share, doc; the arrow of index 3 belongs to "share", whose folder
    // is "/usr/share".
    const TPathSegment arrow = *Segment(3, true);
    Mouse(QEvent::MouseButtonPress, On(3, true));
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0].Index, 3);
    EXPECT_EQ(Popups[0].Offset, 0);
    EXPECT_EQ(PathBarFolderOfPart(Bar.PathParts(), Popups[0].Index), "/usr/share");
    // The popup is anchored 35 pixels left of the arrow's right edge, on the bar's bottom row
    // (height 25 gives y 24), in global coordinates.
    EXPECT_EQ(QPoint(Popups[0].X, Popups[0].Y), Bar.mapToGlobal(QPoint(arrow.Right - 35, Bar.height() - 1)));
    EXPECT_TRUE(Bar.PopupPending());
    // The release of the press that opened the popup clicks nothing.
    Mouse(QEvent::MouseButtonRelease, On(3, true));
    EXPECT_TRUE(Clicks.empty());
    PopupDoneArrives();
    EXPECT_FALSE(Bar.PopupPending());
    // Once the popup is done, the highlight and PopupPath are cleared and no second popup request
    // is made.
    EXPECT_EQ(Bar.HotPos(), -2);
    EXPECT_EQ(Bar.PopupPath(), "");
    EXPECT_EQ(Popups.size(), 1u);
}

TEST_F(PathViewer, BackArrowStandsForTheHiddenParts)
{
    ShowFolder("/usr/share/doc/some-rather-long-folder-name/and-another-one");
    // At 260 pixels wide the leading parts no longer fit; the bar is rendered at this width before
    // PathOffset is read.
    Bar.resize(260, 25);
    Bar.RenderBar();
    ASSERT_GT(Bar.PathOffset(), 0);
    const TPathSegment back = Bar.Segments().front();
    ASSERT_TRUE(back.IsFirstArrow);
    // Rendered before the press, so the back arrow is captured in its plain state.
    const QImage image = Bar.RenderBar();
    Mouse(QEvent::MouseButtonPress, {(back.Left + back.Right) / 2, 12});
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0].Index, -1);
    EXPECT_EQ(Popups[0].Path, "*");
    // The back arrow's popup carries how many leading parts are hidden.
    EXPECT_EQ(Popups[0].Offset, Bar.PathOffset());
    Mouse(QEvent::MouseButtonRelease, {(back.Left + back.Right) / 2, 12});
    PopupDoneArrives();
    // The back chevrons are drawn in the font colour on a plain bar.
    const int gx = back.Right - 12, gy = (23 - 7) / 2 + 2;
    EXPECT_EQ(image.pixel(gx + 2, gy), QApplication::palette().color(QPalette::WindowText).rgb());
}

TEST_F(PathViewer, KeyboardWalksOverEveryPartEvenNarrowOnes)
{
    Bar.AllowKeyNav = true;
    // An empty part (doubled separator) is the narrowest there is.
    Bar.SetPath("Home/a//bb/ccc");
    ASSERT_EQ(Bar.PathParts().size(), 5u);
    // A Tab focus-in is expected to start keyboard mode with part 0 hot.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&Bar, &focusIn);
    EXPECT_TRUE(Bar.KeyboardMode());
    EXPECT_EQ(Bar.HotPos(), 0);
    for (int expected : {1, 2, 3, 4}) {
        Key(Qt::Key_Right);
        EXPECT_EQ(Bar.HotPos(), expected);
        EXPECT_EQ(Bar.State(), isButtonHot) << expected;
    }
    Key(Qt::Key_Right); // past the last part: back to the start
    EXPECT_EQ(Bar.HotPos(), 0);
    Key(Qt::Key_Left); // before the first: the last part
    EXPECT_EQ(Bar.HotPos(), 4);
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    EXPECT_EQ(Bar.HotPos(), 2);
    // Return clicks the hot part and Down opens its popup, as a press on its arrow would.
    Key(Qt::Key_Return);
    EXPECT_EQ(Clicks, std::vector<int>{2});
    Key(Qt::Key_Down);
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0].Index, 2);
    PopupDoneArrives();
    // After a popup opened by a key the highlight stays.
    EXPECT_EQ(Bar.HotPos(), 2);

    // Small mouse moves keep the keyboard highlight, larger ones end it.
    Key(Qt::Key_Right);
    // A move of 4 and 3 pixels keeps keyboard mode, but the next one, 6 pixels to the right, ends
    // it.
    Mouse(QEvent::MouseMove, {300, 12});
    Mouse(QEvent::MouseMove, {304, 15});
    EXPECT_TRUE(Bar.KeyboardMode());
    Mouse(QEvent::MouseMove, {310, 12});
    EXPECT_FALSE(Bar.KeyboardMode());
}

TEST_F(PathViewer, KeyboardReachesTheBackArrowWhenPartsAreHidden)
{
    Bar.AllowKeyNav = true;
    ShowFolder("/usr/share/doc/some-rather-long-folder-name/and-another-one");
    Bar.resize(300, 25);
    Bar.RenderBar();
    const int offset = Bar.PathOffset();
    ASSERT_GT(offset, 0);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&Bar, &focusIn);
    // With hidden parts, keyboard focus starts on the back arrow, at index offset - 1, drawn as a
    // hot arrow.
    EXPECT_EQ(Bar.HotPos(), offset - 1); // the back arrow
    EXPECT_EQ(Bar.State(), isArrowHot);
    Key(Qt::Key_Right);
    EXPECT_EQ(Bar.HotPos(), offset);
    Key(Qt::Key_Left);
    EXPECT_EQ(Bar.HotPos(), offset - 1);
    Key(Qt::Key_Left);
    // Left from the back arrow wraps to the last part, and Right from the last part wraps to the
    // back arrow.
    EXPECT_EQ(Bar.HotPos(), int(Bar.PathParts().size()) - 1);
    Key(Qt::Key_Right); // past the last: the back arrow again
    Key(Qt::Key_Down);
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0].Index, -1);
}

// Shows "/usr/share". OnPathEdit counts edit starts and puts "/last/scanned" into the editor's
// starting text; OnEditedPath records each committed text.
class PathViewerEditing : public PathViewer
{
protected:
    void SetUp() override
    {
        PathViewer::SetUp();
        ShowFolder("/usr/share");
        Bar.OnPathEdit = [this](TgwPathViewer*, QLineEdit*, std::string& APath) {
            ++Starts;
            APath = "/last/scanned";
        };
        Bar.OnEditedPath = [this](TgwPathViewer*, std::string& APath) { Edited.push_back(APath); };
    }

    // A press on the empty bar right of the parts.
    QLineEdit* StartEditing()
    {
        // x 480 of a 500-pixel bar is right of the two parts of "/usr/share"; a click there is
        // expected to open the editor.
        Mouse(QEvent::MouseButtonPress, {480, 12});
        Mouse(QEvent::MouseButtonRelease, {480, 12});
        QLineEdit* editor = Bar.Editor();
        if (editor)
            QObject::connect(editor, &QObject::destroyed, &Context, [this] { ++Freed; });
        return editor;
    }

    void EditorKey(QLineEdit* AEditor, int AKey)
    {
        QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
        QCoreApplication::sendEvent(AEditor, &event);
    }

    // Delivers pending deferred deletes for all objects; editors the bar ends are destroyed only
    // here, which Freed counts.
    void DeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    int Starts = 0;
    int Freed = 0;
    // Goes before the bar: an editor the bar frees at the end reports to no one.
    QObject Context;
    std::vector<std::string> Edited;
};

TEST_F(PathViewerEditing, EnterReportsTheTextAndEndsOnce)
{
    QLineEdit* editor = StartEditing();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(Bar.InEdit());
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(editor->text(), "/last/scanned");
    editor->setText("rel/../dir name ");
    EditorKey(editor, Qt::Key_Return);
    // The text is reported as typed: "..", the relative start and the trailing space all stay.
    EXPECT_EQ(Edited, std::vector<std::string>{"rel/../dir name "});
    EXPECT_FALSE(Bar.InEdit());
    // Editor() is null right after ending, though the widget is freed only after the deferred
    // deletes.
    EXPECT_EQ(Bar.Editor(), nullptr);
    DeferredDeletes();
    EXPECT_EQ(Freed, 1);
}

TEST_F(PathViewerEditing, EscapeAndFocusLossEndWithoutReporting)
{
    for (bool escape : {true, false}) {
        Freed = 0;
        QLineEdit* editor = StartEditing();
        ASSERT_NE(editor, nullptr);
        if (escape)
            EditorKey(editor, Qt::Key_Escape);
        else {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(editor, &out);
        }
        EXPECT_FALSE(Bar.InEdit()) << escape;
        DeferredDeletes();
        EXPECT_EQ(Freed, 1) << escape;
    }
    EXPECT_TRUE(Edited.empty());
    // A window switch is no leaving.
    QLineEdit* editor = StartEditing();
    // A focus loss caused by a window switch keeps the editor open.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(editor, &out);
    EXPECT_TRUE(Bar.InEdit());
}

TEST_F(PathViewerEditing, SecondStartRefocusesTheOneEditor)
{
    QLineEdit* editor = StartEditing();
    ASSERT_NE(editor, nullptr);
    // Calls while an editor is open neither run OnPathEdit again nor create a second QLineEdit.
    Bar.DoEdit();
    Bar.DoEdit();
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Bar.findChildren<QLineEdit*>().size(), 1);
    EXPECT_EQ(Bar.Editor(), editor);
}

TEST_F(PathViewerEditing, EndingFromInsideTheHandlerReleasesTheEditorOnce)
{
    Bar.OnEditedPath = [this](TgwPathViewer* ABar, std::string& APath) {
        Edited.push_back(APath);
        // Ending twice from inside the report handler must still free the editor once.
        ABar->ExitEditMode();
        ABar->ExitEditMode();
    };
    QLineEdit* editor = StartEditing();
    ASSERT_NE(editor, nullptr);
    EditorKey(editor, Qt::Key_Enter);
    EXPECT_EQ(Edited.size(), 1u);
    DeferredDeletes();
    EXPECT_EQ(Freed, 1);
    EXPECT_FALSE(Bar.InEdit());
    // A press on a part after editing clicks as usual.
    Mouse(QEvent::MouseButtonPress, On(2));
    Mouse(QEvent::MouseButtonRelease, On(2));
    EXPECT_EQ(Clicks, std::vector<int>{2});
}

TEST_F(PathViewerEditing, EditModeDrawsNoSegments)
{
    Mouse(QEvent::MouseMove, On(2));
    const QImage before = Bar.RenderBar();
    const TPathSegment text = *Segment(2, false);
    EXPECT_EQ(before.pixel(text.Left, 12), ColorPixel(Bar.ItemColor(pvcBtnPenNorm)));
    ASSERT_NE(StartEditing(), nullptr);
    const QImage during = Bar.RenderBar();
    // Every pixel of the middle row but the borders is expected in the window colour: no segment
    // is drawn while editing.
    for (int x = 1; x < during.width() - 1; ++x)
        ASSERT_EQ(during.pixel(x, 12), ColorPixel(clWindow)) << x;
}

TEST_F(PathViewer, EndButtonsClickAndRightPressLeavesThePath)
{
    ShowFolder("/usr");
    // Adds the two end buttons: the extra button is sampled at w - 10 and the drop button beside
    // it at w - 34.
    Bar.SetButton(true);
    Bar.SetDropDown(true);
    int buttonClicks = 0, dropClicks = 0;
    Bar.OnBtnClick = [&](TgwPathViewer*) { ++buttonClicks; };
    Bar.OnDropBtnClick = [&](TgwPathViewer*) { ++dropClicks; };
    // With editing off, a release on the empty bar does nothing.
    Bar.AllowEdit = false;
    const int w = Bar.width();
    struct TCase
    {
        QPoint Press, Release;
        int Buttons, Drops;
    };
    // The click goes to the button under the release; a press on the drop button released on the
    // extra one clicks the extra one.
    const TCase cases[] = {
        {{w - 10, 12}, {w - 10, 12}, 1, 0}, // the extra button
        {{w - 34, 12}, {w - 34, 12}, 0, 1}, // the drop button beside it
        {{w - 34, 12}, {w - 10, 12}, 1, 0}, // released on the other button
        {{w - 10, 12}, {w - 80, 12}, 0, 0}, // released on the empty bar
    };
    for (const TCase& c : cases) {
        buttonClicks = dropClicks = 0;
        Mouse(QEvent::MouseButtonPress, c.Press);
        Mouse(QEvent::MouseButtonRelease, c.Release);
        EXPECT_EQ(buttonClicks, c.Buttons) << c.Press.x() << "->" << c.Release.x();
        EXPECT_EQ(dropClicks, c.Drops) << c.Press.x() << "->" << c.Release.x();
    }
    EXPECT_TRUE(Clicks.empty());

    // A right press on no part leaves the whole stored path for a context menu.
    Mouse(QEvent::MouseButtonPress, {w - 80, 12}, Qt::RightButton);
    EXPECT_EQ(Bar.PopupPath(), "/usr");
    Mouse(QEvent::MouseButtonRelease, {w - 80, 12}, Qt::RightButton);
}

TEST_F(PathViewer, OwnerDecidesTheFirstArrow)
{
    ShowFolder("/usr/share");
    std::optional<TpvArrow> style;
    // The owner's handler may change the arrow style; Segments() is expected to consult it again
    // on each call, since style is set between two calls.
    Bar.OnDrawArrow = [&](TgwPathViewer*, int, TpvArrow& AStyle) {
        if (style)
            AStyle = *style;
    };
    EXPECT_FALSE(Bar.Segments().front().IsFirstArrow);
    style = pvaNormal;
    const std::vector<TPathSegment> row = Bar.Segments();
    ASSERT_TRUE(row.front().IsFirstArrow);
    EXPECT_EQ(row.front().PartIndex, -1);
    // A press on it opens the popup of the hidden parts (none here).
    Mouse(QEvent::MouseButtonPress, {(row.front().Left + row.front().Right) / 2, 12});
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0].Index, -1);
    EXPECT_EQ(Popups[0].Path, "*");
}
