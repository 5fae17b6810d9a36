#pragma once

#include <QString>
#include <string>

// Desktop and program facts, answered the Linux way. Folders end with "/" and are never empty.

// Appends "/" unless the text is empty or already ends with one.
QString IncludeTrailingBackslash(const QString& text);
std::string IncludeTrailingBackslash(const std::string& text);

// The user's documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs in the
// config home, else the home folder. Ends with "/".
QString GetPersonalFolder();

// The user's application-data folder: $XDG_CONFIG_HOME, else ~/.config.
// Ends with "/".
QString GetAppDataFolder();

// The home folder: $HOME, else the password database's entry, else the
// temporary folder (an account without a home); never "" and never "/".
// Ends with "/".
QString GetHomeFolder();

// Painting code asks for the modern look; always true here.
bool IsWindowsVistaOrLater();

// The four-part file version "a.b.c.d" of fileName: the build's version for
// the program's own executable, empty for any other file (Linux executables
// carry no version resource).
QString GetFileVersion(const QString& fileName);

// The path of the running executable (from /proc/self/exe).
QString GetExecutablePath();
