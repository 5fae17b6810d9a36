#pragma once

// The sub-folders of one folder, read with the plain directory calls. Any
// thread: the call may block for as long as the file system does (a dead
// network mount), so the GUI thread leaves it to a worker (TPathProbe).

#include <QLocale>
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

// Sorts AFolders by name as the user reads them, as a file manager does: the
// names as shown, in ALocale's collation without regard to case (so also
// under the C locale "aclocal" comes before "GConf"). Names that compare
// equal, such as two that are not valid UTF-8 and show alike, keep the order
// of their bytes, so the order never depends on the listing's.
void SortSubFolders(std::vector<TSubFolderEntry>& AFolders, const QLocale& ALocale = QLocale());
