/*
 * Maps file names, MIME types, drive types and special-folder numbers to icon registry indexes,
 * and special-folder numbers to XDG paths. Every icon function goes through Register or
 * RegisterMimeType, which hand the registry an icon name, a generic name and a Qt fallback type
 * and return the index. XdgLocation maps special-folder numbers to QStandardPaths locations, and
 * GetSpecialFolderIconIndex covers the same six numbers. GetShellDisplayName uses only the mount
 * table the caller passes.
 */
#include "shell/ShellUtils.h"

#include "core/StringUtils.h"
#include "shell/IconRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <mutex>
#include <optional>

namespace {

using TIconType = QAbstractFileIconProvider::IconType;

int Register(const char* AName, TIconType AFallback, const char* AGenericName = "")
{
    return IconRegistry().Register(
        {QString::fromLatin1(AName), QString::fromLatin1(AGenericName), AFallback});
}

// The icon of a MIME type from the database. Qt guards its database with
// locks of its own that thread checkers cannot see, so lookups from several
// threads also go through one mutex of ours; matching by extension is quick.
template <typename TFindType> int RegisterMimeType(TFindType AFind)
{
    // Function statics: the mutex and the database are made once, on first use, and shared by
    // every caller; only the type lookup runs under the lock, the registration after it.
    static std::mutex lock;
    TIconSpec spec;
    {
        std::lock_guard guard(lock);
        static const QMimeDatabase database;
        const QMimeType type = AFind(database);
        spec = {type.iconName(), type.genericIconName(), QAbstractFileIconProvider::File};
    }
    return IconRegistry().Register(spec);
}

std::optional<QStandardPaths::StandardLocation> XdgLocation(int ACSIDL)
{
    switch (ACSIDL) {
    // Both desktop numbers map to the same location and so give the same path.
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return QStandardPaths::DesktopLocation;
    case CSIDL_PERSONAL:
        return QStandardPaths::DocumentsLocation;
    case CSIDL_MYMUSIC:
        return QStandardPaths::MusicLocation;
    case CSIDL_MYVIDEO:
        return QStandardPaths::MoviesLocation;
    case CSIDL_MYPICTURES:
        return QStandardPaths::PicturesLocation;
    default:
        return std::nullopt;
    }
}

} // namespace

int GetShellIconIndex(const std::string& APath)
{
    if (APath.empty())
        return GetUnknownIconIndex();
    // Matching by extension reads no file.
    const QString name = QFile::decodeName(QByteArray::fromStdString(APath));
    // MatchExtension makes Qt decide by the name alone; a name whose extension Qt does not know
    // gets the same type GetUnknownIconIndex uses.
    return RegisterMimeType([&name](const QMimeDatabase& ADatabase) {
        return ADatabase.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    });
}

int GetUnknownIconIndex()
{
    // The type a name without a known extension gets, so "" and "x.zzz" agree.
    return RegisterMimeType([](const QMimeDatabase& ADatabase) {
        return ADatabase.mimeTypeForName(QStringLiteral("application/octet-stream"));
    });
}

int GetFolderIconIndex(bool AOpen)
{
    return AOpen ? Register("folder-open", QAbstractFileIconProvider::Folder, "folder")
                 : Register("folder", QAbstractFileIconProvider::Folder);
}

int GetDriveIconIndex(TDriveType AType)
{
    switch (AType) {
    case dtRemovable:
        return Register("drive-removable-media", QAbstractFileIconProvider::Drive, "drive-harddisk");
    case dtRemote:
        return Register("folder-remote", QAbstractFileIconProvider::Network, "folder");
    case dtCDROM:
        return Register("media-optical", QAbstractFileIconProvider::Drive, "drive-optical");
    case dtFixed:
    // RAM disks, unknown types and any other value share the hard-disk icon.
    case dtRAMDisk:
    case dtUnknown:
    default:
        return Register("drive-harddisk", QAbstractFileIconProvider::Drive);
    }
}

int GetComputerIconIndex()
{
    return Register("computer", QAbstractFileIconProvider::Computer);
}

int GetSpecialFolderIconIndex(int ACSIDL)
{
    switch (ACSIDL) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return Register("user-desktop", QAbstractFileIconProvider::Desktop, "folder");
    case CSIDL_PERSONAL:
        return Register("folder-documents", QAbstractFileIconProvider::Folder, "folder");
    case CSIDL_MYMUSIC:
        return Register("folder-music", QAbstractFileIconProvider::Folder, "folder");
    case CSIDL_MYVIDEO:
        return Register("folder-videos", QAbstractFileIconProvider::Folder, "folder");
    case CSIDL_MYPICTURES:
        return Register("folder-pictures", QAbstractFileIconProvider::Folder, "folder");
    // The same numbers XdgLocation maps; any other, e.g. CSIDL_FAVORITES, has no icon.
    default:
        return -1;
    }
}

int GetHomeFolderIconIndex()
{
    return Register("user-home", QAbstractFileIconProvider::Folder, "folder");
}

std::string GetSpecialFolderPath(int ACSIDL)
{
    const auto location = XdgLocation(ACSIDL);
    if (!location)
        return {};
    // Qt answers a default below the home folder for an unconfigured folder
    // and the home folder itself for a disabled one; neither is a place.
    const QString path = QDir::cleanPath(QStandardPaths::writableLocation(*location));
    // E.g. for CSIDL_MYMUSIC with the music folder set to the home folder, both cleaned paths are
    // equal and the result is empty; a configured folder that does not exist gives empty too.
    if (path.isEmpty() || path == QDir::cleanPath(QDir::homePath()) || !QFileInfo(path).isDir())
        return {};
    return QFile::encodeName(path).toStdString();
}

QString GetShellDisplayName(const std::string& APath, const std::vector<TMountEntry>& ATable)
{
    if (APath.empty())
        return {};
    const std::string path = ExcludeTrailingPathDelimiter(APath);
    const TMountEntry* mount = FindMountPoint(ATable, path);
    // The trailing "/" was dropped first, so "/media/stick/" is looked up as "/media/stick"; an
    // entry there of known type with label "STICK" gives "STICK (/media/stick)".
    if (mount && mount->DriveType != dtUnknown && !mount->Label.empty())
        return QStringLiteral("%1 (%2)").arg(QFile::decodeName(QByteArray::fromStdString(mount->Label)),
                                             QFile::decodeName(QByteArray::fromStdString(mount->MountPoint)));
    if (path == "/")
        return QStringLiteral("/");
    const size_t slash = path.rfind('/');
    // The last element after the final "/", e.g. "/home/u/docs/" gives "docs".
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return QFile::decodeName(QByteArray::fromStdString(name));
}
