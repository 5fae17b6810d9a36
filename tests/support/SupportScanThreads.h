#pragma once

// Helpers of the scan-thread pool tests: temporary folder trees, scan roots,
// fake scans that hold a thread at a chosen moment, and a wait that runs the
// main thread's event loop (termination events arrive through it).

#include "app/QxSettings.h"
#include "app/ScanThread.h"
#include "core/DirScan.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportFixtureNotMade.h"
#include "tests/support/SupportTreeBuilder.h"
#include "tests/support/SupportWait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The settings live in a temporary config folder; made once, on the main
// thread, before any scan thread reads them.
inline void UseTemporarySettings()
{
    static QTemporaryDir config;
    static bool done = false;
    if (done)
        return;
    if (!config.isValid())
        throw TFixtureNotMade("a temporary settings folder: " + config.errorString().toStdString());
    done = true;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    TSettings::GetInstance();
}

// A temporary folder tree; the constructor throws when its folder cannot be
// made.
class TTempTree
{
public:
    TTempTree()
    {
        if (!FDir.isValid())
            throw TFixtureNotMade("a temporary folder tree: " + FDir.errorString().toStdString());
    }
    std::string Path() const { return QFile::encodeName(FDir.path()).toStdString(); }
    std::string Path(const std::string& Relative) const { return Path() + "/" + Relative; }
    void Folder(const std::string& Relative) { QDir().mkpath(QString::fromStdString(Path(Relative))); }
    void File(const std::string& Relative, int Size)
    {
        const QString path = QString::fromStdString(Path(Relative));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(Size, 'x'));
    }

private:
    QTemporaryDir FDir;
};

// A scan that holds its thread until the thread is asked to stop.
inline void HoldUntilStopped(TDirScanner& Scanner)
{
    while (!Scanner.StopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
