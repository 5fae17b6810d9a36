#pragma once

// The items of the path bar's popups: the sub-folders of a folder part and
// the parts hidden behind the back arrow. GUI thread only.

#include "shell/SubFolders.h"

#include <string>
#include <vector>

class TScrollPopupMenu;

// One TPathMenuItem per listed sub-folder AFolders of AFolder (as
// ListSubFolders gives them: hidden ones and links to folders included), in
// the order given (the path probe sorts them as the user reads them). The
// items are made as their lines are shown or chosen.
void AddSubFolderMenuItems(TScrollPopupMenu& AMenu, const std::string& AFolder,
                           std::vector<TSubFolderEntry> AFolders);

// One TPathMenuItem per part hidden behind the back arrow (parts 0 to
// AOffset - 1), each standing for the folder of that part ("" for the home
// label).
void AddHiddenPartMenuItems(TScrollPopupMenu& AMenu, const std::vector<std::string>& AParts, int AOffset);
