/*
 * Helpers for catalogue tests: load the German catalogue built beside the test program, read and
 * patch its 32-bit words, build a header-only catalogue, and compile one from given texts via a
 * .po file and msgfmt.
 */
#include "tests/support/SupportMoCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstring>

QByteArray GermanCatalogueBytes()
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/locale/de/LC_MESSAGES/default.mo"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

uint32_t MoWord(const QByteArray& mo, qsizetype offset)
{
    uint32_t value = 0;
    // Out-of-range offsets read as zero and writes to them are dropped, e.g. offset 26 of a
    // 28-byte catalogue.
    if (offset >= 0 && offset + 4 <= mo.size())
        std::memcpy(&value, mo.constData() + offset, 4);
    return value;
}

void SetMoWord(QByteArray& mo, qsizetype offset, uint32_t value)
{
    if (offset >= 0 && offset + 4 <= mo.size())
        std::memcpy(mo.data() + offset, &value, 4);
}

QByteArray EmptyMoCatalogue()
{
    QByteArray mo(28, '\0');
    SetMoWord(mo, 0, 0x950412de);
    // The message count at offset 8 and the hash size at offset 20 stay zero, while the table
    // offsets point to byte 28, the end of the header.
    for (qsizetype offset : {12, 16, 24})
        SetMoWord(mo, offset, 28);
    return mo;
}

bool CompileCatalogue(const QString& LocaleFolder, const QString& Code,
                      const std::vector<std::pair<QByteArray, QByteArray>>& Texts)
{
    const QString dir = LocaleFolder + QStringLiteral("/") + Code + QStringLiteral("/LC_MESSAGES");
    QDir().mkpath(dir);
    QFile po(dir + QStringLiteral("/default.po"));
    if (!po.open(QIODevice::WriteOnly))
        return false;
    po.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n");
    for (const auto& [id, text] : Texts)
        po.write("msgid \"" + id + "\"\nmsgstr \"" + text + "\"\n\n");
    po.close();
    QProcess msgfmt;
    msgfmt.start(QStringLiteral("msgfmt"),
                 {QStringLiteral("-o"), dir + QStringLiteral("/default.mo"), po.fileName()});
    // waitForFinished is false also when msgfmt could not be started.
    return msgfmt.waitForFinished(30000) && msgfmt.exitStatus() == QProcess::NormalExit &&
           msgfmt.exitCode() == 0;
}
