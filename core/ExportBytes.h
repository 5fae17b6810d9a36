#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TExportBlockMaker;
class TExportHandOver;

// The bytes of an export file in memory, in blocks of 2 MiB offered to the
// kernel for huge pages: a file of a hundred megabytes then costs a few
// dozen page faults instead of tens of thousands (which some virtual
// machines make cost more than the export itself), and no byte is copied
// twice, as a growing string would.
//
// Fresh memory is the dearest part of it: the first touch of each page
// zeroes it, and on a virtual machine may wait for the host to back it, at
// a few hundred megabytes a second, slower than the export writes its text.
// So once a file outgrows its first block, a worker of its own brings the
// next blocks in ahead (TExportBlockMaker) while the bytes are made (with a
// hand-over, once its writer has fallen behind); the thread that appends
// never waits for it and takes a fresh block itself when none is ready.
//
// With a hand-over (TExportHandOver), each block goes to the thread that
// writes the file as soon as it is full, and the blocks it has written come
// back to be filled again: the file is written while it is made.
//
// Threads: made on one thread, then moved whole to another that reads it;
// with a hand-over, only its writer reads, on a thread of its own.
class TExportBytes
{
public:
    TExportBytes();
    // Bytes handed over block by block to AHandOver's writer. Complete ends
    // the file; bytes that go without Complete (an error while they were
    // made) give the file up, and nothing is written.
    explicit TExportBytes(std::shared_ptr<TExportHandOver> AHandOver);
    ~TExportBytes();
    TExportBytes(TExportBytes&& AOther) noexcept;
    TExportBytes& operator=(TExportBytes&& AOther) noexcept;
    TExportBytes(const TExportBytes&) = delete;
    TExportBytes& operator=(const TExportBytes&) = delete;

    // Raises std::bad_alloc when no memory is left.
    void Append(std::string_view ABytes)
    {
        // Most appends are a line that fits in the current block.
        if (!ABytes.empty() && ABytes.size() <= BlockSize - FLastUsed) {
            std::memcpy(FBlocks.back() + FLastUsed, ABytes.data(), ABytes.size());
            FLastUsed += ABytes.size();
            return;
        }
        AppendAcrossBlocks(ABytes);
    }
    // No more bytes will follow: the worker stops and the blocks it made
    // ahead are freed; with a hand-over, the last block is handed and the
    // file ends. Appending later still works, in memory only.
    void Complete();

    // Every byte appended, handed over or not.
    size_t Size() const
    {
        return FHandedSize + (FBlocks.empty() ? 0 : (FBlocks.size() - 1) * BlockSize + FLastUsed);
    }

    // The bytes in order, in parts of at most 256 KiB. A file written in
    // such parts gets page-cache pages of that size at most; a write of 2
    // MiB may have the kernel take one large folio of fresh memory for it,
    // which on some virtual machines made the write five times slower than
    // the export streamed before. Not the bytes already handed over.
    std::vector<std::string_view> Parts() const;

    std::string ToString() const;

    // The largest part a file is written in (Parts, TExportHandOver).
    static constexpr size_t PartSize = size_t{256} << 10;

private:
    static constexpr size_t BlockSize = size_t{2} << 20;
    // With a hand-over, the blocks its writer is behind before fresh blocks
    // are brought in ahead.
    static constexpr size_t WriterLagForMaker = 2;
    void AppendAcrossBlocks(std::string_view ABytes);
    char* NewBlock();
    void HandFullBlock();

    std::vector<char*> FBlocks;   // with a hand-over, the block being filled at most
    size_t FLastUsed = BlockSize; // in the last block
    size_t FBlocksBegun = 0;
    size_t FHandedSize = 0;
    std::unique_ptr<TExportBlockMaker> FMaker; // from the second block until Complete
    std::shared_ptr<TExportHandOver> FHandOver; // until Complete
    bool FCompleted = false;
};
