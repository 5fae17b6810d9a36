// The delete's boxes and progress dialog show names as plain text on one
// line and never grow past the screen, whatever the name or depth of a path.
#include "shell/DeleteDialogs.h"
#include "shell/MessageText.h"
#include "shell/ShellFileOperation.h"

#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

const std::string RichName = "/tmp/cache<font color=\"#efefef\"><!--";

// A path of ALevels folders below /tmp.
std::string DeepPath(int ALevels)
{
    std::string path = "/tmp";
    for (int i = 0; i < ALevels; ++i)
        path += "/level";
    return path + "/last";
}

QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// What the next message box showed; it is answered with its escape button.
struct TSeenBox
{
    bool Seen = false;
    Qt::TextFormat Format = Qt::AutoText;
    QString Text;
    QSize Size;
};

// Through the modal helpers: a wrong box or none fails the test within
// their time instead of hanging it.
void AnswerNextBox(TSeenBox& ASeen)
{
    OnModalDialog<QMessageBox>([&ASeen](QMessageBox* ABox) {
        ASeen.Seen = true;
        ASeen.Format = ABox->textFormat();
        ASeen.Text = ABox->text();
        ABox->adjustSize();
        ASeen.Size = ABox->size();
        if (ABox->escapeButton() != nullptr)
            ABox->escapeButton()->click();
        else
            ABox->reject();
    });
}

} // namespace

// A name that looks like markup is shown as it is, and the rest of the
// question ("permanently") stays in view; a control character is marked.
TEST(DeleteDialogs, NamesArePlainTextOnOneLine)
{
    TDeleteDialogsWidgets dialogs(nullptr);
    TSeenBox seen;
    AnswerNextBox(seen);
    EXPECT_FALSE(dialogs.ConfirmDelete({RichName}, false));
    ASSERT_TRUE(seen.Seen);
    EXPECT_EQ(seen.Format, Qt::PlainText);
    EXPECT_TRUE(seen.Text.contains(QString::fromStdString("cache<font color=\"#efefef\"><!--"))) << seen.Text.toStdString();
    EXPECT_TRUE(seen.Text.contains(QStringLiteral("permanently"))) << seen.Text.toStdString();

    const std::string twoLines = "/tmp/first\nsecond\ttab";
    for (const QString& text : {TDeleteDialogsWidgets::ConfirmText({twoLines}, true),
                                TDeleteDialogsWidgets::PermanentQuestionText(twoLines),
                                TDeleteDialogsWidgets::ErrorText(twoLines, ShellErrorFromErrno(EACCES))}) {
        EXPECT_FALSE(text.contains(u'\n')) << text.toStdString();
        EXPECT_FALSE(text.contains(u'\t')) << text.toStdString();
        EXPECT_TRUE(text.contains(QChar(0x240A))) << text.toStdString();
    }

    TSeenBox error;
    AnswerNextBox(error);
    EXPECT_EQ(dialogs.AskOnError(RichName, ShellErrorFromErrno(EACCES)), TDeleteErrorAnswer::Cancel);
    ASSERT_TRUE(error.Seen);
    EXPECT_EQ(error.Format, Qt::PlainText);
    TSeenBox permanent;
    AnswerNextBox(permanent);
    EXPECT_FALSE(dialogs.AskDeletePermanently(RichName));
    ASSERT_TRUE(permanent.Seen);
    EXPECT_EQ(permanent.Format, Qt::PlainText);
}

// A path 20,000 levels deep: every box keeps its buttons on the screen, the
// path is elided in the middle (its start and its last name stay).
TEST(DeleteDialogs, ADeepPathFitsTheScreen)
{
    const std::string deep = DeepPath(20000);
    TDeleteDialogsWidgets dialogs(nullptr);
    const std::vector<std::function<void()>> asks{
        [&] { dialogs.ConfirmDelete({deep}, false); },
        [&] { dialogs.AskDeletePermanently(deep); },
        [&] { dialogs.AskOnError(deep, ShellErrorFromErrno(ENAMETOOLONG)); },
    };
    for (size_t i = 0; i < asks.size(); ++i) {
        TSeenBox seen;
        AnswerNextBox(seen);
        asks[i]();
        EndModalDialogWaits(); // a box that never came fails here, not in a later case
        ASSERT_TRUE(seen.Seen) << i;
        EXPECT_LE(seen.Size.width(), ScreenArea().width()) << i;
        EXPECT_LE(seen.Size.height(), ScreenArea().height()) << i;
        EXPECT_TRUE(seen.Text.contains(QChar(0x2026))) << i;
        EXPECT_TRUE(seen.Text.contains(QStringLiteral("/tmp/level"))) << i;
        EXPECT_TRUE(seen.Text.contains(QStringLiteral("/last"))) << i;
    }
}

// The progress dialog keeps its size while it shows deep paths and markup.
TEST(DeleteDialogs, TheProgressDialogNeverGrowsPastTheScreen)
{
    TDeleteDialogsWidgets dialogs(nullptr);
    dialogs.BeginProgress(false, [] {});
    QProgressDialog* progress = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QProgressDialog*>(widget); found && found->isVisible())
            progress = found;
    ASSERT_NE(progress, nullptr);
    dialogs.ShowProgress("/tmp/short");
    QApplication::processEvents();
    const QSize before = progress->size();
    for (const std::string& path : {DeepPath(20000), RichName, DeepPath(300)}) {
        dialogs.ShowProgress(path);
        QApplication::processEvents();
        EXPECT_LE(progress->width(), ScreenArea().width());
        EXPECT_LE(progress->height(), ScreenArea().height());
        EXPECT_EQ(progress->size(), before);
    }
    auto* label = progress->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    dialogs.EndProgress();
}

// Any message: plain lines with marked control characters; a word wider
// than the line is elided in the middle; short texts stay as they are.
TEST(MessageText, FitMessageTextTable)
{
    const QFontMetrics metrics(QApplication::font());
    const int width = 300;
    EXPECT_EQ(FitMessageText(QStringLiteral("Cannot write file \"/tmp/x\".\nDisk full"), metrics, width),
              QStringLiteral("Cannot write file \"/tmp/x\".\nDisk full"));
    EXPECT_EQ(FitMessageText(QStringLiteral("a\r\nb\tc"), metrics, width), QStringLiteral("a\nb") + QChar(0x2409) + "c");
    const QString deep = QString::fromStdString(DeepPath(2000));
    const QString fitted = FitMessageText(QStringLiteral("Cannot open ") + deep + QStringLiteral(" now"), metrics, width);
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("Cannot open /tmp/level"))) << fitted.toStdString();
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("/last now"))) << fitted.toStdString();
    EXPECT_TRUE(fitted.contains(QChar(0x2026)));
    for (const QString& word : fitted.split(u' '))
        EXPECT_LE(metrics.horizontalAdvance(word), width);
}

namespace {

// Every bidirectional formatting character: none may reach a box unmarked.
const char32_t BidiFormatChars[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                    0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};

TNotDeleted NotDeletedItem(const std::string& APath, TNotDeletedReason AReason)
{
    TNotDeleted item;
    item.Path = APath;
    item.Reason = AReason;
    return item;
}

// Whether AText holds a bidirectional formatting character other than the
// closed isolates that set names apart from their sentence.
bool HasLooseBidiChar(const QString& AText)
{
    for (const QString& line : AText.split(u'\n'))
        if (VisibleMessageChars(line) != line)
            return true;
    return false;
}

// The x position of character APos of ALine laid out as a box lays out a
// paragraph (direction from its own text).
qreal XOf(const QString& ALine, int APos)
{
    QTextLayout layout(ALine, QApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.lineAt(0).cursorToX(APos);
}

} // namespace

// A name that reverses text ("\u202Egnp.exe" would read "exe.png") shows its
// formatting characters as marks in every question and report, in the texts
// and in the boxes themselves.
TEST(DeleteDialogs, NamesThatReverseTextAreShownAsTheyAre)
{
    for (const char32_t c : BidiFormatChars) {
        const std::string path = "/tmp/" + QString::fromUcs4(&c, 1).toStdString() + "gnp.exe";
        const TNotDeleted changed = NotDeletedItem(path, TNotDeletedReason::Changed);
        TNotDeleted holds = NotDeletedItem("/tmp/x", TNotDeletedReason::Refused);
        holds.Refusal = TDeleteRefusal::HoldsMountPoint;
        holds.MountPoint = path;
        for (const QString& text : {TDeleteDialogsWidgets::ConfirmText({path}, false),
                                    TDeleteDialogsWidgets::PermanentQuestionText(path),
                                    TDeleteDialogsWidgets::ErrorText(path, ShellErrorFromErrno(EACCES)),
                                    TDeleteDialogsWidgets::NotDeletedText({changed, holds}),
                                    TDeleteDialogsWidgets::RefusedText({holds}, {path})}) {
            EXPECT_FALSE(HasLooseBidiChar(text)) << std::hex << uint32_t(c) << ": " << text.toStdString();
            EXPECT_TRUE(text.contains(QChar(0xFFFD) + QStringLiteral("gnp.exe"))) << std::hex << uint32_t(c);
        }
    }
    const std::string reversing = "/tmp/\u202Egnp.exe";
    TDeleteDialogsWidgets dialogs(nullptr);
    for (const std::function<void()>& ask : std::vector<std::function<void()>>{
             [&] { dialogs.ConfirmDelete({reversing}, true); },
             [&] { dialogs.AskDeletePermanently(reversing); },
             [&] { dialogs.AskOnError(reversing, ShellErrorFromErrno(EACCES)); },
             [&] { dialogs.ShowNotDeleted({NotDeletedItem(reversing, TNotDeletedReason::Changed)}); }}) {
        TSeenBox seen;
        AnswerNextBox(seen);
        ask();
        ASSERT_TRUE(seen.Seen);
        EXPECT_FALSE(HasLooseBidiChar(seen.Text)) << seen.Text.toStdString();
        EXPECT_TRUE(seen.Text.contains(QStringLiteral("\uFFFDgnp.exe"))) << seen.Text.toStdString();
    }
}

// A name of right-to-left letters at the start of a line would make the
// whole line right to left, its reason moving left of the name; set apart
// from the line, it leaves the sentence in its order.
TEST(DeleteDialogs, ANameCannotReorderItsSentence)
{
    const std::string hebrew = "/\xD7\x90\xD7\x91\xD7\x92/12";
    const QString reason = QStringLiteral("it changed since the scan");
    const QString report =
        TDeleteDialogsWidgets::NotDeletedText({NotDeletedItem(hebrew, TNotDeletedReason::Changed)});
    const QStringList lines = report.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    const QString& line = lines[1];
    const int reasonAt = int(line.indexOf(reason));
    ASSERT_GT(reasonAt, 0) << line.toStdString();
    EXPECT_FALSE(line.isRightToLeft()) << line.toStdString();
    for (int i = 0; i < reasonAt; ++i)
        EXPECT_LT(XOf(line, i), XOf(line, reasonAt)) << i << " of " << line.toStdString();

    // The same in any sentence: digits after a right-to-left name stay after it.
    const QString sentence = QStringLiteral("Moved ") +
                             NameInSentence(QFile::decodeName("\xD7\x90\xD7\x91")) +
                             QStringLiteral(" 12 times");
    const int twelve = int(sentence.indexOf(QStringLiteral("12")));
    for (int i = 0; i < twelve; ++i)
        EXPECT_LT(XOf(sentence, i), XOf(sentence, twelve)) << i;
}

// The questions' buttons have the keys of every other question: Alt+Y
// answers Yes; a delete for good still has No as its default.
TEST(DeleteDialogs, AltYAnswersYes)
{
    TDeleteDialogsWidgets dialogs(nullptr);
    const struct
    {
        std::function<bool()> Ask;
        bool NoByDefault;
    } cases[] = {
        {[&] { return dialogs.ConfirmDelete({"/tmp/a"}, true); }, false},
        {[&] { return dialogs.ConfirmDelete({"/tmp/a"}, false); }, true},
        {[&] {
             return dialogs.ConfirmDelete({"/tmp/a", "/tmp/b"}, false);
         },
         true},
        {[&] { return dialogs.AskDeletePermanently("/tmp/a"); }, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        OnModalDialog<QMessageBox>([&, i](QMessageBox* ABox) {
            QAbstractButton* no = ABox->escapeButton();
            ASSERT_NE(no, nullptr);
            EXPECT_EQ(no->text(), QStringLiteral("&No"));
            EXPECT_EQ(static_cast<QAbstractButton*>(ABox->defaultButton()) == no, cases[i].NoByDefault) << i;
            QAbstractButton* yes = nullptr;
            for (QAbstractButton* button : ABox->buttons())
                if (button != no)
                    yes = button;
            ASSERT_NE(yes, nullptr);
            EXPECT_EQ(yes->text(), QStringLiteral("&Yes"));
            // A key combination reaches the buttons of the active window.
            ABox->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(ABox)) << i;
            QTest::keyClick(ABox, Qt::Key_Y, Qt::AltModifier);
            // The key pressed the button; its click comes with the button's
            // own animation, which ends the box.
            ASSERT_TRUE(yes->isDown()) << i;
            QPointer<QMessageBox> box(ABox);
            while (box && box->isVisible())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        EXPECT_TRUE(cases[i].Ask()) << i;
        EndModalDialogWaits();
    }
}

// Any message: a bidirectional formatting character is marked unless it is
// one of the closed isolates that set a name apart; an isolate that holds
// another such character, or is never closed, is marked too.
TEST(MessageText, OnlyTheIsolatesOfNamesStayUnmarked)
{
    const QFontMetrics metrics(QApplication::font());
    const QString lri(QChar(0x2066)), fsi(QChar(0x2068)), pdi(QChar(0x2069)), rlo(QChar(0x202E));
    const QString mark(QChar(0xFFFD));
    const struct
    {
        QString Text;
        QString Shown;
    } cases[] = {
        {QStringLiteral("a ") + rlo + QStringLiteral("gnp.exe b"),
         QStringLiteral("a ") + mark + QStringLiteral("gnp.exe b")},
        {QStringLiteral("move \"%1\" now").arg(NameInSentence(rlo + QStringLiteral("gnp.exe"))),
         QStringLiteral("move \"") + lri + mark + QStringLiteral("gnp.exe") + pdi + QStringLiteral("\" now")},
        {fsi + QStringLiteral("x") + pdi + QStringLiteral(" y"),
         fsi + QStringLiteral("x") + pdi + QStringLiteral(" y")},
        {lri + QStringLiteral("x y"), mark + QStringLiteral("x y")},
        {lri + QStringLiteral("x") + rlo + QStringLiteral("y") + pdi,
         mark + QStringLiteral("x") + mark + QStringLiteral("y") + mark},
        {pdi + QStringLiteral("x") + lri, mark + QStringLiteral("x") + mark},
        {QStringLiteral("\u200E\u200F\u061C\u202A\u202B\u202C\u202D"), mark.repeated(7)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitMessageText(c.Text, metrics, 300), c.Shown) << c.Text.toStdString();
}
