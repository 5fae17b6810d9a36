/*
 * Serves an in-memory tree of folders and files through the directory-listing calls. OpenRoot
 * accepts only the configured root path, OpenChild and OpenParent move through the tree by handle,
 * and List feeds a folder's children to a sink. Entries can be made to vanish, fail to open, or
 * fail partway through a listing. Opened paths, live handles and their peak are recorded for
 * tests.
 */
#include "tests/support/SupportFakeDirListing.h"

#include <algorithm>
#include <cerrno>

TFakeEntry::~TFakeEntry()
{
    // Children move into a work list and are freed one at a time, so a very deep chain is
    // destroyed without one nested destructor call per level.
    std::vector<std::unique_ptr<TFakeEntry>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<TFakeEntry> entry = std::move(pending.back());
        pending.pop_back();
        for (auto& child : entry->Children)
            pending.push_back(std::move(child));
        entry->Children.clear();
    }
}

TFakeEntry& TFakeEntry::AddFolder(const std::string& name)
{
    auto entry = std::make_unique<TFakeEntry>();
    entry->Name = name;
    entry->Folder = true;
    entry->Parent = this;
    Children.push_back(std::move(entry));
    return *Children.back();
}

TFakeEntry& TFakeEntry::AddFile(const std::string& name, int64_t size, uint16_t attributes)
{
    auto entry = std::make_unique<TFakeEntry>();
    entry->Name = name;
    entry->Size = size;
    entry->Attributes = attributes;
    entry->Parent = this;
    Children.push_back(std::move(entry));
    return *Children.back();
}

void TFakeEntry::MoveTo(TFakeEntry& NewParent)
{
    // Needs a parent, since the root has none. The entry stays the same object, so handles open on
    // it still point at it.
    auto& siblings = Parent->Children;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [this](const auto& child) { return child.get() == this; });
    NewParent.Children.push_back(std::move(*it));
    siblings.erase(it);
    Parent = &NewParent;
}

TFakeEntry* TFakeEntry::Find(const std::string& name)
{
    for (auto& child : Children)
        if (child->Name == name)
            return child.get();
    return nullptr;
}

TFakeDirListing::TFakeDirListing(std::string rootPath) : FRootPath(std::move(rootPath))
{
    FRoot.Folder = true;
}

int TFakeDirListing::NewHandle(TFakeEntry* entry, TDirIdentity& id)
{
    const int handle = FNextHandle++;
    FHandles[handle] = entry;
    id.Device = 1;
    // The entry's address is its inode on a fixed device, so each live entry has its own identity
    // and reopening it yields the same one.
    id.Inode = reinterpret_cast<uintptr_t>(entry);
    FMaxOpen = std::max(FMaxOpen, ++FOpen);
    return handle;
}

int TFakeDirListing::OpenRoot(const std::string& APath, int& AHandle, TDirIdentity& AId)
{
    FOpenedPaths.push_back(APath);
    if (APath != FRootPath)
        return ENOENT;
    if (FRoot.OpenError)
        return FRoot.OpenError;
    AHandle = NewHandle(&FRoot, AId);
    return 0;
}

int TFakeDirListing::OpenChild(int AParent, std::string_view AName, const std::string& APath, int& AHandle,
                               TDirIdentity& AId)
{
    // Deep trees would make the record quadratic; tests look at short paths.
    if (APath.size() < 1024)
        FOpenedPaths.push_back(APath);
    const auto it = FHandles.find(AParent);
    if (it == FHandles.end())
        return EBADF;
    TFakeEntry* child = it->second->Find(std::string(AName));
    if (!child || child->Vanished)
        return ENOENT;
    if (!child->Folder || (child->Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ENOTDIR;
    if (child->OpenError)
        return child->OpenError;
    AHandle = NewHandle(child, AId);
    return 0;
}

int TFakeDirListing::OpenParent(int AChild, int& AHandle, TDirIdentity& AId)
{
    const auto it = FHandles.find(AChild);
    if (it == FHandles.end())
        return EBADF;
    // The root has no parent, so its parent handle opens the root again.
    TFakeEntry* parent = it->second->Parent ? it->second->Parent : it->second;
    AHandle = NewHandle(parent, AId);
    return 0;
}

void TFakeDirListing::Close(int AHandle)
{
    // Only a known handle lowers the count, so a double close or a bad handle leaves it unchanged.
    if (FHandles.erase(AHandle))
        --FOpen;
}

int TFakeDirListing::List(int AHandle, const TDirIdentity&, const std::string&, TDirEntrySink& ASink)
{
    const auto it = FHandles.find(AHandle);
    if (it == FHandles.end())
        return EBADF;
    const TFakeEntry& folder = *it->second;
    size_t passed = 0;
    for (const auto& child : folder.Children) {
        // Vanished children also count toward ListErrorAfter. With ListErrorAfter 2 and three
        // children, the first two reach the sink and the error returns before the third.
        if (folder.ListError != 0 && passed == folder.ListErrorAfter)
            return folder.ListError;
        ++passed;
        if (child->Vanished)
            continue;
        TDirListingEntry entry;
        entry.Name = child->Name;
        entry.Attributes =
            static_cast<uint16_t>((child->Folder ? FILE_ATTRIBUTE_DIRECTORY : 0) | child->Attributes);
        entry.Size = child->Size;
        entry.Timestamp = TTimestamp(1000);
        // The hook runs while the entry is being handled, as a stop request
        // from another thread would arrive.
        ++FListed;
        if (OnEntry)
            OnEntry(FListed);
        // A sink that wants no more ends the listing as a success.
        if (!ASink.Entry(entry))
            return 0;
    }
    // When ListErrorAfter is not below the child count, the whole folder is listed and then
    // ListError, or 0, is returned.
    return folder.ListError;
}
