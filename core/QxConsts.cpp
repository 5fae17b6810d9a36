#include "core/QxConsts.h"

#include "core/GnuGettext.h"

const QString& LocalDrivesCaption()
{
    // Kept from the first call on: the fixed-drives root and a queued
    // fixed-drives scan are recognised by this text.
    static const QString caption = _("Local Drives");
    return caption;
}
