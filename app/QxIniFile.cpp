/*
 * Reads and writes ini files, keeping every line that a write does not change. LoadFile reads the
 * whole file without blocking and within MaxFileSize; TLineReader splits it into lines, ParseLine
 * classifies each, and FindKey finds the first section of a name and the first matching key in it.
 * TQxIniValues answers lookups from one read text, while each TQxIniFile read loads the file anew.
 * Write refuses entries that could not be read back, takes the lock file, reads the file again,
 * applies the batch's entries in order with ApplyWrite and hands the result to TAtomicFileWriter
 * only when it differs.
 */
#include "app/QxIniFile.h"

#include "core/AtomicFileWriter.h"
#include "core/GnuGettext.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/WorkerThreads.h"

#include <QFile>
#include <QStringDecoder>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The blanks the reader removes around names and values.
bool IsBlank(char c)
{
    // ASCII whitespace bytes only; no byte of a UTF-8 multi-byte sequence is below 0x80, so
    // trimming never cuts a character.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

bool IsBlank(QChar c)
{
    // A non-ASCII character, a no-break space for one, is never blank, so RefusalReason judges
    // names as the byte reader trims them.
    return c.unicode() < 0x80 && IsBlank(char(c.unicode()));
}

QByteArrayView Trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // An all-blank text ends with begin equal to end and gives an empty view.
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// UTF-8 to text, keeping a leading U+FEFF: only the file's first bytes can
// be a byte-order mark, a name or value may well begin with that character.
QString Decode(QByteArrayView bytes)
{
    // Stateless: each call starts afresh, so no partial sequence carries over between names and
    // values.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

const QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";

// One line of the text: [Begin, End) without its line break (nor a CR
// before it); Next is where the following line starts.
struct TLine
{
    qsizetype Begin = 0;
    qsizetype End = 0;
    qsizetype Next = 0;
};

struct TParsedLine
{
    enum TKind
    {
        lkOther,
        lkSection,
        lkKey
    };
    TKind Kind = lkOther;
    QByteArrayView Name;
    QByteArrayView Value; // blanks around it removed
};

TParsedLine ParseLine(QByteArrayView text)
{
    TParsedLine line;
    const QByteArrayView trimmed = Trimmed(text);
    // The name runs from "[" to the first "]", or to the line's end when there is none; text after
    // "]" is ignored. Example: "[ Main ] x" gives "Main".
    if (trimmed.startsWith('[')) {
        line.Kind = TParsedLine::lkSection;
        qsizetype close = trimmed.indexOf(']');
        if (close < 0)
            close = trimmed.size();
        line.Name = Trimmed(trimmed.sliced(1, close - 1));
        return line;
    }
    // Lines starting with ";" are comments and stay lkOther.
    if (trimmed.startsWith(';'))
        return line;
    const qsizetype equals = trimmed.indexOf('=');
    // No "=", or "=" as the first character, means no name: the line is neither a key nor a
    // section.
    if (equals <= 0)
        return line;
    line.Kind = TParsedLine::lkKey;
    // Example: "  Width = 10 " gives the name "Width" and the value "10"; a value may itself hold
    // "=".
    line.Name = Trimmed(trimmed.first(equals));
    line.Value = Trimmed(trimmed.sliced(equals + 1));
    return line;
}

bool SameName(QByteArrayView stored, const QString& name)
{
    // Compared as decoded text without regard to case, so "main" finds "[Main]" and "width" finds
    // "Width".
    return Decode(stored).compare(name, Qt::CaseInsensitive) == 0;
}

// Walks the lines of an ini text; a byte-order mark at its very start is
// skipped.
class TLineReader
{
public:
    explicit TLineReader(QByteArrayView text)
        : FText(text), FPos(text.startsWith(ByteOrderMark) ? ByteOrderMark.size() : 0)
    {
    }
    bool Next(TLine& line)
    {
        if (FPos >= FText.size())
            return false;
        line.Begin = FPos;
        const qsizetype feed = FText.indexOf('\n', FPos);
        line.Next = feed < 0 ? FText.size() : feed + 1;
        line.End = feed < 0 ? FText.size() : feed;
        // For a CRLF line the CR leaves the content, but Next still points past the LF.
        if (line.End > line.Begin && FText[line.End - 1] == '\r')
            --line.End;
        FPos = line.Next;
        return true;
    }

private:
    QByteArrayView FText;
    qsizetype FPos;
};

// Where a section and a key of it stand in the text. Only the first section
// of a name counts, as with the profile functions.
struct TKeyPlace
{
    bool SectionFound = false;
    qsizetype InsertAt = 0; // after the section's last non-blank line
    bool KeyFound = false;
    TLine KeyLine;
    QByteArrayView Value;
};

// With ident null only the section header is sought, and the search stops at it.
TKeyPlace FindKey(QByteArrayView text, const QString& section, const QString* ident)
{
    TKeyPlace place;
    TLineReader reader(text);
    TLine line;
    while (reader.Next(line)) {
        const QByteArrayView content = text.sliced(line.Begin, line.End - line.Begin);
        const TParsedLine parsed = ParseLine(content);
        if (!place.SectionFound) {
            if (parsed.Kind == TParsedLine::lkSection && SameName(parsed.Name, section)) {
                place.SectionFound = true;
                // Right after the header, so a section with no lines gets a new key directly
                // beneath it.
                place.InsertAt = line.Next;
                if (ident == nullptr)
                    return place;
            }
            continue;
        }
        // The next header ends the section; keys of a later section with the same name are never
        // seen.
        if (parsed.Kind == TParsedLine::lkSection)
            break;
        // Blank lines do not move InsertAt: a new key goes after the last line with content,
        // comments included, ahead of the blank lines before the next section.
        if (!Trimmed(content).isEmpty())
            place.InsertAt = line.Next;
        // Only the first key of a name counts; the loop runs on to move InsertAt to the section's
        // end.
        if (!place.KeyFound && parsed.Kind == TParsedLine::lkKey && SameName(parsed.Name, *ident)) {
            place.KeyFound = true;
            place.KeyLine = line;
            place.Value = parsed.Value;
        }
    }
    return place;
}

// New lines end like the file's first line.
QByteArray LineBreakOf(QByteArrayView text)
{
    const qsizetype feed = text.indexOf('\n');
    // feed > 0 keeps text[feed - 1] inside the text; a text with no line feed gets "\n".
    return feed > 0 && text[feed - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

// The text after one write; the same text when the file already says so.
QByteArray ApplyWrite(const QByteArray& text, const TQxIniBatch::TEntry& entry)
{
    const QByteArray lineBreak = LineBreakOf(text);
    // Written as "Ident=Value" without quotes or blanks around "="; Write has already refused
    // names that would not read back.
    const QByteArray keyLine = (entry.Ident + QLatin1Char('=') + entry.Value).toUtf8();
    const TKeyPlace place = FindKey(text, entry.Section, &entry.Ident);
    QByteArray result;
    if (!place.SectionFound) {
        result = text;
        // A last line without line break gets one, so the new header starts a line of its own.
        if (!result.isEmpty() && !result.endsWith('\n'))
            result += lineBreak;
        result += '[' + entry.Section.toUtf8() + ']' + lineBreak + keyLine + lineBreak;
    } else if (place.KeyFound) {
        // Example: "Width=10" written again with 10 returns the same bytes, and Write then leaves
        // the file alone.
        if (Decode(place.Value) == entry.Value)
            return text;
        // The line keeps its own line break.
        result = text.first(place.KeyLine.Begin) + keyLine + text.sliced(place.KeyLine.End);
    } else {
        QByteArray inserted = keyLine + lineBreak;
        // Example: "[A]\nx=1" with no final line break has InsertAt at the end, after "1", so
        // "y=2" arrives as "\ny=2\n".
        if (place.InsertAt > 0 && text[place.InsertAt - 1] != '\n')
            inserted.prepend(lineBreak); // the section's last line has no line break
        result = text.first(place.InsertAt) + inserted + text.sliced(place.InsertAt);
    }
    return result;
}

// Removes one pair of matching quotes that encloses the whole value.
QString Unquote(const QString& value)
{
    // Example: "'abc'" gives abc, while "\"abc'" and a lone "\"" stay as they are.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// The file as read: missing, its text, or why it was not read.
struct TIniFileText
{
    enum TState
    {
        fsMissing,
        fsRead,
        fsNotRegular, // never read, never overwritten
        fsTooLarge,   // never read, never overwritten
        fsUnreadable
    };
    TState State = fsMissing;
    QByteArray Text;
    QString Reason;

    bool MustNotBeOverwritten() const { return State == fsNotRegular || State == fsTooLarge; }
};

// Reads the file without blocking: a FIFO, a device or a file of more than
// MaxFileSize bytes is not read.
TIniFileText LoadFile(const QString& fileName)
{
    TIniFileText file;
    const QByteArray path = QFile::encodeName(fileName);
    // O_NONBLOCK keeps open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.State = errno == ENOENT ? TIniFileText::fsMissing : TIniFileText::fsUnreadable;
        file.Reason = SystemErrorText(errno);
        return file;
    }
    struct TCloser
    {
        int Fd;
        // Closes the descriptor on every return below.
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        file.State = TIniFileText::fsUnreadable;
        file.Reason = SystemErrorText(errno);
        return file;
    }
    if (S_ISDIR(st.st_mode)) {
        // Nothing can replace a folder: writes report it.
        file.State = TIniFileText::fsUnreadable;
        file.Reason = SystemErrorText(EISDIR);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.State = TIniFileText::fsNotRegular;
        file.Reason = QStringLiteral("it is not a regular file");
        return file;
    }
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(TQxIniFile::MaxFileSize);
    if (st.st_size > TQxIniFile::MaxFileSize) {
        file.State = TIniFileText::fsTooLarge;
        file.Reason = tooLarge;
        return file;
    }
    // The size may change while reading: never read past the limit.
    QByteArray text(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype length = 0;
    for (;;) {
        if (length == text.size()) {
            if (length > TQxIniFile::MaxFileSize) {
                file.State = TIniFileText::fsTooLarge;
                file.Reason = tooLarge;
                return file;
            }
            // Example: a reported size of 100 gives a 101-byte buffer; filled, it grows to 101 * 2
            // + 4096 = 4298 bytes, capped at MaxFileSize + 1, and a buffer full at that cap means
            // more than MaxFileSize bytes.
            text.resize(std::min<qsizetype>(text.size() * 2 + 4096, TQxIniFile::MaxFileSize + 1));
        }
        const ssize_t got = ::read(fd, text.data() + length, size_t(text.size() - length));
        if (got < 0) {
            // A read interrupted by a signal is retried; any other error leaves the file
            // unreadable.
            if (errno == EINTR)
                continue;
            file.State = TIniFileText::fsUnreadable;
            file.Reason = SystemErrorText(errno);
            return file;
        }
        // read returning 0 is end of file.
        if (got == 0)
            break;
        length += got;
    }
    text.truncate(length);
    file.State = TIniFileText::fsRead;
    file.Text = std::move(text);
    return file;
}

void LogNotRead(const QString& fileName, const TIniFileText& file)
{
    // A missing file is not logged: the defaults are expected then.
    if (file.State != TIniFileText::fsMissing && file.State != TIniFileText::fsRead)
        Logger().Error(
            QStringLiteral("Ini file %1 not read, the defaults are used: %2").arg(fileName, file.Reason));
}

// Read at each wait and swapped by SetLockWaitMilliseconds; atomic, so it may be changed from any
// thread.
std::atomic<int> LockWaitMilliseconds{TQxIniFile::DefaultLockWaitMilliseconds};

// A blocking flock() run by a helper thread, so that the caller can stop
// waiting. The kernel queues blocked waiters: a process that writes all the
// time cannot starve this one, as it could a loop of non-blocking tries.
struct TLockWait
{
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    bool Abandoned = false; // the caller stopped waiting; the helper owns the descriptor
    int Error = 0;
};

// An exclusive flock on "<ini file>.lock" while it lives. The ini file
// itself cannot carry the lock: each write replaces it by a new file. A lock
// that another program keeps longer than the lock wait is given up (Held()
// false): the settings are then written without it rather than the window
// hanging at exit. The helper still blocked then keeps the descriptor and
// lets go of the lock as soon as it gets it.
class TIniFileLock
{
public:
    explicit TIniFileLock(const QString& iniFileName)
    {
        const QByteArray path = QFile::encodeName(iniFileName + QStringLiteral(".lock"));
        // O_NOFOLLOW makes open fail on a symbolic link at the lock path, and that failure becomes
        // Error(); O_CREAT with 0600 makes the lock file on first use.
        FFd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (FFd < 0) {
            FError = errno;
            return;
        }
        int error = 0;
        // The assignment reads as error = (flock(...) != 0 ? errno : 0); the non-blocking try is
        // repeated only while a signal interrupts it.
        while ((error = ::flock(FFd, LOCK_EX | LOCK_NB) != 0 ? errno : 0) == EINTR) {
        }
        if (error == 0) {
            FHeld = true;
            return;
        }
        // Any other failure is kept for Error(), which makes Write raise; EWOULDBLOCK means
        // another holder, so the bounded wait follows.
        if (error != EWOULDBLOCK) {
            FError = error;
            return;
        }
        WaitForLock();
    }
    ~TIniFileLock()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TIniFileLock(const TIniFileLock&) = delete;
    TIniFileLock& operator=(const TIniFileLock&) = delete;

    int Error() const { return FError; }
    // False when the wait for another program's lock ran out.
    bool Held() const { return FHeld; }

private:
    void WaitForLock()
    {
        auto wait = std::make_shared<TLockWait>();
        const int fd = FFd;
        TWorkerThread helper;
        // A thread that cannot be started is caught as std::system_error; its code becomes the
        // lock error.
        try {
            helper = TWorkerThread([wait, fd] {
                int error = 0;
                while (::flock(fd, LOCK_EX) != 0) {
                    if (errno != EINTR) {
                        error = errno;
                        break;
                    }
                }
                std::lock_guard guard(wait->Lock);
                wait->Done = true;
                wait->Error = error;
                // Checked under wait->Lock, so the caller giving up and this check cannot cross:
                // once abandoned, closing the descriptor here lets go of the lock just taken.
                if (wait->Abandoned)
                    ::close(fd);
                wait->Finished.notify_all();
            });
        } catch (const std::system_error& e) {
            FError = e.code().value();
            return;
        }
        std::unique_lock lock(wait->Lock);
        // The predicate form returns false only when the time ran out with Done still false.
        if (wait->Finished.wait_for(lock, std::chrono::milliseconds(LockWaitMilliseconds.load()),
                                    [&] { return wait->Done; })) {
            lock.unlock();
            helper.Join();
            FError = wait->Error;
            // The helper finished in time: with no error it holds the lock on FFd, otherwise its
            // error is kept.
            FHeld = FError == 0;
            return;
        }
        // Done was false under this same lock, so the helper has not reached its check and will
        // close the descriptor itself; FFd = -1 keeps the destructor from closing it too. The
        // helper's copy of the shared pointer keeps TLockWait alive.
        wait->Abandoned = true;
        lock.unlock();
        helper.LeaveBehind();
        FFd = -1;
    }

    int FFd = -1;
    int FError = 0;
    bool FHeld = false;
};

[[noreturn]] void RaiseWriteError(const QString& fileName, const QString& reason)
{
    Logger().Error(QStringLiteral("Ini file %1 not written: %2").arg(fileName, reason));
    // The user sees only the translated sentence with the file name; the reason goes to the log.
    throw EIniFileException(_("Unable to write to %s").replace(QLatin1String("%s"), fileName));
}

} // namespace

// --- TQxIniValues ---

std::optional<QString> TQxIniValues::ReadValue(const QString& Section, const QString& Ident) const
{
    // Each lookup scans the held text from its start.
    const TKeyPlace place = FindKey(FText, Section, &Ident);
    if (!place.KeyFound)
        return std::nullopt;
    return Unquote(Decode(place.Value));
}

QString TQxIniValues::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    return ReadValue(Section, Ident).value_or(Default);
}

int32_t TQxIniValues::ReadInteger(const QString& Section, const QString& Ident, int32_t Default) const
{
    const std::optional<QString> text = ReadValue(Section, Ident);
    if (!text)
        return Default;
    // Text that is no number or lies outside the 32-bit range gives Default, e.g. "4294967296" or
    // "abc".
    return int32_t(TQxIniFile::TextToInteger(*text, INT32_MIN, INT32_MAX).value_or(Default));
}

int64_t TQxIniValues::ReadInt64(const QString& Section, const QString& Ident, int64_t Default) const
{
    const std::optional<QString> text = ReadValue(Section, Ident);
    if (!text)
        return Default;
    return TQxIniFile::TextToInteger(*text, INT64_MIN, INT64_MAX).value_or(Default);
}

bool TQxIniValues::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
    // Any non-zero integer reads as true; text that is no number, such as "yes", gives Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TQxIniValues::SectionExists(const QString& Section) const
{
    return FindKey(FText, Section, nullptr).SectionFound;
}

bool TQxIniValues::ValueExists(const QString& Section, const QString& Ident) const
{
    return ReadValue(Section, Ident).has_value();
}

// --- TQxIniBatch ---

void TQxIniBatch::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    // Kept in order; Write applies them in that order, so a later entry for the same key wins.
    FEntries.push_back(TEntry{Section, Ident, Value});
}

void TQxIniBatch::WriteInteger(const QString& Section, const QString& Ident, int32_t Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TQxIniBatch::WriteInt64(const QString& Section, const QString& Ident, int64_t Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TQxIniBatch::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TQxIniBatch::WriteSet(const QString& Section, const QString& Ident, const TSetTypeInfo& SetType,
                           const void* Value)
{
    WriteString(Section, Ident, SetToText(SetType, Value, true));
}

// --- TQxIniFile ---

TQxIniFile::TQxIniFile(QString FileName) : FFileName(std::move(FileName)) {}

TQxIniValues TQxIniFile::ReadValues() const
{
    TIniFileText file = LoadFile(FFileName);
    LogNotRead(FFileName, file);
    // A missing or unread file leaves Text empty, so every lookup gives its default.
    return TQxIniValues(std::move(file.Text));
}

QString TQxIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    // Loads the file for this one value; ReadValues answers many from one read.
    return ReadValues().ReadString(Section, Ident, Default);
}

QString TQxIniFile::RefusalReason(const QString& Section, const QString& Ident, const QString& Value)
{
    const auto holdsLineBreak = [](const QString& text) {
        return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    };
    const auto blankAround = [](const QString& text) {
        return !text.isEmpty() && (IsBlank(text.front()) || IsBlank(text.back()));
    };
    // A line break would split the entry into lines read back as other entries.
    if (holdsLineBreak(Section) || holdsLineBreak(Ident) || holdsLineBreak(Value))
        return QStringLiteral("it holds a line break");
    // A "]" would end the section name early, and blanks around it would be trimmed on reading, so
    // FindKey would never match it.
    if (Section.contains(QLatin1Char(']')) || blankAround(Section))
        return QStringLiteral("the section name cannot be read back");
    // An "=" would split the name, a leading "[" makes a section header and a leading ";" a
    // comment.
    if (Ident.isEmpty() || Ident.contains(QLatin1Char('=')) || blankAround(Ident) ||
        Ident.startsWith(QLatin1Char('[')) || Ident.startsWith(QLatin1Char(';')))
        return QStringLiteral("the key name cannot be read back");
    return QString();
}

bool TQxIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    TQxIniBatch batch;
    batch.WriteString(Section, Ident, Value);
    return Write(batch);
}

bool TQxIniFile::Write(const TQxIniBatch& Batch)
{
    std::vector<const TQxIniBatch::TEntry*> accepted;
    for (const TQxIniBatch::TEntry& entry : Batch.Entries()) {
        const QString reason = RefusalReason(entry.Section, entry.Ident, entry.Value);
        if (reason.isEmpty())
            accepted.push_back(&entry);
        else
            Logger().Error(QStringLiteral("Ini file: value of [%1] %2 not written, %3")
                               .arg(entry.Section, entry.Ident, reason));
    }
    // One refused entry makes the result false, but the accepted ones are still written.
    const bool all = accepted.size() == Batch.Entries().size();
    // Nothing accepted: the file is neither locked nor touched, and the result is false unless the
    // batch was empty.
    if (accepted.empty())
        return all;

    // No other program may write between this reading and the rename.
    const TIniFileLock lock(FFileName);
    if (lock.Error() != 0)
        RaiseWriteError(FFileName, QStringLiteral("no lock: ") + SystemErrorText(lock.Error()));
    if (!lock.Held())
        Logger().Error(QStringLiteral("Ini file %1 written without its lock: %1.lock was still held by "
                                      "another process after %2 ms")
                           .arg(FFileName)
                           .arg(LockWaitMilliseconds.load()));
    // Read again under the lock, so changes another program made since any earlier read are kept.
    const TIniFileText file = LoadFile(FFileName);
    if (file.MustNotBeOverwritten()) {
        Logger().Error(QStringLiteral("Ini file %1 is never overwritten: %2").arg(FFileName, file.Reason));
        return false;
    }
    // An unreadable file or a folder raises; a missing file gives an empty text and is created.
    if (file.State == TIniFileText::fsUnreadable)
        RaiseWriteError(FFileName, file.Reason);

    QByteArray text = file.Text;
    for (const TQxIniBatch::TEntry* entry : accepted)
        text = ApplyWrite(text, *entry);
    // Only a file that was read can be unchanged; for a missing one the edits always add a
    // section, so it is written.
    if (file.State == TIniFileText::fsRead && text == file.Text)
        return all; // the file already says so

    TAtomicFileWriter writer(QFile::encodeName(FFileName).toStdString());
    // Open, Write and Commit each return an error number, 0 on success; the first failure skips
    // the rest and raises.
    int error = writer.Open();
    if (error == 0)
        error = writer.Write(text.constData(), size_t(text.size()));
    if (error == 0)
        error = writer.Commit();
    if (error != 0)
        RaiseWriteError(FFileName, SystemErrorText(error));
    return all;
}

int TQxIniFile::SetLockWaitMilliseconds(int Milliseconds)
{
    // Returns the previous wait so that it can be restored.
    return LockWaitMilliseconds.exchange(Milliseconds);
}

std::optional<int64_t> TQxIniFile::TextToInteger(const QString& Text, int64_t Min, int64_t Max)
{
    qsizetype i = 0;
    // Only spaces are skipped, and only before the sign; a trailing blank makes the text no
    // number.
    while (i < Text.size() && Text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) {
        negative = Text[i] == u'-';
        ++i;
    }
    int base = 10;
    // "$" or "0x"/"0X" after the sign selects base 16, so "-$10" and "-0x10" both give -16.
    if (i < Text.size() && Text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < Text.size() && Text[i] == u'0' && (Text[i + 1] == u'x' || Text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // No digits at all, as in "", "-" or "0x", is no number.
    if (i == Text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches INT64_MIN without overflow.
    int64_t value = 0;
    for (; i < Text.size(); ++i) {
        const int digit = HexDigitValue(Text[i].unicode());
        // A digit value of base or more is refused, so decimal text takes only values below 10.
        if (digit < 0 || digit >= base)
            return std::nullopt;
        // Example "-128": value runs 0, -1, -12, -128, and the minus keeps it; overflow in either
        // step means the number lies beyond the 64-bit range.
        if (__builtin_mul_overflow(value, int64_t(base), &value) ||
            __builtin_sub_overflow(value, digit, &value))
            return std::nullopt;
    }
    if (!negative) {
        // "9223372036854775808" reaches INT64_MIN, which has no positive counterpart, so without a
        // minus it is refused.
        if (value == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    // The range is checked after the sign: ReadInteger passes the 32-bit limits.
    if (value < Min || value > Max)
        return std::nullopt;
    return value;
}

int32_t TQxIniFile::ReadInteger(const QString& Section, const QString& Ident, int32_t Default) const
{
    return ReadValues().ReadInteger(Section, Ident, Default);
}

bool TQxIniFile::WriteInteger(const QString& Section, const QString& Ident, int32_t Value)
{
    return WriteString(Section, Ident, QString::number(Value));
}

int64_t TQxIniFile::ReadInt64(const QString& Section, const QString& Ident, int64_t Default) const
{
    return ReadValues().ReadInt64(Section, Ident, Default);
}

bool TQxIniFile::WriteInt64(const QString& Section, const QString& Ident, int64_t Value)
{
    return WriteString(Section, Ident, QString::number(Value));
}

bool TQxIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
    return ReadValues().ReadBool(Section, Ident, Default);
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
    // Like every TQxIniFile read, this loads the file again.
    return ReadValues().SectionExists(Section);
}

bool TQxIniFile::ValueExists(const QString& Section, const QString& Ident) const
{
    return ReadValues().ValueExists(Section, Ident);
}
