#pragma once

#include <QString>

#include <functional>
#include <string>

// Opens a file with the desktop's default application for its type (GIO,
// the file as one argument, never a shell). When there is none, or it cannot
// start, AShowError gets a translated message naming the file.
//
// Threads: GUI thread only.
bool ShellOpenFile(const std::string& APath, const std::function<void(const QString& AMessage)>& AShowError);

// The same with a chosen application (desktop file id); empty: the default.
bool ShellOpenFileWith(const std::string& AAppId, const std::string& APath,
                       const std::function<void(const QString& AMessage)>& AShowError);
