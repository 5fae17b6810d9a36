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
    SetDebugOutputSink(std::move(FPrevious));
}

std::vector<std::string> DebugCapture::Lines() const
{
    std::lock_guard lock(FMutex);
    return FLines;
}
