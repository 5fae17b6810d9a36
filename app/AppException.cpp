/*
 * Logs an escaped exception as one error line; the program's own Exception type supplies its own
 * message.
 */
#include "app/AppException.h"

#include "core/QxLogger.h"
#include "core/SysUtils.h"

void AppException(const std::exception& E)
{
    if (const auto* own = dynamic_cast<const Exception*>(&E))
        Logger().Error(own->Message(), E);
    else
        Logger().Error(QString::fromLocal8Bit(E.what()), E);
}
