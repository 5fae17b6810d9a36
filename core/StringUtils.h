#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A set of characters of the 8-bit range (U+0000 to U+00FF). A character above
// U+00FF is never a member.
class TCharSet
{
public:
    TCharSet() = default;
    // Every character of chars (each byte taken as U+0000..U+00FF).
    TCharSet(std::string_view chars);
    TCharSet(std::initializer_list<char16_t> chars);

    bool Contains(QChar c) const { return c.unicode() <= 0xFF && FBits.test(c.unicode()); }
    bool Contains(char16_t c) const { return c <= 0xFF && FBits.test(c); }
    TCharSet& Include(char16_t c);
    TCharSet& IncludeRange(char16_t first, char16_t last);
    TCharSet operator+(const TCharSet& other) const;

private:
    std::bitset<256> FBits;
};

// One row of a character substitution table.
struct TCharMapping
{
    char16_t MapChar;
    const char* Subst; // UTF-8
};

// The four edges of a rectangle in the order Left, Top, Right, Bottom.
using TRectEdges = std::array<int32_t, 4>;

// The rectangle with the fields Left, Top, Right and Bottom is defined once,
// by the drawing layer (controls/QxCanvas.h); declared here so that callers of
// RectToStr/StrToRect can name it.
struct TRect;

// Keeps, in order, every character of text that is not in chars.
void RemoveChars(QString& text, const TCharSet& chars);

// Clears list and appends the maximal runs of characters that are not
// delimiters; no empty entries. Returns the list's count; 0 without a list.
int SplitString(const QString& text, const TCharSet& delimiters, QStringList* list);

// length characters, each an upper-case letter or a digit with equal chance.
QString RandomString(uint16_t length);

// Removes characters up to U+0020 (blanks and control characters) at both ends.
QString TrimControlAndBlanks(const QString& text);

// Trims characters up to U+0020 at both ends and appends "/" unless the
// result is empty or already ends with one.
QString TrimIncludeTrailingBackslash(const QString& text);

// The text strictly between the first opening delimiter and the next closing
// delimiter; empty when either is missing or nothing lies between them.
QString ExtractBetween(const QString& text, const QString& open, const QString& close);

// "Left,Top,Right,Bottom", as in 0,0,800,600.
QString RectEdgesToStr(const TRectEdges& edges);
// Four integers separated by "," or ";" (text after the fourth is ignored);
// false, with edges unchanged, when a token is missing or not an integer.
bool StrToRectEdges(const QString& text, TRectEdges& edges);

// The same for any rectangle type with the int fields Left, Top, Right and
// Bottom (the drawing layer's TRect): StrToRect gives defaultRect whole on
// any failure.
template <typename TRectType> QString RectToStr(const TRectType& rect)
{
    return RectEdgesToStr({rect.Left, rect.Top, rect.Right, rect.Bottom});
}
template <typename TRectType> TRectType StrToRect(const QString& text, const TRectType& defaultRect)
{
    TRectEdges edges{};
    if (!StrToRectEdges(text, edges))
        return defaultRect;
    TRectType rect = defaultRect;
    rect.Left = edges[0];
    rect.Top = edges[1];
    rect.Right = edges[2];
    rect.Bottom = edges[3];
    return rect;
}

// Characters of allowed are kept, others replaced by the Subst of the first
// matching table row, or by "_".
QString ReplaceChars(const QString& text, const TCharSet& allowed, std::span<const TCharMapping> table);

// An identifier made of 0-9, A-Z, a-z and "_" (umlauts spelled out, "_" in
// front of a leading digit): "Größe 2" -> "Groesse_2".
QString MakeIdentifier(const QString& text);

// Removes and returns the text before the first delimiter (the delimiter is
// removed too); without a delimiter the whole text.
QString FetchToken(QString& text, const TCharSet& delimiters);

// True when text begins with prefix (case matters); false when either is empty.
bool StartsStr(const QString& text, const QString& prefix);
bool StartsStr(std::string_view text, std::string_view prefix);

// --- Paths (byte strings, separator "/") ---

// Appends "/" unless the path is empty or already ends with one.
std::string IncludeTrailingPathDelimiter(const std::string& path);
QString IncludeTrailingPathDelimiter(const QString& path);
// Removes trailing "/" characters, but never turns "/" (or "//") into "".
std::string ExcludeTrailingPathDelimiter(const std::string& path);
QString ExcludeTrailingPathDelimiter(const QString& path);
// folder + "/" + name without ever producing "//"; an empty folder gives name.
std::string JoinPath(const std::string& folder, const std::string& name);
// The value of a hexadecimal digit (either case); -1 for any other character.
inline int HexDigitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    return -1;
}

// Appends "/" unless path already ends with one, then name: the in-place join
// of the scanner, the exports and the full paths of nodes (an empty path gives
// "/" + name).
inline void AppendPathComponent(std::string& path, std::string_view name)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
}

// The one answer to "is path inside folder": folder itself or below it at a
// "/" boundary, compared byte for byte (case matters). Trailing "/" on either
// side is ignored; "/" contains every absolute path; empty texts contain and
// are contained by nothing. "/data2" is not inside "/data".
bool IsPathInside(std::string_view path, std::string_view folder);
bool IsPathInside(const std::string& path, const std::string& folder);
bool IsPathInside(const QString& path, const QString& folder);
// path without its trailing "/" (never "/" itself turned empty), as a view.
std::string_view PathWithoutTrailingDelimiter(std::string_view path);

// The absolute and normal form of a path, worked out on its bytes alone (links
// are not resolved): a path not starting with "/" is taken relative to
// baseDir; empty parts, "." and trailing "/" go, ".." takes away the part
// before it (never above "/"). Empty for an empty path, and for a relative
// path when baseDir is not absolute.
std::string AbsoluteNormalPath(std::string_view path, std::string_view baseDir);

// --- Names shown on one line ---

// The one rule for control characters in names shown to the user (grid,
// status bar, caption, boxes, text tree export): each C0 control becomes its
// control picture (U+2400 + code, so LF shows as U+240A), DEL becomes U+2421,
// and the C1 controls and the line and paragraph separators (U+2028, U+2029)
// become U+FFFD. Returns 0 for a character that is shown as it is.
char16_t ControlCharMark(char32_t c);
// Whether c is a bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069): invisible, it reorders the text after it,
// so that a name could show as another ("\u202Egnp.exe" as "exe.png").
bool IsBidiFormatChar(char32_t c);
// The mark of c on screen: ControlCharMark, and U+FFFD for a bidirectional
// formatting character. Exports keep those (their readers show the bytes).
char16_t DisplayCharMark(char32_t c);
// text with every control and bidirectional formatting character replaced by
// its mark (DisplayCharMark): what the user interface shows of a name.
QString VisibleControlChars(const QString& text);
// For the text tree export: UTF-8 text with its control characters marked
// (ControlCharMark), appended to out; bytes that are not valid UTF-8 are
// copied as they are.
void AppendVisibleControlChars(std::string& out, std::string_view utf8);
// A file-system name or path (bytes in the file names' encoding) as one line
// of the user interface: decoded, control and bidirectional formatting
// characters marked.
QString OneLineText(std::string_view nameBytes);

// --- Numbers shown to the user ---

// The locale numbers shown to the user follow: the application's default
// QLocale (from the system at start; tests set it with QLocale::setDefault).
QString UserDecimalSeparator();
