#pragma once

#include <string>
#include <vector>

// The desktop's applications for a file through GIO: the default one, the
// ones registered for its type, and starting one with the file as a single
// argument (GIO builds the argument list; no shell is involved).
//
// Threads: GUI thread (GIO's application cache is not ours to share).

struct TGioApplication
{
    std::string Id;       // desktop file id, e.g. "org.example.Viewer.desktop"
    std::string Name;     // display name (UTF-8)
    std::string IconName; // themed icon name or an absolute icon file; empty when none
};

// The applications GIO lists for APath's content type, the default first.
std::vector<TGioApplication> ApplicationsForFile(const std::string& APath);

// Starts AAppId with APath, or the default application when AAppId is empty.
// False with AError (UTF-8) when there is no application or it fails to start.
bool LaunchApplicationForFile(const std::string& AAppId, const std::string& APath, std::string& AError);
