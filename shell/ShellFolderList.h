#pragma once

// Lists of shell folders (drive roots and special folders) with their icon
// indexes, filled on a background thread (shell/ShellSpecialFolderThread.h)
// and handed to the GUI thread through the GUI thread queue.
//
// Threads: TShellFolder and TSimpleShellFolderList belong to one thread at a
// time (the worker fills its own list). A TShellFolderList is created, read,
// filled and destroyed on the GUI thread only. The latest Initialize wins: an
// earlier lookup still running is told to stop and its result is dropped; a
// destroyed list receives nothing (its destructor stops its lookups, waits
// for them a while and leaves behind those hung in the file system). The
// queue must outlive the list, not its lookups.

#include "shell/ShellSpecialFolderThread.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TGuiThreadQueue;

// The special folders the home view lists after the drive roots, in order:
// desktop, documents, favourites, pictures, music, videos, common favourites,
// common music, common pictures, common videos, network shortcuts (those
// without a Linux counterpart stay without a path).
inline constexpr int HomeViewSpecialFolders[] = {0, 5, 6, 39, 13, 14, 31, 53, 54, 55, 19};

// An icon of the registry (shell/IconRegistry.h); -1 = none.
struct TShellFolderIcon
{
    int IconIndex = -1;
};

class TShellFolder
{
public:
    TShellFolder() = default;
    TShellFolder(int ACSIDL, std::string APath) : FCSIDL(ACSIDL), FPath(std::move(APath)) {}

    // The special-folder number, -1 for a folder given by path.
    int CSIDL() const { return FCSIDL; }
    // With a trailing "/" once known; empty for a special folder not found.
    const std::string& Path() const { return FPath; }
    void SetPath(std::string APath) { FPath = std::move(APath); }
    int IconIndex() const { return FIconIndex; }
    void SetIconIndex(int AIndex) { FIconIndex = AIndex; }

    void Assign(const TShellFolder& AFolder) { *this = AFolder; }

private:
    int FCSIDL = -1;
    std::string FPath;
    int FIconIndex = -1;
};

class TSimpleShellFolderList
{
public:
    TSimpleShellFolderList() = default;
    TSimpleShellFolderList(const TSimpleShellFolderList&) = delete;
    TSimpleShellFolderList& operator=(const TSimpleShellFolderList&) = delete;
    virtual ~TSimpleShellFolderList() = default;

    // Appends and owns AFolder; returns its index.
    int Add(std::unique_ptr<TShellFolder> AFolder);
    // Replaces the folders by copies of ASource's, in order.
    void Assign(const TSimpleShellFolderList& ASource);
    void Clear() { FList.clear(); }
    int Count() const { return static_cast<int>(FList.size()); }
    // Throws std::out_of_range outside 0 .. Count()-1.
    TShellFolder& GetItem(int AIndex) const;

private:
    std::vector<std::unique_ptr<TShellFolder>> FList;
};

class TShellFolderList : public TSimpleShellFolderList
{
public:
    using TNotifyEvent = std::function<void(TShellFolderList& ASender)>;

    // The default folder icons are looked up at once (by name, no file access).
    explicit TShellFolderList(TGuiThreadQueue& AQueue, TShellFolderLookups ALookups = {});
    // Raises OnDestroy, then stops the lookups still running; those that have
    // not ended TShellSpecialFolderThread::StopWait later are left behind.
    ~TShellFolderList() override;

    TShellFolderIcon GetClosedFolderIcon() const { return FDefaultFolders[0]; }
    TShellFolderIcon GetOpenFolderIcon() const { return FDefaultFolders[1]; }
    // The icon of the folder whose path is APath (a trailing "/" ignored;
    // bytes compared exactly); -1 when none, and for every path before the
    // first hand-over.
    int GetSysIconIndex(const std::string& APath) const;
    // Starts looking up the folders given by path (drive roots, folders) and
    // by special-folder number on a background thread and returns at once.
    // When it is done, the list takes its result and raises OnPopulate.
    void Initialize(const std::vector<std::string>& APathItems, const std::vector<int>& ACSIDList);
    // Whether a lookup has handed its result over (until then no folder has
    // its own icon, and a view keeps nothing it derived from the list).
    bool Populated() const { return FPopulated; }

    TNotifyEvent OnPopulate;
    TNotifyEvent OnDestroy;

private:
    struct THandOverTarget;

    TGuiThreadQueue& FQueue;
    TShellFolderLookups FLookups;
    TShellFolderIcon FDefaultFolders[2];
    bool FPopulated = false;
    // Who a running lookup may hand its result to; replaced by each
    // Initialize and emptied by the destructor. GUI thread only.
    std::shared_ptr<THandOverTarget> FTarget;
    std::vector<std::unique_ptr<TShellSpecialFolderThread>> FThreads;
};
