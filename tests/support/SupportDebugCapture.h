#pragma once

#include "core/DebugOutput.h"

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Captures the diagnostic lines written while it lives.
class DebugCapture
{
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> Lines() const;
    // The lines captured so far that hold every one of Parts.
    int CountLinesWith(std::initializer_list<std::string_view> Parts) const;
    bool HasLineWith(std::string_view Part) const { return CountLinesWith({Part}) > 0; }

private:
    mutable std::mutex FMutex;
    std::vector<std::string> FLines;
    DebugOutputSink FPrevious;
};
