#pragma once

#include "core/DirScan.h"

#include <string>
#include <vector>

// One scan of APath by one TDirScanner on the calling thread into a tree that
// is freed at once; returns the seconds of the scan alone.
double TimeOneScan(const std::string& APath, const TDirScanOptions& AOptions = TDirScanOptions());

// The median of a series (the mean of the two middle values for an even count).
double Median(std::vector<double> Values);
