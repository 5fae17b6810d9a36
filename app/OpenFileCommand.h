#pragma once

#include <QString>

#include <functional>
#include <string>

class TFileSystemNode;

// The open command of the main window: the selected file starts with its
// default application; a system file asks first.
//
// Threads: GUI thread only.
class TOpenFileCommand
{
public:
    // A warning with Yes and No; true for Yes.
    using TAskWarning = std::function<bool(const QString& AMessage)>;
    // Starts the default application; false after reporting a failure
    // (ShellOpenFile with the error box).
    using TOpenFile = std::function<bool(const std::string& APath)>;

    TOpenFileCommand(TAskWarning AAskWarning, TOpenFile AOpenFile);

    // The update handler: the node is a file.
    static bool Enabled(const TFileSystemNode* ANode);
    // Whether opening ANode warns first: the system attribute, or the
    // extension ".sys" in any letter case.
    static bool IsSystemFile(const TFileSystemNode* ANode);

    // Opens ANode when it is a file; true when the application started.
    bool Execute(const TFileSystemNode* ANode);

private:
    TAskWarning FAskWarning;
    TOpenFile FOpenFile;
};
