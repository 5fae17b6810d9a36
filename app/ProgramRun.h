#pragma once

#include <string>
#include <vector>

// Builds the main window for the command line (bytes, program first), shows
// it and runs the event loop until it closes; the settings are freed at the
// end. Returns the loop's result, or 1 when the window could not be built
// (the settings folder cannot be created, drive notifications cannot be
// had): the error then goes to standard error, the log and an error box,
// which the user sees before the program ends. Needs the application object.
// GUI thread.
int RunMainWindow(std::vector<std::string> Arguments);
