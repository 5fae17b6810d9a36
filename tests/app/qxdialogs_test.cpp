// Message boxes on the GUI thread and the centred default window rectangle.
#include "app/QxDialogs.h"
#include "core/GnuGettext.h"
#include "core/SysUtils.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// One box as the handler received it; boxes are pushed in call order, so the index matches the
// order of the calls.
struct TShownBox
{
    TMessageBoxKind Kind;
    QString Caption;
    QString Msg;
};

// Records every box and answers with a fixed choice.
class QxDialogsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // SetMessageBoxHandler returns the handler it replaces; TearDown puts it back so later
        // tests do not reach this fixture's lambda.
        FPrevious =
            SetMessageBoxHandler([this](TMessageBoxKind kind, const QString& caption, const QString& msg) {
                FShown.push_back({kind, caption, msg});
                return FAnswer;
            });
    }
    void TearDown() override { SetMessageBoxHandler(FPrevious); }

    TMessageBoxHandler FPrevious;
    std::vector<TShownBox> FShown;
    // The answer every question gets. A test may change it between calls, and only later boxes see
    // the new value.
    bool FAnswer = true;
};

} // namespace

TEST_F(QxDialogsTest, EachBoxHasItsCaptionKindAndAnswer)
{
    ShowError("disk full");
    EXPECT_TRUE(AskConfirmation("Delete?"));
    EXPECT_TRUE(AskWarning("Really?"));
    FAnswer = false;
    EXPECT_FALSE(AskConfirmation("Delete?"));
    EXPECT_FALSE(AskWarning("Really?"));
    // The literal is split so that the 'e' is not read as one more hex digit of the escape before
    // it.
    ShowExceptionError(Exception(QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                   "e")));
    // A std::exception that is not an Exception still gives an error box; its text is what()
    // reports, checked below as "plain".
    ShowExceptionError(std::runtime_error("plain"));

    // One ShowError, two each of AskConfirmation and AskWarning, and two ShowExceptionError.
    // FAnswer changes the answers only, never the kind or the caption.
    ASSERT_EQ(FShown.size(), 7u);
    const TMessageBoxKind kinds[] = {mbkError,   mbkConfirmation, mbkWarning, mbkConfirmation,
                                     mbkWarning, mbkError,        mbkError};
    const char* captions[] = {"Error",   "Confirmation", "Warning", "Confirmation",
                              "Warning", "Error",        "Error"};
    for (size_t i = 0; i < FShown.size(); ++i) {
        EXPECT_EQ(FShown[i].Kind, kinds[i]) << i;
        EXPECT_EQ(FShown[i].Caption, captions[i]) << i;
    }
    EXPECT_EQ(FShown[0].Msg, "disk full");
    EXPECT_EQ(FShown[5].Msg, QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                               "e"));
    EXPECT_EQ(FShown[6].Msg, "plain");
}

// No handler is set here, so real QMessageBox dialogs open. OnModalDialog's callback inspects each
// one and clicks in it.
TEST(QxDialogs, StandardBoxesOfferTheirButtonsAndReportYesOnly)
{
    struct Case
    {
        const char* ButtonText; // clicked in the box
        bool Expected;
    } cases[] = {{"&Yes", true}, {"&No", false}};
    // Covers all four pairs: the confirmation box and the warning box, each answered with Yes and
    // with No.
    for (bool warning : {false, true}) {
        for (const Case& c : cases) {
            QStringList buttons;
            QString title;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            OnModalDialog<QMessageBox>([&](QMessageBox* box) {
                title = box->windowTitle();
                icon = box->icon();
                for (QAbstractButton* button : box->buttons()) {
                    // The loop does not stop at the clicked button, so every button's text is
                    // collected.
                    buttons.append(button->text());
                    if (button->text() == c.ButtonText)
                        button->click();
                }
            });
            const bool answer = warning ? AskWarning("Sure?") : AskConfirmation("Sure?");
            EXPECT_EQ(answer, c.Expected);
            EXPECT_EQ(title, warning ? "Warning" : "Confirmation");
            EXPECT_EQ(icon, warning ? QMessageBox::Warning : QMessageBox::Question);
            // Sorting makes the check independent of the order in which the box lists its buttons.
            buttons.sort();
            EXPECT_EQ(buttons, QStringList({"&No", "&Yes"}));
        }
    }
    QString errorTitle;
    OnModalDialog<QMessageBox>([&](QMessageBox* box) {
        errorTitle = box->windowTitle();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        // An error box offers a single OK button and no choice; ShowError returns no answer.
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), "OK");
        box->buttons()[0]->click();
    });
    ShowError("broken");
    EXPECT_EQ(errorTitle, "Error");
}

// A name in a message cannot format the box, and a path 20,000 levels deep
// keeps the box and its button on the screen.
TEST(QxDialogs, MessagesArePlainTextFittedToTheScreen)
{
    // "/tmp" followed by 20,000 "/level" parts of 6 characters each, 120,004 characters in all.
    QString deep = QStringLiteral("/tmp");
    for (int i = 0; i < 20000; ++i)
        deep += QStringLiteral("/level");
    // Markup that a rich-text box would render, with a comment opener that would hide the rest; a
    // plain-text box shows it literally.
    const QString rich = QStringLiteral("cache<font color=\"#efefef\"><!--");
    for (const QString& message : {QStringLiteral("Cannot write file \"%1\". gone").arg(rich),
                                   QStringLiteral("Cannot write file \"%1\". gone").arg(deep)}) {
        bool seen = false;
        Qt::TextFormat format = Qt::AutoText;
        QString text;
        QSize size;
        // ShowError blocks in the box's modal loop, so the check is queued with a zero timer and
        // runs inside that loop once the box is active.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            format = box->textFormat();
            text = box->text();
            // adjustSize first, so the size read is the one the box takes for this text.
            box->adjustSize();
            size = box->size();
            box->buttons()[0]->click();
        });
        ShowError(message);
        // If the timer never found a box, the checks below would only compare their initial
        // values.
        ASSERT_TRUE(seen);
        EXPECT_EQ(format, Qt::PlainText);
        // Both the start and the end of the message must be in the text: neither end of a long
        // path is cut off.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot write file \""))) << text.left(80).toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("\". gone"))) << text.right(80).toStdString();
        // availableGeometry leaves out areas such as panels, so the box must fit where windows can
        // be placed.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE(size.width(), screen.width());
        EXPECT_LE(size.height(), screen.height());
    }
}

TEST(QxDialogs, DefaultWindowRectCases)
{
    // QRect takes x, y, width and height; TRect holds Left, Top, Right and Bottom, with Right =
    // Left + Width.
    struct Case
    {
        QRect Screen, WorkArea;
        int Width, Height;
        TRect Expected;
    } cases[] = {
        // Centred on the full screen, not the work area.
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 800, 600, {560, 240, 1360, 840}},
        // A narrow work area is filled; the other axis is still centred.
        {{0, 0, 700, 1080}, {0, 0, 700, 1040}, 800, 600, {0, 240, 700, 840}},
        {{0, 0, 1920, 700}, {0, 30, 1920, 650}, 800, 800, {560, 30, 1360, 680}},
        // An odd difference truncates.
        {{0, 0, 1025, 768}, {0, 0, 1025, 768}, 800, 600, {112, 84, 912, 684}},
        // A primary screen that is not at 0,0.
        {{1920, -200, 1280, 1024}, {1920, -200, 1280, 994}, 800, 600, {2160, 12, 2960, 612}},
        // Exactly the work area's size is centred.
        {{0, 0, 800, 600}, {0, 0, 800, 600}, 800, 600, {0, 0, 800, 600}},
    };
    // Trace of the first case: Left = (1920 - 800) / 2 = 560, Top = (1080 - 600) / 2 = 240. In the
    // fifth: Left = 1920 + (1280 - 800) / 2 = 2160 and Top = -200 + (1024 - 600) / 2 = 12. In the
    // third, 800 exceeds the work area's height of 650, so Top = 30 and Bottom = 30 + 650.
    for (const Case& c : cases) {
        const TRect r = GetDefaultWindowRect(c.Width, c.Height, c.Screen, c.WorkArea);
        EXPECT_EQ(r.Left, c.Expected.Left);
        EXPECT_EQ(r.Top, c.Expected.Top);
        EXPECT_EQ(r.Right, c.Expected.Right);
        EXPECT_EQ(r.Bottom, c.Expected.Bottom);
    }
    // Sizes far beyond the screen give the work area, never an overflow.
    const TRect huge = GetDefaultWindowRect(INT32_MAX, INT32_MIN, {0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    // Only the horizontal edges are checked, which span the work area's full width.
    EXPECT_EQ(huge.Left, 0);
    EXPECT_EQ(huge.Right, 1920);

    TRect r;
    // This overload takes the primary screen itself; the expectations hold on screens at least 200
    // by 100 pixels.
    GetDefaultWindowRect(200, 100, r);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(r.Left, screen.left() + (screen.width() - 200) / 2);
    EXPECT_EQ(r.Right - r.Left, 200);
    EXPECT_EQ(r.Bottom - r.Top, 100);
}
