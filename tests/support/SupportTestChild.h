#pragma once

// Starts this test program again as a child process that runs one test:
// for tests of how the process ends. Also what such tests share: a home of
// the child's own, the time the child closed its window, and whether the
// child's program has ended.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

// Starts Child with Environment (offscreen added), running only the test
// named by Filter; by default its errors go to this process's and its
// output is read (SeparateChannels: both are read).
inline void StartTestChild(QProcess& Child, QProcessEnvironment Environment, const QString& Filter,
                           QProcess::ProcessChannelMode Channels = QProcess::ForwardedErrorChannel)
{
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Child.setProcessEnvironment(Environment);
    Child.setProcessChannelMode(Channels);
    Child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + Filter});
}

// Waits (at most AMs) for the child to finish; kills it when it does not.
// True when it finished by itself.
inline bool FinishOrKill(QProcess& AChild, int AMs = 100000)
{
    if (AChild.waitForFinished(AMs))
        return true;
    AChild.kill();
    AChild.waitForFinished();
    return false;
}

// A home and settings folder of the child's own; the child's environment
// sets AChildMode, the variable by which the child test knows it is one.
class TChildHome
{
public:
    explicit TChildHome(const char* AChildMode) : FChildMode(AChildMode) {}

    bool Valid() const { return FDir.isValid(); }
    QString ConfigFolder() const { return FDir.filePath(QStringLiteral("config")); }
    QString IniFile() const { return ConfigFolder() + QStringLiteral("/Quorvex/Quorvex.ini"); }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), FDir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigFolder());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), FDir.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/quorvex-test-bus"));
        environment.insert(QString::fromLatin1(FChildMode), QStringLiteral("1"));
        return environment;
    }

private:
    const char* FChildMode;
    QTemporaryDir FDir;
};

// The sanitizer's leak check at the end stops every thread first, and one
// in a request a FUSE server has read cannot stop before the answer: a
// sanitized child that leaves such a thread behind ends without it.
inline void WithoutLeakCheck(QProcessEnvironment& AEnvironment)
{
    const QString sanitizer = AEnvironment.value(QStringLiteral("ASAN_OPTIONS"));
    AEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer.isEmpty()
                                                            ? QStringLiteral("detect_leaks=0")
                                                            : sanitizer + QStringLiteral(":detect_leaks=0"));
}

// Nanoseconds of the monotonic clock, the same in every process.
inline long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The line a child prints on its standard output as it closes its window,
// followed by MonotonicNs().
inline constexpr const char* ClosingAt = "closing the window at ";

inline void PrintClosingAt()
{
    std::printf("%s%lld\n", ClosingAt, MonotonicNs());
    std::fflush(stdout);
}

// Milliseconds from the child's close of its window (its ClosingAt line in
// AOutput) to AEndedAt (MonotonicNs()); -1 without that line.
inline long long MsSinceClosing(const QByteArray& AOutput, long long AEndedAt)
{
    const qsizetype at = AOutput.indexOf(ClosingAt);
    if (at < 0)
        return -1;
    const qsizetype begin = at + qsizetype(std::strlen(ClosingAt));
    const long long closed = AOutput.mid(begin, AOutput.indexOf('\n', begin) - begin).toLongLong();
    return (AEndedAt - closed) / 1000000;
}

// The state letter of /proc/APid/stat ('Z': its main thread has ended);
// '?' when there is none.
inline char ProcessState(qint64 APid)
{
    std::ifstream in("/proc/" + std::to_string(APid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Whether the child's program has ended: it has exited, or its main thread
// has. A thread in a request a FUSE server has read cannot die before the
// answer (not even by SIGKILL): the process then stays a zombie, its
// program over, the rest of it waiting only for the kernel.
inline bool ProgramEnded(const QProcess& AChild)
{
    return AChild.state() != QProcess::Running || ProcessState(AChild.processId()) == 'Z';
}
