#include "app/QxIniFile.h"

#include "core/GnuGettext.h"
#include "core/QxLogger.h"

#include <QFile>
#include <QSaveFile>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Two objects may stand for one file (the settings and their clones): each
// read-modify-write of the file runs alone.
std::mutex& FileMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One line of the file as it stands, with what it means.
struct TIniLine
{
    enum TKind
    {
        lkOther,
        lkSection,
        lkKey
    };
    QByteArray Raw; // without the line feed; untouched lines are written back as they were
    TKind Kind = lkOther;
    QString Name;  // section or key name
    QString Value; // key value, blanks around it removed
};

TIniLine ParseLine(const QByteArray& raw)
{
    TIniLine line;
    line.Raw = raw;
    QByteArray text = raw;
    if (text.endsWith('\r'))
        text.chop(1);
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith('[')) {
        line.Kind = TIniLine::lkSection;
        qsizetype close = trimmed.indexOf(']');
        if (close < 0)
            close = trimmed.size();
        line.Name = QString::fromUtf8(trimmed.mid(1, close - 1)).trimmed();
        return line;
    }
    if (trimmed.startsWith(';'))
        return line;
    const qsizetype equals = trimmed.indexOf('=');
    if (equals <= 0)
        return line;
    line.Kind = TIniLine::lkKey;
    line.Name = QString::fromUtf8(trimmed.left(equals)).trimmed();
    line.Value = QString::fromUtf8(trimmed.mid(equals + 1)).trimmed();
    return line;
}

struct TIniContent
{
    bool Exists = false;
    std::vector<TIniLine> Lines;
};

TIniContent LoadContent(const QString& fileName)
{
    TIniContent content;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return content;
    content.Exists = true;
    QByteArray data = file.readAll();
    if (data.isEmpty())
        return content;
    if (data.endsWith('\n'))
        data.chop(1);
    for (const QByteArray& raw : data.split('\n'))
        content.Lines.push_back(ParseLine(raw));
    // An editor may have put a byte-order mark before the first section.
    const QByteArray bom = "\xEF\xBB\xBF";
    if (content.Lines.front().Raw.startsWith(bom)) {
        TIniLine first = ParseLine(content.Lines.front().Raw.mid(bom.size()));
        first.Raw = content.Lines.front().Raw;
        content.Lines.front() = first;
    }
    return content;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first line of the section's header, or -1.
qsizetype FindSection(const TIniContent& content, const QString& section)
{
    for (size_t i = 0; i < content.Lines.size(); ++i) {
        if (content.Lines[i].Kind == TIniLine::lkSection && SameName(content.Lines[i].Name, section))
            return qsizetype(i);
    }
    return -1;
}

// The end (exclusive) of the section whose header is at index header.
qsizetype SectionEnd(const TIniContent& content, qsizetype header)
{
    qsizetype i = header + 1;
    while (i < qsizetype(content.Lines.size()) && content.Lines[i].Kind != TIniLine::lkSection)
        ++i;
    return i;
}

qsizetype FindKey(const TIniContent& content, qsizetype header, const QString& ident)
{
    const qsizetype end = SectionEnd(content, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (content.Lines[i].Kind == TIniLine::lkKey && SameName(content.Lines[i].Name, ident))
            return i;
    }
    return -1;
}

bool HoldsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Removes one pair of matching quotes that encloses the whole value.
QString Unquote(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

TQxIniFile::TQxIniFile(QString FileName) : FFileName(std::move(FileName)) {}

std::optional<QString> TQxIniFile::ReadValue(const QString& Section, const QString& Ident) const
{
    std::lock_guard lock(FileMutex());
    const TIniContent content = LoadContent(FFileName);
    const qsizetype header = FindSection(content, Section);
    if (header < 0)
        return std::nullopt;
    const qsizetype key = FindKey(content, header, Ident);
    if (key < 0)
        return std::nullopt;
    return Unquote(content.Lines[key].Value);
}

QString TQxIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    return ReadValue(Section, Ident).value_or(Default);
}

bool TQxIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    if (HoldsLineBreak(Section) || HoldsLineBreak(Ident) || HoldsLineBreak(Value)) {
        Logger().Error(QStringLiteral("Ini file: value of [%1] %2 not written, it holds a line break")
                           .arg(Section, Ident));
        return false;
    }
    std::lock_guard lock(FileMutex());
    TIniContent content = LoadContent(FFileName);
    if (!content.Exists && QFile::exists(FFileName))
        throw EIniFileException(_("Unable to write to %s").replace(QLatin1String("%s"), FFileName));

    const QByteArray keyLine = (Ident + QLatin1Char('=') + Value).toUtf8();
    std::vector<TIniLine>& lines = content.Lines;
    const qsizetype header = FindSection(content, Section);
    if (header < 0) {
        lines.push_back(ParseLine(('[' + Section + ']').toUtf8()));
        lines.push_back(ParseLine(keyLine));
    } else if (const qsizetype key = FindKey(content, header, Ident); key >= 0) {
        if (lines[key].Value == Value)
            return true; // the file already says so
        lines[key] = ParseLine(keyLine);
    } else {
        // After the section's last non-blank line, so blank lines before the next section stay there.
        qsizetype at = SectionEnd(content, header);
        while (at - 1 > header && lines[at - 1].Raw.trimmed().isEmpty())
            --at;
        lines.insert(lines.begin() + at, ParseLine(keyLine));
    }

    QByteArray data;
    for (const TIniLine& line : lines) {
        data += line.Raw;
        data += '\n';
    }
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EIniFileException(_("Unable to write to %s").replace(QLatin1String("%s"), FFileName));
    return true;
}

std::optional<int64_t> TQxIniFile::TextToInteger(const QString& Text, int64_t Min, int64_t Max)
{
    qsizetype i = 0;
    while (i < Text.size() && Text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) {
        negative = Text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < Text.size() && Text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < Text.size() && Text[i] == u'0' && (Text[i + 1] == u'x' || Text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == Text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches INT64_MIN without overflow.
    int64_t value = 0;
    for (; i < Text.size(); ++i) {
        const int digit = HexDigit(Text[i]);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        if (__builtin_mul_overflow(value, int64_t(base), &value) ||
            __builtin_sub_overflow(value, digit, &value))
            return std::nullopt;
    }
    if (!negative) {
        if (value == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    if (value < Min || value > Max)
        return std::nullopt;
    return value;
}

int32_t TQxIniFile::ReadInteger(const QString& Section, const QString& Ident, int32_t Default) const
{
    const std::optional<QString> text = ReadValue(Section, Ident);
    if (!text)
        return Default;
    return int32_t(TextToInteger(*text, INT32_MIN, INT32_MAX).value_or(Default));
}

bool TQxIniFile::WriteInteger(const QString& Section, const QString& Ident, int32_t Value)
{
    return WriteString(Section, Ident, QString::number(Value));
}

int64_t TQxIniFile::ReadInt64(const QString& Section, const QString& Ident, int64_t Default) const
{
    const std::optional<QString> text = ReadValue(Section, Ident);
    if (!text)
        return Default;
    return TextToInteger(*text, INT64_MIN, INT64_MAX).value_or(Default);
}

bool TQxIniFile::WriteInt64(const QString& Section, const QString& Ident, int64_t Value)
{
    return WriteString(Section, Ident, QString::number(Value));
}

bool TQxIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TQxIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    return WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TQxIniFile::WriteSet(const QString& Section, const QString& Ident, const TSetTypeInfo& SetType,
                          const void* Value)
{
    return WriteString(Section, Ident, SetToText(SetType, Value, true));
}

bool TQxIniFile::SectionExists(const QString& Section) const
{
    std::lock_guard lock(FileMutex());
    return FindSection(LoadContent(FFileName), Section) >= 0;
}

bool TQxIniFile::ValueExists(const QString& Section, const QString& Ident) const
{
    return ReadValue(Section, Ident).has_value();
}
