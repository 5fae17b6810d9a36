#include "core/GnuGettext.h"

#include <libintl.h>

QString _(const char* msgid)
{
    if (msgid == nullptr || *msgid == '\0')
        return QString();
    return QString::fromUtf8(dgettext(TextDomainName, msgid));
}

QString _(const QString& msgid)
{
    if (msgid.isEmpty())
        return QString();
    const QByteArray key = msgid.toUtf8();
    return QString::fromUtf8(dgettext(TextDomainName, key.constData()));
}
