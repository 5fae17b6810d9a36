#pragma once

// The real program run as it is on a desktop: on the X platform under a
// virtual X server (xvfb-run), with a home of its own, watched by xdotool.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Whether xvfb-run and xdotool are both installed (the tests skip without).
inline bool VirtualDesktopAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// A temporary home with a settings folder ("config") and a folder for the
// program to scan ("scanned"). Valid() is false when one could not be made.
class TDesktopHome
{
public:
    TDesktopHome()
        : FValid(FDir.isValid() && QDir(FDir.path()).mkpath(QStringLiteral("config")) &&
                 QDir(FDir.path()).mkpath(QStringLiteral("scanned")))
    {
    }

    bool Valid() const { return FValid; }
    QString Path() const { return FDir.path(); }
    QString FilePath(const QString& AName) const { return FDir.filePath(AName); }
    QString ScannedFolder() const { return FDir.path() + QStringLiteral("/scanned"); }

    // The environment of a program run on the virtual X server: no display
    // or desktop of this session's, this home and settings folder, the
    // session bus at ABusAddress, and, unless AName is empty, AName=AValue.
    QProcessEnvironment Environment(const QString& ABusAddress, const QString& AName = QString(),
                                    const QString& AValue = QString()) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* unset : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                  "QT_QPA_PLATFORMTHEME", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_IM_MODULE",
                                  "AT_SPI_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(unset));
        environment.insert(QStringLiteral("HOME"), FDir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), ABusAddress);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!AName.isEmpty())
            environment.insert(AName, AValue);
        return environment;
    }

    // Starts AScript (sh, the program as $0, the scanned folder as $1) under
    // a virtual X server, in ARun (its environment and channels set before).
    void StartUnderVirtualX(QProcess& ARun, const char* AScript, const QString& AProgram) const
    {
        ARun.start(QStringLiteral("xvfb-run"),
                   {QStringLiteral("-a"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QString::fromLatin1(AScript), AProgram, ScannedFolder()});
    }

private:
    QTemporaryDir FDir;
    bool FValid;
};
