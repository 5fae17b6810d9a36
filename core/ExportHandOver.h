#pragma once

#include "core/AtomicFileWriter.h"
#include "core/ExportBytes.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The blocks of an export file, handed one by one as each fills from the
// thread that makes the bytes (TExportBytes) to the one that writes them, so
// that the file is written while the rest is still being made: the export
// then takes about as long as the slower of the two, not their sum. Each
// block written is given back for the maker to fill again, so fresh memory is
// needed only for the blocks the writer lags behind; a writer held by its
// file system (a hung mount) lets every block pile up here, as a file made in
// full before its write would.
//
// Threads: Hand, TakeWritten, Waiting and End on the making thread, which
// never waits for the writer (a short lock, nothing more); Next and Leave on
// the writing thread, which waits in Next for the next block. Shared by both:
// the blocks still held go with the last owner. Blocks come from
// AllocateFreshHugePages (freed with std::free).
class TExportHandOver
{
public:
    TExportHandOver() = default;
    ~TExportHandOver();
    TExportHandOver(const TExportHandOver&) = delete;
    TExportHandOver& operator=(const TExportHandOver&) = delete;

    // Making thread. Hands over ABlock's first ASize bytes, and the block.
    void Hand(char* ABlock, size_t ASize);
    // A block the writer has written (or no longer wants), for filling
    // again; null when there is none.
    char* TakeWritten();
    // The blocks handed that the writer has not begun yet.
    size_t Waiting();
    // No block follows: the file is complete (AComplete), or is given up and
    // must not be written at all.
    void End(bool AComplete);

    // Writing thread. The next part of the file, at most
    // TExportBytes::PartSize bytes (see Parts there for why): waits for the
    // maker until its next block or its end.
    TNextPart Next(std::string_view& APart);
    // The writer writes no more (the file is written, failed or stopped):
    // the blocks still waiting are freed and later ones go straight back to
    // the maker.
    void Leave();

private:
    std::mutex FLock;
    std::condition_variable FHandedOrEnded;
    struct TBlock
    {
        char* Data;
        size_t Size;
    };
    std::deque<TBlock> FHanded; // under FLock, in file order
    std::vector<char*> FWritten; // under FLock
    bool FEnded = false;         // under FLock
    bool FComplete = false;      // under FLock
    bool FLeft = false;          // under FLock
    // The writer's own: the block being written and how far.
    TBlock FCurrent{nullptr, 0};
    size_t FOffset = 0;
};

// Writes the bytes handed over to AFileName in full or not at all, as
// WriteFileAtomically does, as they come; a hand-over given up writes
// nothing and answers Stopped. Leaves the hand-over when done. Blocks as long
// as the file system does, and until the maker has ended.
TAtomicWriteResult WriteHandedBytes(const std::string& AFileName, TExportHandOver& AHandOver,
                                    const std::atomic<bool>* AStop = nullptr);
