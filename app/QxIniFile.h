#pragma once

#include "app/SetUtils.h"
#include "core/SysUtils.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A write to the ini file failed; the message names the file.
class EIniFileException : public Exception
{
public:
    using Exception::Exception;
};

// The text of an ini file held in memory: one reading of the file, asked as
// often as needed (the settings load all their options from one). Reading
// rules as TQxIniFile's.
class TQxIniValues
{
public:
    TQxIniValues() = default;
    explicit TQxIniValues(QByteArray Text) : FText(std::move(Text)) {}

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    int32_t ReadInteger(const QString& Section, const QString& Ident, int32_t Default) const;
    int64_t ReadInt64(const QString& Section, const QString& Ident, int64_t Default) const;
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;

    const QByteArray& Text() const { return FText; }

private:
    std::optional<QString> ReadValue(const QString& Section, const QString& Ident) const;

    QByteArray FText;
};

// Writes collected for one rewrite of the file (TQxIniFile::Write), in order.
class TQxIniBatch
{
public:
    struct TEntry
    {
        QString Section;
        QString Ident;
        QString Value;
    };

    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Ident, int32_t Value);
    void WriteInt64(const QString& Section, const QString& Ident, int64_t Value);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    // SetToText(SetType, Value, with brackets).
    void WriteSet(const QString& Section, const QString& Ident, const TSetTypeInfo& SetType,
                  const void* Value);

    const std::vector<TEntry>& Entries() const { return FEntries; }

private:
    std::vector<TEntry> FEntries;
};

// The program's ini file, read and written like the classic profile
// functions: section and key names match without regard to case; a new key
// goes to the end of its section and a new section to the end of the file;
// reading removes one pair of quotes (single or double) enclosing the whole
// value; nothing is cached, every write reaches the file at once. A write
// replaces the file atomically and keeps every line it does not change; new
// lines end like the file's first line (CRLF or LF).
//
// Names and values the reader could not give back are refused (logged, not
// written): anything holding CR or LF, so that a folder named with a line
// break cannot add keys; an empty key, a key with blanks around it, holding
// "=" or starting with "[" or ";"; a section with blanks around it or
// holding "]".
//
// Hostile files: the file is opened without blocking and read only when it is
// a regular file of at most MaxFileSize bytes. Anything else (a FIFO, a
// device, a huge file) is logged, reads as empty (the callers' defaults) and
// is never overwritten; a folder in its place reads as empty and makes
// writes raise EIniFileException. Every read-modify-write holds an exclusive flock on
// "<file>.lock" beside it, so two programs writing one file keep each
// other's keys. A lock that another process holds for longer than the lock
// wait (about 2 s) is not waited for any longer: the file is written without
// it and that is logged, so that a stuck process never hangs the program.
//
// One object per thread; objects on one file may live in several threads and
// processes.
class TQxIniFile
{
public:
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
    static constexpr int DefaultLockWaitMilliseconds = 2000;

    // How long a write waits for another process's lock (tests shorten it).
    // Returns the previous wait. Any thread.
    static int SetLockWaitMilliseconds(int Milliseconds);

    explicit TQxIniFile(QString FileName);

    const QString& FileName() const { return FFileName; }

    // One reading of the whole file (empty when it is missing or not read).
    TQxIniValues ReadValues() const;

    // The key's value, or Default when the section or key does not exist.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Writes the text as it is. Returns false, writes nothing and logs the
    // refusal for a name or value the reader could not give back, or when
    // the file is one that is never overwritten (see above). Raises
    // EIniFileException when the file cannot be written.
    bool WriteString(const QString& Section, const QString& Ident, const QString& Value);

    // Every write of the batch in one rewrite of the file (one sync). A
    // refused entry is logged and left out; returns true when all were
    // written. Raises EIniFileException as WriteString.
    bool Write(const TQxIniBatch& Batch);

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

    // Why the writer refuses a name or value, or empty when it takes them.
    static QString RefusalReason(const QString& Section, const QString& Ident, const QString& Value);

private:
    QString FFileName;
};
