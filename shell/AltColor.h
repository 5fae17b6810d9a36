#pragma once

#include <cstdint>

// The colour in which names of compressed files are drawn, as a $00BBGGRR
// value. The Linux desktop has no such setting, so it is the classic blue
// (0xFF0000), the same for the whole run.
uint32_t GetAltColor();
