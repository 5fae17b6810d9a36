/*
 * Opens a file node with its default application through the two injected functions: Execute
 * checks Enabled, asks the warning function first for a system file, then hands the full path to
 * the opener with a callback that logs a successful launch.
 */
#include "app/OpenFileCommand.h"

#include "core/GnuGettext.h"
#include "core/QxLogger.h"
#include "core/TreeTypes.h"
#include "shell/MessageText.h"

#include <QFile>

TOpenFileCommand::TOpenFileCommand(TAskWarning AAskWarning, TOpenFile AOpenFile)
    : FAskWarning(std::move(AAskWarning)), FOpenFile(std::move(AOpenFile))
{
}

bool TOpenFileCommand::Enabled(const TFileSystemNode* ANode)
{
    return ANode && ANode->FileType() == fstFile;
}

bool TOpenFileCommand::IsSystemFile(const TFileSystemNode* ANode)
{
    // ANode must not be null; Execute passes only nodes Enabled accepted.
    if (ANode->IsSysFile())
        return true;
    const std::string_view name = ANode->NameView();
    // Only the last dot counts: "a.sys.txt" does not warn, "DRIVER.SYS" does.
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos &&
           QString::fromUtf8(name.substr(dot)).compare(QLatin1String(".sys"), Qt::CaseInsensitive) == 0;
}

bool TOpenFileCommand::Execute(const TFileSystemNode* ANode)
{
    if (!Enabled(ANode))
        return false;
    const QString name = QFile::decodeName(QByteArray::fromStdString(ANode->Name()));
    if (IsSystemFile(ANode) &&
        !FAskWarning(_("You are trying to open a system file (%s). Are you sure you want to continue?")
                         .replace(QLatin1String("%s"), NameInSentence(name))))
        return false;
    Logger().Debug(QStringLiteral("open ") + name);
    // The name is captured by value because the callback may run after Execute returns.
    return FOpenFile(ANode->GetFullPathName(), [name](bool ALaunched) {
        if (ALaunched)
            Logger().Debug(name + QStringLiteral(" opened"));
    });
}
