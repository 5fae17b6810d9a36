/*
 * Text helpers: a 256-bit character set over code points 0..0xFF, splitting and token fetching,
 * identifier making, '/'-separated path handling by text alone, and visible marks for control
 * characters. TCharSet drives removal, splitting, token fetching and replacement, each of which
 * tests one UTF-16 code unit at a time against it. The path functions work on the strings only and
 * never touch the file system. The mark functions map each control character to a visible code
 * point, both in QString form and in raw UTF-8 bytes.
 */
#include "core/StringUtils.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <array>

TCharSet::TCharSet(std::string_view chars)
{
    // Each byte sets its own bit, so a UTF-8 multi-byte character adds its separate byte values,
    // not its code point.
    for (char c : chars)
        FBits.set(static_cast<unsigned char>(c));
}

TCharSet::TCharSet(std::initializer_list<char16_t> chars)
{
    for (char16_t c : chars)
        Include(c);
}

TCharSet& TCharSet::Include(char16_t c)
{
    // Characters above 0xFF are dropped silently, since the set has only 256 bits.
    if (c <= 0xFF)
        FBits.set(c);
    return *this;
}

TCharSet& TCharSet::IncludeRange(char16_t first, char16_t last)
{
    for (unsigned c = first; c <= last && c <= 0xFF; ++c)
        FBits.set(c);
    return *this;
}

TCharSet TCharSet::operator+(const TCharSet& other) const
{
    TCharSet result(*this);
    result.FBits |= other.FBits;
    return result;
}

void RemoveChars(QString& text, const TCharSet& chars)
{
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text)
        if (!chars.Contains(c))
            kept.append(c);
    text = kept;
}

int SplitString(const QString& text, const TCharSet& delimiters, QStringList* list)
{
    if (list == nullptr)
        return 0;
    list->clear();
    QString token;
    for (QChar c : text) {
        // Runs of delimiters make no empty tokens: "a,,b" with ',' gives two entries.
        if (delimiters.Contains(c)) {
            if (!token.isEmpty())
                list->append(token);
            token.clear();
        } else {
            token.append(c);
        }
    }
    if (!token.isEmpty())
        list->append(token);
    return static_cast<int>(list->size());
}

QString RandomString(uint16_t length)
{
    QString result;
    result.reserve(length);
    QRandomGenerator* random = QRandomGenerator::global();
    for (uint16_t i = 0; i < length; ++i) {
        // A coin flip picks a letter or a digit, so about half the characters are digits rather
        // than 10 in 36.
        if (random->bounded(2) != 0)
            result.append(QChar(u'A' + random->bounded(26)));
        else
            result.append(QChar(u'0' + random->bounded(10)));
    }
    return result;
}

QString TrimControlAndBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Any code unit up to 0x20 counts as blank: "\t a \n" becomes "a".
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

QString TrimIncludeTrailingBackslash(const QString& text)
{
    return IncludeTrailingPathDelimiter(TrimControlAndBlanks(text));
}

QString ExtractBetween(const QString& text, const QString& open, const QString& close)
{
    // Without the opening delimiter there is nothing "between"; the only
    // caller (a language code in "German [de]") always has one.
    if (open.isEmpty() || close.isEmpty())
        return QString();
    const qsizetype p = text.indexOf(open);
    if (p < 0)
        return QString();
    const qsizetype start = p + open.size();
    const qsizetype q = text.indexOf(close, start);
    // q <= start also rejects an empty inner part, so "x()" gives an empty string. With "x(ab)y",
    // p = 1, start = 2 and q = 4, giving "ab".
    if (q <= start)
        return QString();
    return text.mid(start, q - start);
}

QString RectEdgesToStr(const TRectEdges& edges)
{
    // Four edges joined by commas, the format StrToRectEdges reads back.
    return QStringLiteral("%1,%2,%3,%4").arg(edges[0]).arg(edges[1]).arg(edges[2]).arg(edges[3]);
}

bool StrToRectEdges(const QString& text, TRectEdges& edges)
{
    const TCharSet delimiters(",;");
    QString rest = text;
    // The values are parsed into a copy, so edges stays unchanged on failure.
    TRectEdges values{};
    for (int32_t& value : values) {
        const QString token = FetchToken(rest, delimiters);
        bool ok = false;
        // A missing field gives an empty token, which fails to parse. Tokens after the fourth are
        // ignored, so "1;2,3,4,9" succeeds.
        value = token.toInt(&ok, 10);
        if (!ok)
            return false;
    }
    edges = values;
    return true;
}

QString ReplaceChars(const QString& text, const TCharSet& allowed, std::span<const TCharMapping> table)
{
    QString result;
    for (QChar c : text) {
        if (allowed.Contains(c)) {
            result.append(c);
            continue;
        }
        bool mapped = false;
        // The first matching row wins.
        for (const TCharMapping& row : table) {
            if (row.MapChar == c.unicode()) {
                result.append(QString::fromUtf8(row.Subst));
                mapped = true;
                break;
            }
        }
        // A code unit neither allowed nor mapped becomes one '_', so a character outside the BMP
        // becomes two.
        if (!mapped)
            result.append(u'_');
    }
    return result;
}

namespace {

const TCharSet& IdentifierChars()
{
    static const TCharSet chars =
        TCharSet().IncludeRange(u'0', u'9').IncludeRange(u'A', u'Z').IncludeRange(u'a', u'z').Include(u'_');
    return chars;
}

constexpr std::array<TCharMapping, 7> UmlautTable{{
    {u'\u00E4', "ae"},
    {u'\u00C4', "Ae"},
    {u'\u00FC', "ue"},
    {u'\u00DC', "Ue"},
    {u'\u00F6', "oe"},
    {u'\u00D6', "Oe"},
    {u'\u00DF', "ss"},
}};

} // namespace

QString MakeIdentifier(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QString source = text;
    // A leading digit gets '_' in front, so "3ä b" becomes "_3ae_b".
    if (source[0] >= u'0' && source[0] <= u'9')
        source.prepend(u'_');
    return ReplaceChars(source, IdentifierChars(), UmlautTable);
}

QString FetchToken(QString& text, const TCharSet& delimiters)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (delimiters.Contains(text[i])) {
            QString token = text.left(i);
            // The delimiter is removed along with the token: "a;b" returns "a" and leaves "b".
            text.remove(0, i + 1);
            return token;
        }
    }
    // With no delimiter left, the whole rest is the token and text ends empty.
    QString token = text;
    text.clear();
    return token;
}

bool StartsStr(const QString& text, const QString& prefix)
{
    // Unlike QString::startsWith, an empty prefix never matches.
    if (text.isEmpty() || prefix.isEmpty() || prefix.size() > text.size())
        return false;
    return text.startsWith(prefix, Qt::CaseSensitive);
}

bool StartsStr(std::string_view text, std::string_view prefix)
{
    if (text.empty() || prefix.empty() || prefix.size() > text.size())
        return false;
    return text.substr(0, prefix.size()) == prefix;
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    // An empty path stays empty rather than becoming "/".
    if (path.empty() || path.back() == '/')
        return path;
    return path + '/';
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

std::string ExcludeTrailingPathDelimiter(const std::string& path)
{
    size_t end = path.size();
    // end > 1 keeps a lone root: "///" becomes "/", and "a//" becomes "a".
    while (end > 1 && path[end - 1] == '/')
        --end;
    return path.substr(0, end);
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    size_t skip = 0;
    // Leading '/' characters of name are skipped, so the appended part never starts with one.
    while (skip < name.size() && name[skip] == '/')
        ++skip;
    std::string path = folder;
    AppendPathComponent(path, std::string_view(name).substr(skip));
    return path;
}

std::string_view PathWithoutTrailingDelimiter(std::string_view path)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    return path.substr(0, end);
}

bool IsPathInside(std::string_view path, std::string_view folder)
{
    if (path.empty() || folder.empty())
        return false;
    const std::string_view p = PathWithoutTrailingDelimiter(path);
    const std::string_view f = PathWithoutTrailingDelimiter(folder);
    // For the root, the boundary test below would need p[1] to be '/', so it is handled apart:
    // every absolute path counts as inside it.
    if (f == "/")
        return p.front() == '/';
    if (!p.starts_with(f))
        return false;
    // The next character must be a separator, so "/ab" is not inside "/a", while "/a" is inside
    // itself.
    return p.size() == f.size() || p[f.size()] == '/';
}

bool IsPathInside(const std::string& path, const std::string& folder)
{
    return IsPathInside(std::string_view(path), std::string_view(folder));
}

bool IsPathInside(const QString& path, const QString& folder)
{
    return IsPathInside(path.toStdString(), folder.toStdString());
}

std::string AbsoluteNormalPath(std::string_view path, std::string_view baseDir)
{
    if (path.empty())
        return std::string();
    std::string joined;
    if (path.front() != '/') {
        // A relative path needs an absolute base; otherwise the result is empty.
        if (baseDir.empty() || baseDir.front() != '/')
            return std::string();
        joined.assign(baseDir);
        joined += '/';
    }
    joined += path;
    // Parts are kept as offsets into joined; ".." drops the last one kept.
    std::vector<std::string_view> parts;
    // Example: "../x/./y" with base "/home/u" joins to "/home/u/../x/./y". The parts become home
    // and u, then ".." drops u, then x and y follow, giving "/home/x/y". The views point into
    // joined, which must stay alive until result is built.
    const std::string_view all(joined);
    size_t pos = 0;
    while (pos < all.size()) {
        const size_t end = std::min(all.find('/', pos), all.size());
        const std::string_view part = all.substr(pos, end - pos);
        if (part == "..") {
            // ".." above the root is dropped: "/../a" gives "/a".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    if (parts.empty())
        return "/";
    std::string result;
    result.reserve(joined.size());
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result;
}

char16_t ControlCharMark(char32_t c)
{
    // C0 controls map into the Control Pictures block: 0x0A becomes U+240A and NUL becomes U+2400,
    // so 0 can mean no mark.
    if (c < 0x20)
        return static_cast<char16_t>(0x2400 + c);
    if (c == 0x7F)
        return u'\u2421';
    // C1 controls and the line and paragraph separators have no picture and show as U+FFFD.
    if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
        return u'\uFFFD';
    return 0;
}

bool IsBidiFormatChar(char32_t c)
{
    // These are the Arabic letter mark, the left-to-right and right-to-left marks, the embeddings
    // and overrides, and the isolates.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

char16_t DisplayCharMark(char32_t c)
{
    // Bidi format characters are marked too, since they reorder the text displayed around them.
    if (IsBidiFormatChar(c))
        return u'\uFFFD';
    return ControlCharMark(c);
}

QString VisibleControlChars(const QString& text)
{
    QString result = text;
    // Every character marked lies in the BMP: one code unit stands for one.
    for (QChar& ch : result)
        if (const char16_t mark = DisplayCharMark(ch.unicode()))
            ch = QChar(mark);
    return result;
}

void AppendVisibleControlChars(std::string& out, std::string_view utf8)
{
    const auto appendMark = [&out](char16_t mark) {
        // Every mark lies in U+0800..U+FFFF: three bytes.
        out += static_cast<char>(0xE0 | (mark >> 12));
        out += static_cast<char>(0x80 | ((mark >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (mark & 0x3F));
    };
    size_t run = 0; // start of the bytes copied unchanged
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const auto next = [&](size_t k) {
            // Past the end, next returns 0, so a truncated sequence matches no pattern and is
            // copied unchanged.
            return i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0;
        };
        char32_t c = 0;
        size_t length = 1;
        if (byte < 0x20 || byte == 0x7F) {
            c = byte;
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            c = 0x80 + (next(1) - 0x80);
            length = 2;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            // E2 80 A8 gives 0x2028, and E2 80 A9 gives 0x2029.
            c = 0x2000 + next(2) - 0x80;
            length = 3;
        } else {
            // Every other byte joins the unchanged run; bidi format characters are not marked
            // here, unlike in VisibleControlChars.
            continue;
        }
        out.append(utf8.data() + run, i - run);
        appendMark(ControlCharMark(c));
        // Skips the rest of the sequence, and the next unchanged run starts after it.
        i += length - 1;
        run = i + 1;
    }
    out.append(utf8.data() + run, utf8.size() - run);
}

QString UserDecimalSeparator()
{
    // The default locale's separator, which FormatProfilerSeconds uses.
    return QLocale().decimalPoint();
}

QString OneLineText(std::string_view nameBytes)
{
    // The bytes are decoded as a file name with QFile::decodeName, then control characters are
    // marked, so a name holding a newline stays on one line.
    return VisibleControlChars(
        QFile::decodeName(QByteArray(nameBytes.data(), static_cast<qsizetype>(nameBytes.size()))));
}
