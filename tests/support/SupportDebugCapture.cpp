/*
 * Swaps in a sink that appends each diagnostic line to a mutex-guarded list, and puts back the
 * previous sink when destroyed.
 */
#include "tests/support/SupportDebugCapture.h"

DebugCapture::DebugCapture()
{
    FPrevious = SetDebugOutputSink([this](std::string_view line) {
        std::lock_guard lock(FMutex);
        FLines.emplace_back(line);
    });
}

DebugCapture::~DebugCapture()
{
    // Restores the sink saved at construction, so nested captures unwind like a stack.
    SetDebugOutputSink(std::move(FPrevious));
}

std::vector<std::string> DebugCapture::Lines() const
{
    std::lock_guard lock(FMutex);
    return FLines;
}

int DebugCapture::CountLinesWith(std::initializer_list<std::string_view> Parts) const
{
    std::lock_guard lock(FMutex);
    int count = 0;
    for (const std::string& line : FLines) {
        bool all = true;
        for (std::string_view part : Parts)
            all = all && line.find(part) != std::string::npos;
        count += all;
    }
    return count;
}
