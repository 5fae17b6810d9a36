#pragma once

// A menu item that stands for a folder. GUI thread only.

#include <QAction>
#include <string>

class TPathMenuItem : public QAction
{
    Q_OBJECT
public:
    using QAction::QAction;

    // The folder as bytes, exactly as the file system names it.
    const std::string& Path() const { return FPath; }
    void SetPath(const std::string& APath) { FPath = APath; }
    // The entry is a symbolic link to a folder (drawn as a link).
    bool IsLink() const { return FIsLink; }
    void SetIsLink(bool AIsLink) { FIsLink = AIsLink; }

private:
    std::string FPath;
    bool FIsLink = false;
};
