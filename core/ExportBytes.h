#pragma once

#include "core/HugePageAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The bytes of an export file in memory, in blocks of 2 MiB offered to the
// kernel for huge pages: a file of a hundred megabytes then costs a few
// dozen page faults instead of tens of thousands (which some virtual
// machines make cost more than the export itself), and no byte is copied
// twice, as a growing string would.
//
// Threads: made on one thread, then moved whole to another that reads it.
class TExportBytes
{
public:
    TExportBytes() = default;
    ~TExportBytes()
    {
        for (char* block : FBlocks)
            std::free(block);
    }
    TExportBytes(TExportBytes&& AOther) noexcept
        : FBlocks(std::move(AOther.FBlocks)), FLastUsed(std::exchange(AOther.FLastUsed, BlockSize))
    {
        AOther.FBlocks.clear();
    }
    TExportBytes& operator=(TExportBytes&& AOther) noexcept
    {
        std::swap(FBlocks, AOther.FBlocks);
        std::swap(FLastUsed, AOther.FLastUsed);
        return *this;
    }
    TExportBytes(const TExportBytes&) = delete;
    TExportBytes& operator=(const TExportBytes&) = delete;

    // Raises std::bad_alloc when no memory is left.
    void Append(std::string_view ABytes)
    {
        while (!ABytes.empty()) {
            if (FLastUsed == BlockSize) {
                char* block = static_cast<char*>(AllocateFreshHugePages(BlockSize));
                if (block == nullptr)
                    throw std::bad_alloc();
                FBlocks.push_back(block);
                FLastUsed = 0;
            }
            const size_t count = std::min(ABytes.size(), BlockSize - FLastUsed);
            std::memcpy(FBlocks.back() + FLastUsed, ABytes.data(), count);
            FLastUsed += count;
            ABytes.remove_prefix(count);
        }
    }

    size_t Size() const { return FBlocks.empty() ? 0 : (FBlocks.size() - 1) * BlockSize + FLastUsed; }

    // The bytes in order, one part per block.
    std::vector<std::string_view> Parts() const
    {
        std::vector<std::string_view> parts;
        for (size_t i = 0; i < FBlocks.size(); ++i)
            parts.emplace_back(FBlocks[i], i + 1 == FBlocks.size() ? FLastUsed : BlockSize);
        return parts;
    }

    std::string ToString() const
    {
        std::string text;
        text.reserve(Size());
        for (const std::string_view part : Parts())
            text.append(part);
        return text;
    }

private:
    static constexpr size_t BlockSize = size_t{2} << 20;
    std::vector<char*> FBlocks;
    size_t FLastUsed = BlockSize; // in the last block
};
