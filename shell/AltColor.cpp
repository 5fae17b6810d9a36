#include "shell/AltColor.h"

namespace {
// Blue in $00BBGGRR order.
constexpr uint32_t ClassicCompressedColor = 0xFF0000;
} // namespace

uint32_t GetAltColor()
{
    return ClassicCompressedColor;
}
