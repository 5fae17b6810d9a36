/*
 * Holds the number helpers that the styled edits share, all through one locale without group
 * separators. Reading and formatting feed ValidateText, which the edits use to normalise their
 * text; FilterKey screens typed characters before the edit gets them.
 */
#include "controls/KvNumberText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cmath>

namespace KvNumberText {

QLocale UserLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

std::optional<int32_t> ReadInt(const QString& Text)
{
    bool ok = false;
    // QString::toInt ignores the user's locale; values outside the int range, such as 3000000000,
    // fail and give nullopt.
    const int value = Text.trimmed().toInt(&ok);
    return ok ? std::optional<int32_t>(value) : std::nullopt;
}

std::optional<double> ReadFloat(const QString& Text)
{
    const QLocale locale = UserLocale();
    QString text = Text.trimmed();
    // A trailing separator is cut off: "1," in a German locale reads as 1.
    if (text.endsWith(locale.decimalPoint()))
        text.chop(locale.decimalPoint().size());
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    // Infinite results and NaN count as no number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString FormatFloat(double Value)
{
    // -0 == 0 holds, so negative zero is written as 0; infinities and NaN also become 0.
    if (Value == 0 || !std::isfinite(Value))
        Value = 0;
    return UserLocale().toString(Value, 'g', 15);
}

QString ValidateText(const QString& Text, TKvEditValueType Type, bool Unsigned)
{
    QString result;
    switch (Type) {
    case vtString:
        return Text;
    case vtInteger:
        // A text that is no number becomes "0", for example "abc" becomes "0".
        result = QString::number(ReadInt(Text).value_or(0));
        break;
    case vtFloat:
        result = FormatFloat(ReadFloat(Text).value_or(0));
        break;
    }
    // "-5" becomes "5" for an unsigned edit.
    if (Unsigned)
        result.remove(u'-');
    return result;
}

bool FilterKey(QKeyEvent& Event, QLineEdit& Edit, TKvEditValueType Type, bool Unsigned)
{
    if (Type == vtString)
        return false;
    const QString typed = Event.text();
    // Navigation, Backspace, Delete and shortcuts are no characters to filter.
    if (typed.isEmpty() || (Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
        Event.key() == Qt::Key_Backspace || Event.key() == Qt::Key_Delete || Event.key() == Qt::Key_Return ||
        Event.key() == Qt::Key_Enter || Event.key() == Qt::Key_Escape || Event.key() == Qt::Key_Tab ||
        Event.key() == Qt::Key_Backtab)
        return false;
    const QChar c = typed.front();
    // Only a single ASCII digit goes through; digits of other scripts are refused below.
    if (typed.size() == 1 && c.isDigit() && c.unicode() < 128)
        return false;

    Event.accept();
    const QString text = Edit.text();
    if (typed == u"-" && !Unsigned && !text.contains(u'-')) {
        // The sign always goes to the front, wherever the caret is.
        const int cursor = Edit.cursorPosition();
        Edit.setText(u'-' + text);
        // The text grew by one character in front, so the caret moves one place right to stay
        // beside the same character.
        Edit.setCursorPosition(cursor + 1);
        return true;
    }
    const QString separator = UserLocale().decimalPoint();
    // Both "," and "." insert the locale's separator; a second separator is refused.
    if (Type == vtFloat && (typed == u"," || typed == u".") && !text.contains(separator)) {
        Edit.insert(separator);
        return true;
    }
    // Any other character is swallowed with a beep.
    QApplication::beep();
    return true;
}

} // namespace KvNumberText
