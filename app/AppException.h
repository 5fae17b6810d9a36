#pragma once

#include <exception>

// The application's handler of an exception that escaped an event handler or
// ended a command: one error log line, nothing shown. GUI thread.
void AppException(const std::exception& E);
