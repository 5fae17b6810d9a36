#include "core/ExportEscaping.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

bool IsContinuation(unsigned char Byte)
{
    return Byte >= 0x80 && Byte <= 0xBF;
}

// Length of the well-formed UTF-8 sequence starting at Pos (Unicode table
// 3-7), or, as a negative number, the length of the maximal ill-formed
// subpart there (at least 1), which is replaced by one U+FFFD.
int SequenceLength(std::string_view Text, size_t Pos)
{
    const auto byteAt = [&](size_t i) -> int {
        return i < Text.size() ? static_cast<unsigned char>(Text[i]) : -1;
    };
    const int lead = byteAt(Pos);
    int length;
    int secondLow = 0x80, secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F; // nothing above U+10FFFF
    } else
        return -1;
    const int second = byteAt(Pos + 1);
    if (second < secondLow || second > secondHigh)
        return -1;
    for (int i = 2; i < length; ++i) {
        const int next = byteAt(Pos + i);
        if (next < 0 || !IsContinuation(static_cast<unsigned char>(next)))
            return -i;
    }
    return length;
}

// U+FFFE and U+FFFF are not characters in XML 1.0.
bool IsXmlNonCharacter(std::string_view Sequence)
{
    return Sequence == "\xEF\xBF\xBE" || Sequence == "\xEF\xBF\xBF";
}

// Appends the replacement of one ASCII character for Kind; false when the
// character is copied unchanged.
bool AppendAsciiEscape(std::string& Out, char C, TExportTextKind Kind)
{
    const bool xml = Kind == TExportTextKind::XmlText || Kind == TExportTextKind::XmlAttribute;
    switch (C) {
    case '\'':
        Out += xml ? "&apos;" : "&#39;";
        return true;
    case '"':
        Out += "&quot;";
        return true;
    case '&':
        Out += "&amp;";
        return true;
    case '<':
        Out += "&lt;";
        return true;
    case '>':
        Out += "&gt;";
        return true;
    case '\t':
        if (Kind != TExportTextKind::XmlAttribute)
            return false;
        Out += "&#9;";
        return true;
    case '\n':
        if (Kind != TExportTextKind::XmlAttribute)
            return false;
        Out += "&#10;";
        return true;
    case '\r':
        // A parser turns a literal CR into LF, in content as well as in attributes.
        if (!xml)
            return false;
        Out += "&#13;";
        return true;
    default:
        // XML forbids the other C0 controls; HTML allows none of them either.
        if (Kind != TExportTextKind::Plain && static_cast<unsigned char>(C) < 0x20) {
            Out += ReplacementCharacter;
            return true;
        }
        return false;
    }
}

} // namespace

namespace {

// Per kind, the bytes that cannot be copied as they stand: every byte from
// 0x80 (it starts or continues a UTF-8 sequence to check) and the ASCII
// characters the kind escapes.
struct TAttentionTable
{
    bool Bytes[4][256] = {};
    constexpr TAttentionTable()
    {
        for (int kind = 0; kind < 4; ++kind) {
            for (int b = 0x80; b < 256; ++b)
                Bytes[kind][b] = true;
            if (kind == static_cast<int>(TExportTextKind::Plain))
                continue;
            for (const char c : {'\'', '"', '&', '<', '>'})
                Bytes[kind][static_cast<unsigned char>(c)] = true;
            for (int b = 0; b < 0x20; ++b)
                Bytes[kind][b] = b != '\t' && b != '\n';
            if (kind == static_cast<int>(TExportTextKind::Html))
                continue; // CR is kept in HTML
            if (kind == static_cast<int>(TExportTextKind::XmlAttribute))
                Bytes[kind]['\t'] = Bytes[kind]['\n'] = true;
        }
    }
};
constexpr TAttentionTable AttentionTable;

} // namespace

namespace {

constexpr uint64_t EveryByte(unsigned char Byte)
{
    return uint64_t{0x0101010101010101} * Byte;
}

// Whether one of the eight bytes of Word is below Limit (at most 0x80),
// or from 0x80 on: the bit-twiddling test for a zero byte, shifted.
constexpr bool HasByteBelow(uint64_t Word, unsigned char Limit)
{
    return ((Word - EveryByte(Limit)) & ~Word & EveryByte(0x80)) != 0;
}

constexpr bool HasByte(uint64_t Word, unsigned char Byte)
{
    return HasByteBelow(Word ^ EveryByte(Byte), 1);
}

// From Pos, past the whole eight-byte words of Text that hold no byte Kind
// must look at: most names are plain ASCII, and a word is tested in a few
// instructions where a byte at a time takes eight lookups. Conservative:
// it may stop early (the byte loop goes on), never late.
size_t SkipPlainWords(std::string_view Text, size_t Pos, TExportTextKind Kind)
{
    while (Pos + 8 <= Text.size()) {
        uint64_t word;
        std::memcpy(&word, Text.data() + Pos, 8);
        if ((word & EveryByte(0x80)) != 0)
            break;
        if (Kind != TExportTextKind::Plain &&
            (HasByteBelow(word, 0x20) || HasByte(word, '\'') || HasByte(word, '"') || HasByte(word, '&') ||
             HasByte(word, '<') || HasByte(word, '>')))
            break;
        Pos += 8;
    }
    return Pos;
}

} // namespace

void AppendExportText(std::string& Out, std::string_view Text, TExportTextKind Kind)
{
    const bool* attention = AttentionTable.Bytes[static_cast<int>(Kind)];
    const bool xml = Kind == TExportTextKind::XmlText || Kind == TExportTextKind::XmlAttribute;
    size_t runStart = 0; // start of the bytes copied unchanged, appended in one piece
    size_t pos = 0;
    const size_t size = Text.size();
    while (pos < size) {
        pos = SkipPlainWords(Text, pos, Kind);
        while (pos < size && !attention[static_cast<unsigned char>(Text[pos])])
            ++pos;
        if (pos == size)
            break;
        const unsigned char byte = static_cast<unsigned char>(Text[pos]);
        if (byte < 0x80) {
            Out.append(Text.data() + runStart, pos - runStart);
            if (!AppendAsciiEscape(Out, static_cast<char>(byte), Kind))
                Out += static_cast<char>(byte);
            runStart = ++pos;
            continue;
        }
        const int length = SequenceLength(Text, pos);
        if (length > 0 && !(xml && IsXmlNonCharacter(Text.substr(pos, length)))) {
            pos += length;
            continue;
        }
        Out.append(Text.data() + runStart, pos - runStart);
        Out += ReplacementCharacter;
        pos += length > 0 ? length : -length;
        runStart = pos;
    }
    Out.append(Text.data() + runStart, size - runStart);
}

std::string ToValidUtf8(std::string_view Text)
{
    std::string result;
    result.reserve(Text.size());
    AppendExportText(result, Text, TExportTextKind::Plain);
    return result;
}

std::string EscapeXml(std::string_view Text, bool Html)
{
    std::string result;
    result.reserve(Text.size());
    AppendExportText(result, Text, Html ? TExportTextKind::Html : TExportTextKind::XmlText);
    return result;
}

void AppendCsvField(std::string& Out, std::string_view Text, std::string_view Separator)
{
    // Which bytes may call for quotes, looked up once per byte: a field is
    // mostly a long path that holds none of them.
    bool special[256] = {};
    special[static_cast<unsigned char>('"')] = special[static_cast<unsigned char>('\r')] =
        special[static_cast<unsigned char>('\n')] = true;
    if (!Separator.empty())
        special[static_cast<unsigned char>(Separator.front())] = true;
    bool needsQuotes = false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (special[static_cast<unsigned char>(c)] &&
            (c == '"' || c == '\r' || c == '\n' || Text.substr(i).starts_with(Separator))) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) {
        Out += Text;
        return;
    }
    Out += '"';
    for (const char c : Text) {
        if (c == '"')
            Out += '"';
        Out += c;
    }
    Out += '"';
}
