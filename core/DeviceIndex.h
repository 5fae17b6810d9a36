#pragma once

// Device numbers stored as a one-byte index: a folder node keeps the index
// of its device instead of the 8-byte number, since a tree holds millions of
// folders but only a handful of devices. The table only grows; index 0
// stands for "not recorded" and is what a full table (255 devices) gives.
//
// Threads: any thread; lookups of a known device take no lock.

#include <cstdint>

// The index of ADevice, added when new; 0 when the table is full.
uint8_t DeviceIndexOf(uint64_t ADevice);
// The device of an index; 0 for index 0.
uint64_t DeviceOfIndex(uint8_t AIndex);
