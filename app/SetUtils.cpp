/*
 * Converts set values stored in 1, 2 or 4 bytes to and from text lists of element names.
 * GetOrdValue and SetOrdValue move the bits between the raw storage and a uint32_t, with the width
 * chosen by Size. SetToText maps bit n to ElementNames[n]. TextToSet splits the text with
 * NextSetWord and matches each word against the names with SameTextAscii.
 */
#include "app/SetUtils.h"

#include <cstring>

namespace {

// Ignores case only for the ASCII letters a to z, which are folded to upper case; every other code
// unit must match exactly, so "ä" and "Ä" differ.
bool SameTextAscii(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - u'a' + u'A');
        if (x != y)
            return false;
    }
    return true;
}

bool EndsSetWord(QChar c)
{
    // A null character ends a word, and NextSetWord does not skip it, so parsing stops there.
    return c == QChar(u'\0') || c == u' ' || c == u',' || c == u']';
}

} // namespace

uint32_t GetOrdValue(const TSetTypeInfo& SetType, const void* Value)
{
    switch (SetType.Size) {
    case 1: {
        uint8_t bits;
        std::memcpy(&bits, Value, 1);
        return bits;
    }
    case 2: {
        uint16_t bits;
        std::memcpy(&bits, Value, 2);
        return bits;
    }
    // Any Size other than 1 or 2 is read as 4 bytes.
    default: {
        uint32_t bits;
        std::memcpy(&bits, Value, 4);
        return bits;
    }
    }
}

void SetOrdValue(const TSetTypeInfo& SetType, void* Value, uint32_t Bits)
{
    switch (SetType.Size) {
    case 1: {
        // For example, Bits 0x100 in a 1-byte set raises instead of being cut to 0.
        if (Bits > UINT8_MAX)
            throw ERangeError();
        const uint8_t bits = uint8_t(Bits);
        std::memcpy(Value, &bits, 1);
        break;
    }
    case 2: {
        if (Bits > UINT16_MAX)
            throw ERangeError();
        const uint16_t bits = uint16_t(Bits);
        std::memcpy(Value, &bits, 2);
        break;
    }
    default:
        std::memcpy(Value, &Bits, 4);
        break;
    }
}

QString SetToText(const TSetTypeInfo& SetType, const void* Value, bool Brackets)
{
    const uint32_t bits = GetOrdValue(SetType, Value);
    QStringList members;
    // Bit n names ElementNames[n]: with names a, b, c and bits 5 (binary 101) the text is "a,c".
    for (qsizetype element = 0; element < SetType.ElementNames.size() && element < 32; ++element) {
        if (bits & (uint32_t(1) << element))
            members.append(SetType.ElementNames[element]);
    }
    const QString text = members.join(QLatin1Char(','));
    return Brackets ? QLatin1Char('[') + text + QLatin1Char(']') : text;
}

QString NextSetWord(const QString& Text, qsizetype& Position)
{
    const qsizetype start = Position;
    while (Position < Text.size() && !EndsSetWord(Text[Position]))
        ++Position;
    const QString word = Text.mid(start, Position - start);
    while (Position < Text.size() &&
           (Text[Position] == u' ' || Text[Position] == u',' || Text[Position] == u']'))
        ++Position;
    return word;
}

void TextToSet(const TSetTypeInfo& SetType, void* Value, const QString& Text)
{
    // Clearing first means an empty text or an unknown name leaves the set empty; storing 0 cannot
    // raise.
    SetOrdValue(SetType, Value, 0);
    if (Text.isEmpty())
        return;
    qsizetype position = 0;
    // Skips the leading blanks and "[", as in " [ A ] ".
    while (position < Text.size() && (Text[position] == u' ' || Text[position] == u'['))
        ++position;
    uint32_t bits = 0;
    // An empty word ends the loop, at the end of the text or at a null character; repeated
    // separators such as "a,,b" are skipped by NextSetWord.
    for (QString word = NextSetWord(Text, position); !word.isEmpty(); word = NextSetWord(Text, position)) {
        qsizetype element = 0;
        while (element < SetType.ElementNames.size() && !SameTextAscii(SetType.ElementNames[element], word))
            ++element;
        if (element == SetType.ElementNames.size())
            return; // an unknown name rejects the whole text
        // Names past index 31 are accepted but set no bit.
        if (element <= 31)
            bits |= uint32_t(1) << element;
    }
    // Bits that do not fit a 1- or 2-byte set raise ERangeError here, and the set stays empty.
    SetOrdValue(SetType, Value, bits);
}
