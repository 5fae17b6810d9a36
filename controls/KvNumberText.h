#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

class QKeyEvent;
class QLineEdit;

// What the text of a styled edit holds.
enum TKvEditValueType : uint8_t
{
    vtString,
    vtInteger,
    vtFloat
};

// Reading, writing and typing numbers in the styled edits, in the user's
// locale (QLocale()) without thousands separators. GUI thread only.
namespace KvNumberText {

// The user's locale with group separators neither written nor accepted, so
// that "1.5" typed in German is never read as 15.
QLocale UserLocale();

// The text as a 32-bit integer; nullopt when it is not one.
std::optional<int32_t> ReadInt(const QString& Text);
// The text as a number of the locale; a decimal separator at the end is
// allowed ("1," reads as 1 while the user is still typing); nullopt when it
// is not a number.
std::optional<double> ReadFloat(const QString& Text);
// Up to 15 significant digits, the locale's decimal separator, no exponent
// for the values an edit holds, never "-0".
QString FormatFloat(double Value);

// The normal form of a text: unchanged for vtString; the number written back
// (0 when the text is none) for the numeric types, without "-" when
// Unsigned.
QString ValidateText(const QString& Text, TKvEditValueType Type, bool Unsigned);

// The character filter of numeric edits, run on a key press before the edit
// takes it. Returns true when the event has been handled here (a character
// refused with a beep, a minus sign moved to the front, a decimal separator
// inserted as the locale's); false when the edit takes the key as usual
// (digits, Backspace, navigation and shortcut keys).
bool FilterKey(QKeyEvent& Event, QLineEdit& Edit, TKvEditValueType Type, bool Unsigned);

} // namespace KvNumberText
