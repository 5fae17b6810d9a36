#pragma once

// The scanner's view of the file system: open a folder, list its entries with
// their metadata, close it. The system implementation opens folders relative
// to their parent (openat with O_NOFOLLOW), reads them with getdents64 and
// takes metadata from statx without following links. Tests put their own
// layer in between to inject access errors, vanishing entries, mount points
// or a stop after the N-th entry.

#include "core/DirIdentity.h"
#include "core/TreeTypes.h"

#include <cstdint>
#include <string>
#include <string_view>


// One entry of a folder ("." and ".." are never passed on).
struct TDirListingEntry
{
    std::string_view Name;
    // FILE_ATTRIBUTE_* bits: 0x10 folder; 0x400 link, or with 0x10 a folder
    // that is the root of another mount (a stub, not descended); 0x2 hidden
    // (name starts with "."); 0x1 read-only (no write bit); 0x4 system
    // (device, FIFO, socket); 0x800 compressed.
    uint16_t Attributes = 0;
    int64_t Size = 0; // logical size of a regular file; 0 for everything else
    TTimestamp Timestamp;
    // Device, inode and birth time as the listing saw them (zero when unknown).
    TDirIdentity Id;
    // A folder of the same mount to be listed: 0x10 set and 0x400 clear.
    bool IsFolder() const
    {
        return (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
               FILE_ATTRIBUTE_DIRECTORY;
    }
};

// Called for each entry; returning false ends the listing early.
class TDirEntrySink
{
public:
    virtual bool Entry(const TDirListingEntry& AEntry) = 0;

protected:
    ~TDirEntrySink() = default;
};

class TDirListing
{
public:
    virtual ~TDirListing() = default;

    // Results are 0 or an errno value. A handle stays valid until Close.
    // Opens the scan root by path (a link the user chose is followed). A path
    // longer than the system takes is opened in steps, its components beyond
    // the limit one at a time without following links, as the walk does.
    virtual int OpenRoot(const std::string& APath, int& AHandle, TDirIdentity& AId) = 0;
    // Opens the folder AName inside the open folder AParent (never following a
    // link); APath is the folder's full path, for messages and injection.
    // AId holds the identity its listing entry gave (zero when unknown); an
    // implementation may keep it instead of asking again.
    virtual int OpenChild(int AParent, std::string_view AName, const std::string& APath, int& AHandle,
                          TDirIdentity& AId) = 0;
    // Opens the parent folder of the open folder AChild ("..").
    virtual int OpenParent(int AChild, int& AHandle, TDirIdentity& AId) = 0;
    virtual void Close(int AHandle) = 0;
    // Passes every entry of the open folder to ASink in the file system's
    // order. An entry that vanishes before its metadata is read is skipped.
    // Returns 0, or the errno of a failed read (what was listed stays).
    virtual int List(int AHandle, const TDirIdentity& AId, const std::string& APath,
                     TDirEntrySink& ASink) = 0;
};

// Test hook: the metadata call that TSystemDirListing::List makes for each
// entry (null: the system's statx), to inject its failures.
struct statx;
using TStatxCall = int (*)(int ADirFd, const char* AName, int AFlags, unsigned AMask, struct statx* ABuffer);
void SetStatxCallForTests(TStatxCall ACall);

// The listing of the real file system (shared, stateless).
TDirListing& SystemDirListing();

// The listing of the real file system, with the mount table read once so
// that mount points are recognised where statx cannot tell them.
class TSystemDirListing : public TDirListing
{
public:
    TSystemDirListing();
    int OpenRoot(const std::string& APath, int& AHandle, TDirIdentity& AId) override;
    int OpenChild(int AParent, std::string_view AName, const std::string& APath, int& AHandle,
                  TDirIdentity& AId) override;
    int OpenParent(int AChild, int& AHandle, TDirIdentity& AId) override;
    void Close(int AHandle) override;
    int List(int AHandle, const TDirIdentity& AId, const std::string& APath, TDirEntrySink& ASink) override;
};
