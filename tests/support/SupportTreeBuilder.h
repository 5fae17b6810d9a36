#pragma once

// Hand-built scan trees: a root, finished folders and files with stored
// totals, freed as a whole.

#include "core/TreeTypes.h"

#include <memory>
#include <string>
#include <string_view>

struct TNodeTreeDeleter
{
    void operator()(TFileSystemNode* Node) const { FreeNodeTree(Node); }
};
template <class T> using TNodeTreePtr = std::unique_ptr<T, TNodeTreeDeleter>;
using TRootPtr = TNodeTreePtr<TRootDirNode>;

// A scan root named Path (its whole path), with the given stored totals.
inline TRootPtr MakeRoot(const std::string& Path, int64_t Size = 0, int Count = 0)
{
    TRootPtr root(new TRootDirNode());
    root->SetName(Path);
    root->SetSize(Size);
    root->SetFileCount(Count);
    return root;
}

// A file node of the given size and time, appended to Parent.
inline TFileNode* AddFile(TGroupNode* Parent, std::string_view Name, int64_t Size,
                          int64_t Seconds = 1700000000)
{
    auto* file = new TFileNode(Name);
    file->SetSize(Size);
    file->SetTimestamp(TTimestamp(Seconds));
    Parent->AddChildNode(file);
    return file;
}

// A finished, non-empty folder of the given totals and time, appended to Parent.
inline TDirNode* AddDir(TGroupNode* Parent, std::string_view Name, int64_t Size = 0, int Count = 0,
                        int64_t Seconds = 1700000000)
{
    TDirNode* dir = Parent->AddChildDir();
    dir->SetName(Name);
    dir->SetSize(Size);
    dir->SetFileCount(Count);
    dir->SetTimestamp(TTimestamp(Seconds));
    dir->SetEmpty(false);
    return dir;
}
