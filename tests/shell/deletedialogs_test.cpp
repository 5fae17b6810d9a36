// The delete's boxes and progress dialog show names as plain text on one
// line and never grow past the screen, whatever the name or depth of a path.
#include "shell/DeleteDialogs.h"
#include "shell/MessageText.h"
#include "shell/ShellFileOperation.h"

#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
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
