#pragma once

#include <functional>
#include <string_view>

// The diagnostic line channel: profiler
// traces, scan error lines, the default log appender. Every call writes one
// line, with one write(2) to standard error, unless a sink is installed.
void OutputDebugLine(std::string_view line);

// Replaces where diagnostic lines go (tests capture them); an empty function
// restores standard error. Returns the previous sink. Thread-safe.
using DebugOutputSink = std::function<void(std::string_view line)>;
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
