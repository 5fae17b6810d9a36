#pragma once

// The environment every test binary runs in, whoever starts it: the C locale
// with UTF-8, UTC, and no LANGUAGE list, so that texts, number and date
// formats and translations do not follow the developer's own shell. Called
// first in main, before the application object reads the locale. A test
// that starts its own binary with a LANGUAGE on purpose says so with
// QUORVEX_TEST_KEEP_LANGUAGE. HOME and the XDG folders are a fixture home,
// made before main (tests/support/SupportFixtureHome.h): a test program whose
// HOME or XDG folders point anywhere else does not run at all.

#include "tests/support/SupportFixtureHome.h"
#include "tests/support/SupportFixtureNotMade.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

// APath is AFolder or lies below it (both absolute; "." and ".." taken as
// they read).
inline bool PathInsideFolder(const std::string& APath, const std::string& AFolder)
{
    if (APath.empty() || APath.front() != '/' || AFolder.size() < 2)
        return false;
    std::string path = std::filesystem::path(APath).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path == AFolder || path.compare(0, AFolder.size() + 1, AFolder + "/") == 0;
}

// The variables that name the user's own folders: home, settings, data,
// caches, state and runtime files.
inline constexpr const char* UserFolderVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                      "XDG_CACHE_HOME", "XDG_STATE_HOME",  "XDG_RUNTIME_DIR"};

inline void PinTestEnvironment()
{
    const std::string& home = FixtureHome();
    if (home.empty()) {
        std::fputs("No test home: the tests would reach the running user's files.\n", stderr);
        std::_Exit(1);
    }
    for (const char* variable : UserFolderVariables) {
        const char* value = std::getenv(variable);
        if (value == nullptr || !PathInsideFolder(value, home)) {
            std::fprintf(
                stderr,
                "%s is %s, not inside the test home %s: the tests would reach the running user's files.\n",
                variable, value != nullptr ? value : "unset", home.c_str());
            RemoveFixtureHome();
            std::_Exit(1);
        }
    }
    qputenv("LC_ALL", QByteArrayLiteral("C.UTF-8"));
    qputenv("TZ", QByteArrayLiteral("UTC"));
    if (qEnvironmentVariableIsEmpty("QUORVEX_TEST_KEEP_LANGUAGE"))
        qputenv("LANGUAGE", QByteArray());
    ::tzset();
}

// An environment variable set to a fixture's folder for the lifetime of the
// object and restored (or unset again) when it ends, also when a failed
// assertion ends the test early. An empty value would make paths built on
// it name folders below "/": the constructor throws instead.
class TScopedEnvironment
{
public:
    TScopedEnvironment(const char* AName, const std::string& AValue) : FName(AName)
    {
        if (AValue.empty())
            throw TFixtureNotMade(FName + " would be empty");
        if (const char* old = std::getenv(AName)) {
            FOld = old;
            FWasSet = true;
        }
        ::setenv(AName, AValue.c_str(), 1);
    }
    ~TScopedEnvironment()
    {
        if (FWasSet)
            ::setenv(FName.c_str(), FOld.c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    std::string FName;
    std::string FOld;
    bool FWasSet = false;
};
