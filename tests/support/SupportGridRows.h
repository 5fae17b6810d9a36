#pragma once

// Finds rows of the main window's tree grid by the node they show.

#include "app/MainUnit.h"
#include "app/TreeGrid.h"

// The visible row of Grid that shows Node, or null.
inline TTreeGridRow* RowOf(const TTreeGrid& Grid, const TFileSystemNode* Node)
{
    TTreeGridRow* found = nullptr;
    Grid.ForEachVisibleRow([&](TTreeGridRow* Row) {
        if (Row->Node == Node)
            found = Row;
        return found == nullptr;
    });
    return found;
}

// The visible row of the window's grid that shows Node, or null.
inline TTreeGridRow* RowOf(TFormMain& Window, const TFileSystemNode* Node)
{
    return RowOf(*Window.VirtualFileTree(), Node);
}
