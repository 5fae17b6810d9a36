#include "shell/MessageText.h"

#include "core/StringUtils.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int MinimumLineWidth = 240;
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
    return std::max(MinimumLineWidth, AScreen->availableGeometry().width() * 2 / 3);
}

QString ElideName(const QString& AName, const QFontMetrics& AMetrics, int AWidth)
{
    return AMetrics.elidedText(AName, Qt::ElideMiddle, AWidth);
}

QString FitMessageText(const QString& AText, const QFontMetrics& AMetrics, int AWidth)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    QStringList lines = AText.split(lineBreak);
    for (QString& line : lines) {
        line = VisibleControlChars(line);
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
    ABox.setTextFormat(Qt::PlainText);
    ABox.setText(FitMessageText(AText, QFontMetrics(ABox.font()), DialogLineWidth(DialogScreen(&ABox))));
}
