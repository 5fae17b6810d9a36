#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Writes a file in full or not at all: the bytes go to a new temporary file
// in the target's folder, which is synced, closed and renamed over the target
// only when every step succeeded. Where the file system offers unnamed files
// (O_TMPFILE), the temporary file has no name until the commit, so a process
// that ends before it (killed, or quit while a mount held the write) leaves
// nothing behind; elsewhere it is a named file beside the target
// ("NAME.XXXXXX"), removed by the destructor. A target that is a symbolic
// link is written through (the link stays); an existing target's permission
// bits are kept.
// Every failure is reported with the system's errno value, also a short
// write, which the caller can turn into the system's text for it.
// One object per file and thread. Every step, the constructor's look at
// links included, may block as long as the file system does (a dead network
// mount): not for the GUI thread.
class TAtomicFileWriter
{
public:
    explicit TAtomicFileWriter(std::string FileName);
    // Removes the temporary file unless Commit succeeded (an unnamed one
    // goes with its descriptor).
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    // Each returns 0 or the errno value of the failure; after a failure the
    // later steps fail with the same value and the target is left as it was.
    int Open();
    int Write(const void* Data, size_t Size);
    int Commit();
    // Commit unless AStop is set once the data is synced: then nothing is
    // renamed, the temporary file goes with the object and ECANCELED is
    // returned.
    int Commit(const std::atomic<bool>& AStop);

    // The system calls behind Write and Commit, replaceable by tests that
    // need a full disk: Write gets the arguments of write(2), Sync those of
    // fsync(2). Sync comes after the last byte and before Commit looks at
    // its stop. Returns the calls in use before.
    struct TSystemCalls
    {
        ssize_t (*Write)(int Fd, const void* Data, size_t Size);
        int (*Sync)(int Fd);
    };
    static TSystemCalls SetSystemCalls(TSystemCalls Calls);
    static TSystemCalls DefaultSystemCalls();
    // The open of the unnamed temporary file, replaceable by tests that need
    // a file system without unnamed files: gets the folder and the mode of
    // open(2), returns the descriptor or -1 with errno. Returns the call in
    // use before.
    using TOpenUnnamedCall = int (*)(const char* Folder, mode_t Mode);
    static TOpenUnnamedCall SetOpenUnnamedCall(TOpenUnnamedCall Call);
    static TOpenUnnamedCall DefaultOpenUnnamedCall();

private:
    int Fail(int Error);
    int OpenNamed(mode_t AMode);
    // Gives the unnamed file a temporary name beside the target.
    int LinkUnnamed();
    void StartWriteback();

    static constexpr size_t WritebackStretch = size_t{8} << 20;

    std::string FTarget;   // after following symbolic links
    std::string FTempName; // the temporary file's name, once it has one
    int FFd = -1;
    bool FUnnamed = false; // FFd is an unnamed file
    int FError = 0;
    bool FCommitted = false;
    size_t FWritten = 0;        // bytes written so far
    size_t FWritebackFrom = 0;  // the first byte whose writeback has not been started
    bool FWritebackWorks = true;
};

// What WriteFileAtomically did.
struct TAtomicWriteResult
{
    enum TStep : unsigned char
    {
        wsNone,   // written, or stopped
        wsCreate, // the temporary file could not be made
        wsWrite   // its write, sync, close or rename failed
    };
    TStep FailedStep = wsNone;
    int Error = 0;        // the errno value of the failure
    bool Stopped = false; // AStop was set before the rename, or the parts were given up: nothing written
};

// Writes AParts, one after the other, to AFileName in full or not at all
// (TAtomicFileWriter). When AStop (may be null) is set before the rename,
// the temporary file is removed and the target is left as it was. Blocks as
// long as the file system does.
TAtomicWriteResult WriteFileAtomically(const std::string& AFileName,
                                       const std::vector<std::string_view>& AParts,
                                       const std::atomic<bool>* AStop = nullptr);

// What a source of parts answers when asked for the next one.
enum class TNextPart : unsigned char
{
    Part,   // the next part is given
    End,    // the file is complete
    GivenUp // the file will not be complete: nothing is to be written
};
using TPartSource = std::function<TNextPart(std::string_view& APart)>;

// The same with the parts asked for one by one, as they come: a source that
// gives up leaves the target as a stop does (Stopped).
TAtomicWriteResult WriteFileAtomically(const std::string& AFileName, const TPartSource& ANextPart,
                                       const std::atomic<bool>* AStop = nullptr);
