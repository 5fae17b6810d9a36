#pragma once

#include <QString>

#include <functional>
#include <string>

class TFileSystemNode;

// The open command of the main window: the selected file starts with its
// default application; a system file asks first. The start itself may come
// later (the opener works off the GUI thread).
//
// Threads: GUI thread only.
class TOpenFileCommand
{
public:
    // A warning with Yes and No; true for Yes.
    using TAskWarning = std::function<bool(const QString& AMessage)>;
    // Starts opening APath with its default application and calls AOnDone,
    // at once or later on the GUI thread, with whether it launched (a
    // failure is reported by the opener: TFileOpener with the error box).
    // False when it started nothing (the file is being opened already).
    using TOpenFile =
        std::function<bool(const std::string& APath, std::function<void(bool ALaunched)> AOnDone)>;

    TOpenFileCommand(TAskWarning AAskWarning, TOpenFile AOpenFile);

    // The update handler: the node is a file.
    static bool Enabled(const TFileSystemNode* ANode);
    // Whether opening ANode warns first: the system attribute, or the
    // extension ".sys" in any letter case.
    static bool IsSystemFile(const TFileSystemNode* ANode);

    // Opens ANode when it is a file; true when the open started.
    bool Execute(const TFileSystemNode* ANode);

private:
    TAskWarning FAskWarning;
    TOpenFile FOpenFile;
};
