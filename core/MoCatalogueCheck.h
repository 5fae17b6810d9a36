#pragma once

#include <QString>
#include <string>
#include <string_view>

// Checks a compiled message catalogue (.mo) before glibc may load it. glibc
// trusts the file: an offset or a hash entry that points outside it crashes
// the first translation. A catalogue passes when its magic number (either
// byte order) and major revision are known, every table, string offset and
// length lies inside the file, each string ends with a NUL inside the file,
// and the hash table (when glibc would use it) has a prime size, at least one
// empty slot (so that a lookup ends) and entries that name existing strings.
// Catalogues with system-dependent strings are refused: ours have none.
// Pure functions, safe on any thread.

// Catalogues larger than this are refused without being read.
inline constexpr qint64 MaxMoCatalogueSize = 64 * 1024 * 1024;

// Empty when data is a sound catalogue, else the reason in English (log text).
std::string CheckMoCatalogue(std::string_view data);

// The same for a file: it must be a regular file no larger than
// MaxMoCatalogueSize; a file that cannot be read gives the system's reason.
std::string CheckMoCatalogueFile(const QString& fileName);
