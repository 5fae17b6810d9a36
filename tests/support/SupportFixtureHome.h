#pragma once

// The home of every test process: a new folder of its own in /tmp that HOME
// and the XDG config, data, cache, state and runtime folders point into, so
// that no test reaches the running user's settings (Qt's file-dialog history
// included), trash, recent files or caches. The test mains make it before
// anything else runs (before the test files' own static objects, some of
// which read the home) and remove it when the process ends.
//
// A test program started again by a test as its child keeps the home its
// parent gave it (QUORVEX_TEST_HOME names it): the parent removes it.

#include <string>
#include <vector>

// Makes the fixture home and points the variables at it, or keeps the one a
// parent test process gave; false when it could not be made. Once per
// process.
bool UseFixtureHome();

// The fixture home's folder ("" before UseFixtureHome succeeded).
const std::string& FixtureHome();

// Removes the fixture home, in the process that made it only. A mount left
// below it by a test is detached first; one that stays keeps the folder (it
// is named on stderr) so that nothing is removed through it.
void RemoveFixtureHome();

// The mount points of this process strictly below AFolder ("" for every one
// but "/"), deepest first.
std::vector<std::string> MountPointsBelow(const std::string& AFolder);
