#include "shell/ShellOpenFile.h"

#include "core/GnuGettext.h"
#include "core/QxLogger.h"
#include "shell/GioApplications.h"

#include <QFile>

bool ShellOpenFileWith(const std::string& AAppId, const std::string& APath,
                       const std::function<void(const QString& AMessage)>& AShowError)
{
    const bool hasApp = !AAppId.empty() || !ApplicationsForFile(APath).empty();
    const QString name = QFile::decodeName(QByteArray::fromStdString(APath));
    // The log has the failure with its code beside the box.
    const auto fail = [&AShowError](int ACode, const QString& AMessage) {
        Logger().Error(QStringLiteral("Error %1: ").arg(ACode) + AMessage);
        if (AShowError)
            AShowError(AMessage);
        return false;
    };
    if (!hasApp)
        return fail(NoApplicationErrorCode, _("There is no application to open \"%1\".").arg(name));
    std::string error;
    int code = 0;
    if (LaunchApplicationForFile(AAppId, APath, error, &code))
        return true;
    return fail(code, _("\"%1\" could not be opened: %2").arg(name, QString::fromUtf8(error)));
}

bool ShellOpenFile(const std::string& APath, const std::function<void(const QString& AMessage)>& AShowError)
{
    return ShellOpenFileWith(std::string(), APath, AShowError);
}
