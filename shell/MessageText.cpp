/*
 * Prepares text for message boxes so that long or odd text cannot stretch the dialog or disguise
 * its meaning. DialogScreen and DialogLineWidth choose a line width of two thirds of the owner's
 * screen; FitMessageText makes control and stray bidirectional characters visible and elides
 * whatever exceeds that width. SetMessageBoxText applies both to a box as plain text, and
 * ShowErrorMessageBox builds a translated error box on it. NameInSentence wraps a name in a
 * directional isolate so it cannot reorder the sentence around it.
 */
#include "shell/MessageText.h"

#include "core/GnuGettext.h"
#include "core/StringUtils.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Floor of the line width in pixels, also the width when there is no screen.
constexpr int MinimumLineWidth = 240;
constexpr char16_t LeftToRightIsolate = 0x2066;
constexpr char16_t RightToLeftIsolate = 0x2067;
constexpr char16_t FirstStrongIsolate = 0x2068;
constexpr char16_t PopDirectionalIsolate = 0x2069;
// A line may wrap into this many lines of the box's width before it is cut.
constexpr int MaxWrappedLines = 4;

} // namespace

QScreen* DialogScreen(const QWidget* AOwner)
{
    if (AOwner != nullptr)
        if (QScreen* screen = AOwner->screen())
            return screen;
    return QGuiApplication::primaryScreen();
}

int DialogLineWidth(const QScreen* AScreen)
{
    if (AScreen == nullptr)
        return MinimumLineWidth;
    // E.g. an available width of 1920 gives 1280; one of 300 gives 200, raised to 240.
    return std::max(MinimumLineWidth, AScreen->availableGeometry().width() * 2 / 3);
}

QString ElideName(const QString& AName, const QFontMetrics& AMetrics, int AWidth)
{
    return AMetrics.elidedText(AName, Qt::ElideMiddle, AWidth);
}

QString NameInSentence(const QString& AName)
{
    // The isolate follows the application's layout direction, and the name's own control
    // characters are made visible inside it.
    const char16_t open =
        QGuiApplication::layoutDirection() == Qt::RightToLeft ? RightToLeftIsolate : LeftToRightIsolate;
    return QChar(open) + VisibleControlChars(AName) + QChar(PopDirectionalIsolate);
}

QString VisibleMessageChars(const QString& AText)
{
    QString result = AText;
    // An opener (LRI, RLI, FSI) is kept only when the next bidirectional format character after it
    // is a PDI, which is then kept too, so pairs like NameInSentence's survive; every other
    // character for which DisplayCharMark gives a nonzero mark is replaced by that mark.
    qsizetype keptClose = -1; // the U+2069 that closes a kept isolate
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (i == keptClose)
            continue;
        const char16_t c = result[i].unicode();
        if (c == LeftToRightIsolate || c == RightToLeftIsolate || c == FirstStrongIsolate) {
            qsizetype next = i + 1;
            while (next < result.size() && !IsBidiFormatChar(result[next].unicode()))
                ++next;
            if (next < result.size() && result[next].unicode() == PopDirectionalIsolate) {
                keptClose = next;
                continue;
            }
        }
        if (const char16_t mark = DisplayCharMark(c))
            result[i] = QChar(mark);
    }
    return result;
}

QString FitMessageText(const QString& AText, const QFontMetrics& AMetrics, int AWidth)
{
    // Lines split on LF or CRLF; a word wider than AWidth is cut in the middle, then the whole
    // line is capped at MaxWrappedLines widths, e.g. 960 pixels for a width of 240.
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    QStringList lines = AText.split(lineBreak);
    for (QString& line : lines) {
        line = VisibleMessageChars(line);
        QStringList words = line.split(u' ');
        for (QString& word : words)
            if (AMetrics.horizontalAdvance(word) > AWidth)
                word = AMetrics.elidedText(word, Qt::ElideMiddle, AWidth);
        line = words.join(u' ');
        if (AMetrics.horizontalAdvance(line) > AWidth * MaxWrappedLines)
            line = AMetrics.elidedText(line, Qt::ElideMiddle, AWidth * MaxWrappedLines);
    }
    return lines.join(u'\n');
}

void SetMessageBoxText(QMessageBox& ABox, const QString& AText)
{
    // Plain text, so markup in a name is shown as typed rather than interpreted.
    ABox.setTextFormat(Qt::PlainText);
    ABox.setText(FitMessageText(AText, QFontMetrics(ABox.font()), DialogLineWidth(DialogScreen(&ABox))));
}

void ShowErrorMessageBox(QWidget* AOwner, const QString& AText)
{
    QMessageBox box(QMessageBox::Critical, _("Error"), QString(), QMessageBox::Ok, AOwner);
    SetMessageBoxText(box, AText);
    box.button(QMessageBox::Ok)->setText(_("OK"));
    box.exec();
}
