#pragma once

// Sets (or, with nullptr, removes) an environment variable while it lives,
// and restores it, also when an assertion ends the test early.

#include <QByteArray>
#include <QtGlobal>

class EnvironmentVariable
{
public:
    EnvironmentVariable(const char* name, const char* value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};
