#include "app/AppIcon.h"

// The resources live in a static library: their registration is pulled in here.
static void RegisterIconResources()
{
    Q_INIT_RESOURCE(quorvex);
}

QIcon ApplicationIcon()
{
    static const bool registered = (RegisterIconResources(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/icons/quorvex.svg"));
}
