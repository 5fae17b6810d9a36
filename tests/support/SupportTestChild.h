#pragma once

// Starts this test program again as a child process that runs one test:
// for tests of how the process ends.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Starts Child with Environment (offscreen added), running only the test
// named by Filter; its errors go to this process's, its output is read.
inline void StartTestChild(QProcess& Child, QProcessEnvironment Environment, const QString& Filter)
{
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Child.setProcessEnvironment(Environment);
    Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + Filter});
}
