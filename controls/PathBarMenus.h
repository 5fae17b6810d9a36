#pragma once

// The items of the path bar's popups: the sub-folders of a folder part and
// the parts hidden behind the back arrow. GUI thread only.

#include <string>
#include <vector>

class TScrollPopupMenu;

// One TPathMenuItem per sub-folder of AFolder (hidden ones and links to
// folders included, files left out), sorted by name as shown. Returns the
// errno of a failed listing, or 0; what was read is added either way.
int AddSubFolderMenuItems(TScrollPopupMenu& AMenu, const std::string& AFolder);

// One TPathMenuItem per part hidden behind the back arrow (parts 0 to
// AOffset - 1), each standing for the folder of that part ("" for the home
// label).
void AddHiddenPartMenuItems(TScrollPopupMenu& AMenu, const std::vector<std::string>& AParts, int AOffset);
