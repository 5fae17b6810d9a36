#pragma once

#include "core/DebugOutput.h"

#include <mutex>
#include <string>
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

private:
    mutable std::mutex FMutex;
    std::vector<std::string> FLines;
    DebugOutputSink FPrevious;
};
