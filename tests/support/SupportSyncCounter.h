#pragma once

// Counts the syncs of TAtomicFileWriter while it is installed (the real sync
// still runs), so a test can tell whether a file was written at all.
#include "core/AtomicFileWriter.h"

#include <atomic>

class TSyncCounter
{
public:
    TSyncCounter()
        : FPrevious(TAtomicFileWriter::SetSystemCalls(
              {TAtomicFileWriter::DefaultSystemCalls().Write, &CountedSync}))
    {
        Counter() = 0;
    }
    ~TSyncCounter() { Restore(); }
    TSyncCounter(const TSyncCounter&) = delete;
    TSyncCounter& operator=(const TSyncCounter&) = delete;

    int Syncs() const { return Counter().load(); }
    // Puts the previous system calls back (before the end of the test).
    void Restore()
    {
        if (FInstalled)
            TAtomicFileWriter::SetSystemCalls(FPrevious);
        FInstalled = false;
    }

private:
    static std::atomic<int>& Counter()
    {
        static std::atomic<int> count;
        return count;
    }
    static int CountedSync(int Fd)
    {
        ++Counter();
        return TAtomicFileWriter::DefaultSystemCalls().Sync(Fd);
    }

    TAtomicFileWriter::TSystemCalls FPrevious;
    bool FInstalled = true;
};
