/*
 * Finds the user's standard folders on a Unix-like system. The home folder comes from HOME, then
 * from the password database, then from the temporary folder. The documents folder is read from
 * user-dirs.dirs under the config home, which also serves as the application data folder. The
 * executable path is read from /proc/self/exe, and GetFileVersion reports the built-in version
 * only for that file.
 */
#include "core/WinUtils.h"

#include "QuorvexVersion.h"
#include "core/StringUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// Both overloads only forward to IncludeTrailingPathDelimiter.
QString IncludeTrailingBackslash(const QString& text)
{
    return IncludeTrailingPathDelimiter(text);
}

std::string IncludeTrailingBackslash(const std::string& text)
{
    return IncludeTrailingPathDelimiter(text);
}

namespace {

bool IsUsableFolder(const QString& path)
{
    // A relative value, or the root folder alone, is not usable as a personal folder.
    return path.startsWith(u'/') && ExcludeTrailingPathDelimiter(path) != QStringLiteral("/");
}

QString PasswordHome()
{
    // sysconf gives -1 when the system sets no limit; 16384 bytes is then used.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, a missing entry or a missing home field all give an empty string, which
    // IsUsableFolder then rejects.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return QString();
    return QFile::decodeName(found->pw_dir);
}

QString ConfigHome()
{
    const QString xdg = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    // As the XDG rules require, a relative or empty XDG_CONFIG_HOME is ignored in favour of
    // ~/.config.
    if (xdg.startsWith(u'/'))
        return ExcludeTrailingPathDelimiter(xdg);
    return ExcludeTrailingPathDelimiter(GetHomeFolder()) + QStringLiteral("/.config");
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a double-quoted value, either
// "$HOME/..." or an absolute path. Empty when absent or malformed.
QString DocumentsFromUserDirs(const QString& home)
{
    QFile file(ConfigHome() + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QString result;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("XDG_DOCUMENTS_DIR=")))
            continue;
        // 18 is the length of "XDG_DOCUMENTS_DIR=".
        QString value = line.mid(18);
        if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
            continue;
        value = value.mid(1, value.size() - 2);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        // Only "$HOME" alone or followed by '/' is replaced: with home "/home/u/", "$HOME/Docs"
        // becomes "/home/u/Docs". "$HOMEX" is kept as it is and then dropped because it is not
        // absolute.
        if (value.startsWith(QStringLiteral("$HOME")) && (value.size() == 5 || value[5] == u'/'))
            value = ExcludeTrailingPathDelimiter(home) + value.mid(5);
        if (value.startsWith(u'/'))
            result = value; // the last assignment wins, as in a shell
    }
    return result;
}

} // namespace

QString GetHomeFolder()
{
    const QString env = QFile::decodeName(qgetenv("HOME"));
    if (IsUsableFolder(env))
        return IncludeTrailingPathDelimiter(env);
    const QString password = PasswordHome();
    if (IsUsableFolder(password))
        return IncludeTrailingPathDelimiter(password);
    // No home at all (a system account): the temporary folder rather than "/".
    return IncludeTrailingPathDelimiter(QDir::tempPath());
}

QString GetPersonalFolder()
{
    const QString home = GetHomeFolder();
    const QString documents = DocumentsFromUserDirs(home);
    // user-dirs.dirs may name the home folder itself when documents are off.
    if (IsUsableFolder(documents))
        return IncludeTrailingPathDelimiter(documents);
    return home;
}

QString GetAppDataFolder()
{
    return IncludeTrailingPathDelimiter(ConfigHome());
}

bool IsWindowsVistaOrLater()
{
    return true;
}

QString GetExecutablePath()
{
    // Empty when the link cannot be read.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString GetFileVersion(const QString& fileName)
{
    if (fileName.isEmpty())
        return QString();
    const QString self = QFileInfo(GetExecutablePath()).canonicalFilePath();
    const QString file = QFileInfo(fileName).canonicalFilePath();
    // Only the running program's own file has a version. Any other file, or a name that cannot be
    // resolved, gives an empty string.
    if (self.isEmpty() || file != self)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(QUORVEX_VERSION_MAJOR)
        .arg(QUORVEX_VERSION_MINOR)
        .arg(QUORVEX_VERSION_RELEASE)
        .arg(QUORVEX_VERSION_BUILD);
}
