#pragma once

// Finds rows of the main window's tree grid by the node they show.

#include "app/MainUnit.h"

// The visible row that shows Node, or null.
inline TTreeGridRow* RowOf(TFormMain& Window, const TFileSystemNode* Node)
{
    TTreeGridRow* found = nullptr;
    Window.VirtualFileTree()->ForEachVisibleRow([&](TTreeGridRow* Row) {
        if (Row->Node == Node)
            found = Row;
        return found == nullptr;
    });
    return found;
}
