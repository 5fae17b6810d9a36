#include "shell/SafeFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

QMimeType MimeTypeByName(const QFileInfo& info)
{
    static const QMimeDatabase database; // thread-safe
    return database.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

} // namespace

QIcon TNameOnlyIconProvider::icon(const QFileInfo& info) const
{
    if (info.isDir())
        return icon(QFileIconProvider::Folder);
    if (!info.isFile())
        return icon(QFileIconProvider::File); // devices, pipes, sockets
    const QMimeType mime = MimeTypeByName(info);
    QIcon result = QIcon::fromTheme(mime.iconName());
    if (result.isNull())
        result = QIcon::fromTheme(mime.genericIconName());
    return result.isNull() ? icon(QFileIconProvider::File) : result;
}

QString TNameOnlyIconProvider::type(const QFileInfo& info) const
{
    // Folders, links and special files are told apart by their metadata.
    if (!info.isFile())
        return QFileIconProvider::type(info);
    const QMimeType mime = MimeTypeByName(info);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

void MakeFileDialogSafe(QFileDialog& Dialog)
{
    // One provider for every dialog; it holds no state.
    static TNameOnlyIconProvider provider;
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    Dialog.setIconProvider(&provider);
}
