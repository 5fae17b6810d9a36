#pragma once

#include "app/SetUtils.h"
#include "core/SysUtils.h"

#include <QString>
#include <cstdint>
#include <optional>

// A write to the ini file failed; the message names the file.
class EIniFileException : public Exception
{
public:
    using Exception::Exception;
};

// The program's ini file, read and written like the classic profile
// functions: section and key names match without regard to case; a new key
// goes to the end of its section and a new section to the end of the file;
// reading removes one pair of quotes (single or double) enclosing the whole
// value; nothing is cached, every write reaches the file at once. A write
// replaces the file atomically and keeps every line it does not change.
// Values are never cut; a value (or name) holding CR or LF is refused, so a
// folder named with a line break cannot add keys to the file.
class TQxIniFile
{
public:
    explicit TQxIniFile(QString FileName);

    const QString& FileName() const { return FFileName; }

    // The key's value, or Default when the section or key does not exist.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Writes the text as it is. Returns false, writes nothing and logs the
    // refusal when a name or the value holds CR or LF. Raises
    // EIniFileException when the file cannot be written.
    bool WriteString(const QString& Section, const QString& Ident, const QString& Value);

    // Integers are decimal or hexadecimal with "0x" or "$"; a missing,
    // malformed or out-of-range value gives Default.
    int32_t ReadInteger(const QString& Section, const QString& Ident, int32_t Default) const;
    bool WriteInteger(const QString& Section, const QString& Ident, int32_t Value);
    int64_t ReadInt64(const QString& Section, const QString& Ident, int64_t Default) const;
    bool WriteInt64(const QString& Section, const QString& Ident, int64_t Value);

    // Stored as "0"/"1"; any other integer than 0 reads as true.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    bool WriteBool(const QString& Section, const QString& Ident, bool Value);

    // Writes SetToText(SetType, Value, with brackets).
    bool WriteSet(const QString& Section, const QString& Ident, const TSetTypeInfo& SetType,
                  const void* Value);

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;

    // The integer reading of the file: leading blanks, an optional sign, then
    // decimal digits or "0x"/"$" and hexadecimal digits, nothing after; the
    // value must lie in Min..Max.
    static std::optional<int64_t> TextToInteger(const QString& Text, int64_t Min, int64_t Max);

private:
    std::optional<QString> ReadValue(const QString& Section, const QString& Ident) const;

    QString FFileName;
};
