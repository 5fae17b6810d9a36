#pragma once

#include <string>
#include <sys/types.h>

// Writes a file in full or not at all: the bytes go to a new temporary file
// beside the target, which is synced, closed and renamed over the target only
// when every step succeeded. A target that is a symbolic link is written
// through (the link stays); an existing target's permission bits are kept.
// Every failure is reported with the system's errno value, also a short
// write, which the caller can turn into the system's text for it.
// One object per file and thread.
class TAtomicFileWriter
{
public:
    explicit TAtomicFileWriter(std::string FileName);
    // Removes the temporary file unless Commit succeeded.
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    // Each returns 0 or the errno value of the failure; after a failure the
    // later steps fail with the same value and the target is left as it was.
    int Open();
    int Write(const void* Data, size_t Size);
    int Commit();

    // The system calls behind Write and Commit, replaceable by tests that
    // need a full disk: Write gets the arguments of write(2), Sync those of
    // fsync(2). Returns the calls in use before.
    struct TSystemCalls
    {
        ssize_t (*Write)(int Fd, const void* Data, size_t Size);
        int (*Sync)(int Fd);
    };
    static TSystemCalls SetSystemCalls(TSystemCalls Calls);
    static TSystemCalls DefaultSystemCalls();

private:
    int Fail(int Error);

    std::string FTarget; // after following symbolic links
    std::string FTempName;
    int FFd = -1;
    int FError = 0;
    bool FCommitted = false;
};
