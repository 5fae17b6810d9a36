#include "tests/support/SupportMoCatalogue.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

QByteArray GermanCatalogueBytes()
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/locale/de/LC_MESSAGES/default.mo"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

uint32_t MoWord(const QByteArray& mo, qsizetype offset)
{
    uint32_t value = 0;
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
    for (qsizetype offset : {12, 16, 24})
        SetMoWord(mo, offset, 28);
    return mo;
}
