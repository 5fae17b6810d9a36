#include "shell/ShellOpenFile.h"

#include "core/GnuGettext.h"
#include "shell/GioApplications.h"

#include <QFile>

bool ShellOpenFileWith(const std::string& AAppId, const std::string& APath,
                       const std::function<void(const QString& AMessage)>& AShowError)
{
    const bool hasApp = !AAppId.empty() || !ApplicationsForFile(APath).empty();
    const QString name = QFile::decodeName(QByteArray::fromStdString(APath));
    if (!hasApp) {
        if (AShowError)
            AShowError(_("There is no application to open \"%1\".").arg(name));
        return false;
    }
    std::string error;
    if (LaunchApplicationForFile(AAppId, APath, error))
        return true;
    if (AShowError)
        AShowError(_("\"%1\" could not be opened: %2").arg(name, QString::fromUtf8(error)));
    return false;
}

bool ShellOpenFile(const std::string& APath, const std::function<void(const QString& AMessage)>& AShowError)
{
    return ShellOpenFileWith(std::string(), APath, AShowError);
}
