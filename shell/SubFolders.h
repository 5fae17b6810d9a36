#pragma once

// The sub-folders of one folder, read with the plain directory calls. Any
// thread: the call may block for as long as the file system does (a dead
// network mount), so the GUI thread leaves it to a worker (TPathProbe).

#include <string>
#include <vector>

struct TSubFolderEntry
{
    std::string Name;
    bool IsLink = false; // a symbolic link to a folder
};

// The sub-folders of AFolder: every entry is read (hidden ones too) and only
// folders and links to folders are kept; nothing below them is read. Listing
// order. AError gets 0 or the errno of a failed open or read.
std::vector<TSubFolderEntry> ListSubFolders(const std::string& AFolder, int& AError);
