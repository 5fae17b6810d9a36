/*
 * Validates a catalogue in a fixed order: the header, the two string tables, the revision rules
 * and then the hash table, returning the first failure's text. Header words are read through
 * TMoReader, which byte-swaps them when the magic shows the other byte order. Every range check
 * goes through Holds. CheckMoCatalogueFile opens the file non-blocking, refuses non-regular and
 * oversized files, reads it whole under a size cap and hands the bytes to CheckMoCatalogue.
 */
#include "core/MoCatalogueCheck.h"

#include <QFile>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr uint32_t MoMagic = 0x950412de;
constexpr uint32_t MoMagicSwapped = 0xde120495;
// Seven 32-bit words: magic, revision, string count, the two table offsets, the hash size and the
// hash offset.
constexpr size_t HeaderSize = 28;         // magic .. hash table offset
constexpr size_t ExtendedHeaderSize = 48; // revision 1: system-dependent segments and strings

class TMoReader
{
public:
    // Keeps a view, not a copy, so data must outlive the reader.
    TMoReader(std::string_view data, bool swapped) : FData(data), FSwapped(swapped) {}

    // The 32-bit word at offset; the caller has checked offset + 4 <= size.
    uint32_t Word(uint64_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, FData.data() + offset, sizeof value);
        return FSwapped ? __builtin_bswap32(value) : value;
    }
    bool Holds(uint64_t offset, uint64_t length) const
    {
        // Written as length <= size - offset so that offset + length cannot wrap. Example: with
        // size 100, offset 96 and length 8, the check fails because 8 > 4.
        return offset <= FData.size() && length <= FData.size() - offset;
    }
    // A string table of count (length, offset) pairs at tableOffset: inside
    // the file, and each string followed by its NUL inside the file.
    std::string CheckStringTable(uint64_t tableOffset, uint64_t count, const char* name) const
    {
        // count comes from a 32-bit word, so count * 8 fits in 64 bits.
        if (tableOffset % 4 != 0 || !Holds(tableOffset, count * 8))
            return std::string(name) + " table lies outside the file";
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t length = Word(tableOffset + i * 8);
            const uint64_t offset = Word(tableOffset + i * 8 + 4);
            // length + 1 includes the NUL, so passing here makes offset + length a valid index for
            // the next check.
            if (!Holds(offset, length + 1))
                return std::string(name) + " string " + std::to_string(i) + " lies outside the file";
            if (FData[offset + length] != '\0')
                return std::string(name) + " string " + std::to_string(i) + " does not end with NUL";
        }
        return std::string();
    }

private:
    std::string_view FData;
    bool FSwapped;
};

bool IsPrime(uint64_t n)
{
    // Trial division. n comes from a 32-bit word, so d stays near 65536 at most and d * d cannot
    // overflow.
    if (n < 2)
        return false;
    for (uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

} // namespace

std::string CheckMoCatalogue(std::string_view data)
{
    if (data.size() < HeaderSize)
        return "the file is shorter than a catalogue header";
    if (uint64_t(data.size()) > uint64_t(MaxMoCatalogueSize))
        return "the file is too large";
    uint32_t magic;
    std::memcpy(&magic, data.data(), sizeof magic);
    if (magic != MoMagic && magic != MoMagicSwapped)
        return "wrong magic number";
    // The swapped magic means the file was written in the other byte order, so every later word is
    // swapped.
    const TMoReader mo(data, magic == MoMagicSwapped);
    const uint32_t revision = mo.Word(4);
    // The high 16 bits are the major revision, and only 0 and 1 pass. Example: 0x00010001 is major
    // 1, minor 1.
    if (revision >> 16 > 1)
        return "unknown revision " + std::to_string(revision >> 16);
    const uint64_t count = mo.Word(8);
    const uint64_t originals = mo.Word(12);
    const uint64_t translations = mo.Word(16);
    const uint64_t hashSize = mo.Word(20);
    const uint64_t hashOffset = mo.Word(24);

    if (std::string error = mo.CheckStringTable(originals, count, "original"); !error.empty())
        return error;
    if (std::string error = mo.CheckStringTable(translations, count, "translation"); !error.empty())
        return error;

    // glibc uses the hash table only when it has more than two slots; newer
    // minor revisions need one.
    const bool hashUsed = hashSize > 2;
    // A nonzero minor revision brings the extended header. Its word at 36 must be zero, meaning no
    // system-dependent strings; the size check makes that word readable.
    if ((revision & 0xffff) != 0) {
        if (!hashUsed)
            return "a revision with system-dependent strings needs a hash table";
        if (data.size() < ExtendedHeaderSize)
            return "the extended header lies outside the file";
        if (mo.Word(36) != 0)
            return "system-dependent strings are not supported";
    }
    // With two slots or fewer, the hash table is not checked at all.
    if (!hashUsed)
        return std::string();
    // hashSize is a 32-bit word, so hashSize * 4 cannot wrap.
    if (hashOffset % 4 != 0 || !mo.Holds(hashOffset, hashSize * 4))
        return "hash table lies outside the file";
    // A lookup probes with a step below the size until it meets an empty
    // slot: it ends only when the size is prime and a slot is empty.
    if (!IsPrime(hashSize))
        return "hash table size is not prime";
    bool emptySlot = false;
    // Zero marks an empty slot and any other entry must be at most count, so valid entries run
    // from 1 to count.
    for (uint64_t i = 0; i < hashSize; ++i) {
        const uint32_t entry = mo.Word(hashOffset + i * 4);
        if (entry == 0)
            emptySlot = true;
        else if (entry > count)
            return "hash table entry " + std::to_string(i) + " names no string";
    }
    if (!emptySlot)
        return "hash table has no empty slot";
    return std::string();
}

std::string CheckMoCatalogueFile(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // An open failure gives the system's text for errno.
    if (fd < 0)
        return std::generic_category().message(errno);
    // Closes the descriptor on every return path below.
    struct FdCloser
    {
        int Fd;
        ~FdCloser() { ::close(Fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::generic_category().message(errno);
    // Only regular files pass, so the size from fstat is checked against the limit before reading.
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_size > MaxMoCatalogueSize)
        return "the file is too large";
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::generic_category().message(errno);
        }
        if (got == 0)
            break;
        data.append(buffer, size_t(got));
        // Checked again while reading, since the file may have grown after fstat.
        if (data.size() > size_t(MaxMoCatalogueSize))
            return "the file is too large";
    }
    return CheckMoCatalogue(data);
}
