#pragma once

#include <string>
#include <vector>

// The desktop's applications for a file through GIO: the default one, the
// ones registered for its type, and starting one with the file as a single
// argument (GIO builds the argument list; no shell is involved).
//
// Threads: any thread (GIO guards its index of applications with a lock of
// its own). ContentTypeOfFile, ApplicationsForFile and
// LaunchApplicationForFile read the file (and the launch may wait on the
// session bus), so they belong on a worker thread.

struct TGioApplication
{
    std::string Id;       // desktop file id, e.g. "org.example.Viewer.desktop"
    std::string Name;     // display name (UTF-8)
    std::string IconName; // themed icon name or an absolute icon file; empty when none
};

// The content type of a file from its name and contents (a read that a hung
// mount blocks: any thread); empty when it cannot be told.
std::string ContentTypeOfFile(const std::string& APath);
// The applications GIO lists for a content type, the default first. Reads
// only the desktop's application files.
std::vector<TGioApplication> ApplicationsForContentType(const std::string& AContentType);
// Both: the applications for APath's content type.
std::vector<TGioApplication> ApplicationsForFile(const std::string& APath);

// Starts the desktop's default application for folders with AFolder; false
// with AError (UTF-8) when there is none or it fails to start.
bool LaunchDefaultFolderApplication(const std::string& AFolder, std::string& AError);

// Starts AAppId with APath, or the default application when AAppId is empty.
// False with AError (UTF-8) and ACode (GIO's error code) when there is no
// application or it fails to start.
bool LaunchApplicationForFile(const std::string& AAppId, const std::string& APath, std::string& AError,
                              int* ACode = nullptr);
// GIO's error code for "no application opens this type".
extern const int NoApplicationErrorCode;
