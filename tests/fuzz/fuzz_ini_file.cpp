// Feeds an arbitrary ini text and arbitrary writes to the ini file. Nothing
// may crash, and every write the writer accepts must read back as written
// (for values without blanks or quotes around them, which the reader removes
// by design), also after further writes to other keys.
#include "app/QxIniFile.h"
#include "core/AtomicFileWriter.h"
#include "core/DebugOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct TFuzzFile
{
    TFuzzFile()
    {
        SetDebugOutputSink([](std::string_view) {});
        // Syncing to disk is not under test and would dominate the run.
        TAtomicFileWriter::SetSystemCalls(
            {TAtomicFileWriter::DefaultSystemCalls().Write, [](int) { return 0; }});
    }
    // In memory where the machine offers it: each run writes a file.
    QTemporaryDir Dir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                          ? QStringLiteral("/dev/shm/quorvex-fuzz-XXXXXX")
                          : QString()};
    QString Path() const { return Dir.filePath(QStringLiteral("fuzz.ini")); }
};

QString Text(FuzzedDataProvider& input, size_t maxLength)
{
    const std::string bytes = input.ConsumeRandomLengthString(maxLength);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

bool ReadsBackAsWritten(const QString& value)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; };
    if (!value.isEmpty() && (blank(value.front()) || blank(value.back())))
        return false;
    return !(value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
             value.back() == value.front());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFuzzFile fuzz;
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(4096);
    {
        QFile file(fuzz.Path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(text.data(), qint64(text.size()));
    }
    TQxIniFile ini(fuzz.Path());
    const TQxIniValues before = ini.ReadValues();
    (void)before.SectionExists(Text(input, 16));
    (void)before.ReadInt64(Text(input, 16), Text(input, 16), 0);

    std::vector<TQxIniBatch::TEntry> written;
    TQxIniBatch batch;
    while (input.remaining_bytes() > 0 && batch.Entries().size() < 8) {
        TQxIniBatch::TEntry entry{Text(input, 16), Text(input, 16), Text(input, 32)};
        batch.WriteString(entry.Section, entry.Ident, entry.Value);
        if (TQxIniFile::RefusalReason(entry.Section, entry.Ident, entry.Value).isEmpty())
            written.push_back(entry);
    }
    try {
        ini.Write(batch);
    } catch (const EIniFileException&) {
        abort(); // a regular file in a writable folder must be written
    }
    const TQxIniValues after = ini.ReadValues();
    for (size_t i = 0; i < written.size(); ++i) {
        const TQxIniBatch::TEntry& entry = written[i];
        // A later write of the same key (names match without regard to case) wins.
        bool overwritten = false;
        for (size_t j = i + 1; j < written.size(); ++j)
            overwritten |= written[j].Section.compare(entry.Section, Qt::CaseInsensitive) == 0 &&
                           written[j].Ident.compare(entry.Ident, Qt::CaseInsensitive) == 0;
        if (overwritten || !ReadsBackAsWritten(entry.Value))
            continue;
        if (after.ReadString(entry.Section, entry.Ident, QStringLiteral("\x01missing")) != entry.Value)
            abort();
    }
    return 0;
}
