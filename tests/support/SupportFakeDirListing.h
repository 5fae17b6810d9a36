#pragma once

// An in-memory file system for scanner tests: folders and files with any
// size, injected open errors, mount stubs, links, entries that vanish, and a
// hook after each listed entry (to stop a scan after the N-th entry).

#include "core/DirListing.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TFakeEntry
{
    TFakeEntry() = default;
    TFakeEntry(const TFakeEntry&) = delete;
    TFakeEntry& operator=(const TFakeEntry&) = delete;
    // Frees a chain of any depth without recursion.
    ~TFakeEntry();

    std::string Name;
    bool Folder = false;
    int64_t Size = 0;
    uint16_t Attributes = 0;   // added to the folder bit
    int OpenError = 0;         // errno of opening this folder
    bool Vanished = false;     // listed by the folder, gone before its metadata
    int ListError = 0;         // errno of a read that fails part-way through the folder
    size_t ListErrorAfter = 0; // entries passed on before that read fails
    TFakeEntry* Parent = nullptr;
    std::vector<std::unique_ptr<TFakeEntry>> Children;

    TFakeEntry& AddFolder(const std::string& name);
    TFakeEntry& AddFile(const std::string& name, int64_t size, uint16_t attributes = 0);
    TFakeEntry* Find(const std::string& name);
    // Moves this entry into NewParent, as a rename to another folder does.
    void MoveTo(TFakeEntry& NewParent);
};

class TFakeDirListing : public TDirListing
{
public:
    // The root folder, opened by the path RootPath.
    explicit TFakeDirListing(std::string rootPath);

    TFakeEntry& Root() { return FRoot; }
    const std::string& RootPath() const { return FRootPath; }
    // Called for each entry just before the scanner gets it, with the running
    // count (so a stop requested here ends the listing after that entry).
    std::function<void(size_t count)> OnEntry;

    int OpenRoot(const std::string& APath, int& AHandle, TDirIdentity& AId) override;
    int OpenChild(int AParent, std::string_view AName, const std::string& APath, int& AHandle,
                  TDirIdentity& AId) override;
    int OpenParent(int AChild, int& AHandle, TDirIdentity& AId) override;
    void Close(int AHandle) override;
    int List(int AHandle, const TDirIdentity& AId, const std::string& APath, TDirEntrySink& ASink) override;

    // Handles open now, the most open at once, and the paths opened (those
    // shorter than 1024 bytes).
    int OpenHandles() const { return FOpen; }
    int MaxOpenHandles() const { return FMaxOpen; }
    size_t ListedEntries() const { return FListed; }
    const std::vector<std::string>& OpenedPaths() const { return FOpenedPaths; }

private:
    int NewHandle(TFakeEntry* entry, TDirIdentity& id);

    std::string FRootPath;
    TFakeEntry FRoot;
    std::map<int, TFakeEntry*> FHandles;
    int FNextHandle = 3;
    int FOpen = 0;
    int FMaxOpen = 0;
    size_t FListed = 0;
    std::vector<std::string> FOpenedPaths;
};
