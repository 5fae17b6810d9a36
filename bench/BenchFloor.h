#pragma once

#include <cstdint>
#include <string>

// The floor of a scan: PATH walked with the scanner's own listing layer (the
// same openat, getdents64 and statx calls, the same no-follow and same-device
// rules) while nothing is built. Returns the seconds; AEntries receives the
// number of entries seen.
double WalkFloor(const std::string& APath, int64_t& AEntries);
