#pragma once

// The fixture application of the tests that open files: a script, registered
// for text/plain, that writes each argument it received, NUL-terminated, into
// a pipe the test reads.
#include <string>
#include <vector>

// Writes the fixture application below ABase: the script, its .desktop file
// and mimeinfo.cache in ABase/data/applications (with the icon name AIcon
// when one is given), the default-application list in ABase/config and the
// pipe ABase/argv.fifo. The folders data/applications and config must exist.
void WriteFixtureApplication(const std::string& ABase, const std::string& AIcon = {});

// Waits for the fixture application below ABase to open the pipe and close it
// again, and returns the arguments it wrote. The limit only ends a run whose
// launch failed; the result then says so.
std::vector<std::string> ReadFixtureArguments(const std::string& ABase);

// A desktop whose only application is the fixture one, in a new temporary
// folder ("/tmp/" + APrefix + "-XXXXXX", returned; empty when it cannot be
// made): the XDG data folders (data home: ABase/home-data) and config
// folders point there. GIO reads them once, at its first use: call this
// before main (static initialisation). HOME and XDG_CONFIG_HOME stay.
std::string UseFixtureDesktop(const std::string& APrefix);
