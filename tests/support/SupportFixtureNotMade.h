#pragma once

// A fixture that could not be made ends its test before any file operation:
// its constructor throws this, which Google Test reports as the test's
// failure (with the reason) and goes on with the next test. A root left
// empty would turn every relative path of the test into one below "/".

#include "tests/support/SupportFixtureHome.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <unistd.h>

class TFixtureNotMade : public std::runtime_error
{
public:
    explicit TFixtureNotMade(const std::string& AWhat) : std::runtime_error("fixture not made: " + AWhat) {}
};

// Throws TFixtureNotMade naming AWhat and the last system error.
[[noreturn]] inline void FixtureNotMade(const std::string& AWhat)
{
    throw TFixtureNotMade(AWhat + ": " + std::strerror(errno));
}

// A new folder APrefix + "-XXXXXX" in the fixture home (on the file system of
// /tmp) for a fixture made before main (a static object), where no test can
// end: the program ends when it cannot be made. A fixture may point HOME and
// the XDG folders into it: they stay inside the fixture home.
inline std::string NewFixtureFolderBeforeMain(const std::string& APrefix)
{
    if (FixtureHome().empty()) {
        std::fputs("fixture not made: no test home\n", stderr);
        std::_Exit(1);
    }
    std::string pattern = FixtureHome() + "/" + APrefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(("fixture not made: " + pattern).c_str());
        std::_Exit(1);
    }
    return pattern;
}
