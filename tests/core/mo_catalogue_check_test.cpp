// The check a catalogue passes before glibc may load it: every table, offset
// and length inside the file, hash entries within the count.
#include "core/MoCatalogueCheck.h"
#include "tests/support/SupportMoCatalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Hands the whole buffer to the check; an empty string means it passed, and any other text is the
// reason for rejecting it.
std::string Check(const QByteArray& mo)
{
    return CheckMoCatalogue(std::string_view(mo.constData(), size_t(mo.size())));
}

// Header words of a catalogue.
enum : qsizetype
{
    // Byte offsets of 32-bit header fields after the magic number at 0; the header fills 28 bytes,
    // which the swap loop below walks word by word.
    wRevision = 4,
    wCount = 8,
    wOriginals = 12,
    wTranslations = 16,
    wHashSize = 20,
    wHashOffset = 24
};

} // namespace

TEST(MoCatalogueCheck, SoundCataloguesPass)
{
    const QByteArray german = GermanCatalogueBytes();
    ASSERT_GT(german.size(), 1000) << "the build's German catalogue is missing";
    EXPECT_EQ(Check(german), "");
    EXPECT_EQ(Check(EmptyMoCatalogue()), "");

    // The same catalogue in the other byte order.
    QByteArray swapped = german;
    const uint32_t count = MoWord(german, wCount);
    const auto swap = [&](qsizetype offset) {
        SetMoWord(swapped, offset, __builtin_bswap32(MoWord(german, offset)));
    };
    for (qsizetype offset = 0; offset < 28; offset += 4)
        swap(offset);
    // Each table has Count entries of two words, length then offset, so Count * 2 words are
    // swapped per table; string bytes need no swap.
    for (const qsizetype table : {MoWord(german, wOriginals), MoWord(german, wTranslations)})
        for (uint32_t i = 0; i < count * 2; ++i)
            swap(qsizetype(table) + 4 * i);
    // The hash table's HashSize words are swapped too, so every multi-byte number in the file is
    // now in the opposite order.
    for (uint32_t i = 0; i < MoWord(german, wHashSize); ++i)
        swap(qsizetype(MoWord(german, wHashOffset)) + 4 * i);
    EXPECT_EQ(Check(swapped), "");
}

TEST(MoCatalogueCheck, EveryDamageThatWouldMisleadTheLookupIsFound)
{
    const QByteArray german = GermanCatalogueBytes();
    ASSERT_GT(german.size(), 1000);
    const uint32_t originals = MoWord(german, wOriginals);
    const uint32_t translations = MoWord(german, wTranslations);
    const uint32_t hashOffset = MoWord(german, wHashOffset);
    const uint32_t hashSize = MoWord(german, wHashSize);
    // A prime above 2 is odd, so hashSize - 1 is even and at least 4, hence not prime, which the
    // "hash size not prime" case relies on.
    ASSERT_GT(hashSize, 2u);
    // The first used slot of the hash table.
    qsizetype usedSlot = -1;
    // A nonzero word marks a used slot; its byte offset, not its index, is kept so SetMoWord can
    // write there directly.
    for (uint32_t i = 0; i < hashSize && usedSlot < 0; ++i)
        if (MoWord(german, hashOffset + 4 * i) != 0)
            usedSlot = hashOffset + 4 * i;
    ASSERT_GE(usedSlot, 0);

    struct Case
    {
        const char* Name;
        std::function<void(QByteArray&)> Damage;
    } cases[] = {
        {"short header", [](QByteArray& mo) { mo.truncate(27); }},
        {"magic", [](QByteArray& mo) { mo[0] = 0; }},
        {"major revision 2", [](QByteArray& mo) { SetMoWord(mo, wRevision, 2u << 16); }},
        // One flipped bit in the second original string's offset.
        {"original offset",
         [&](QByteArray& mo) { SetMoWord(mo, originals + 12, MoWord(mo, originals + 12) ^ 0x40000000); }},
        {"original length",
         [&](QByteArray& mo) {
             // The second original's length now runs from its offset exactly to the end of the
             // file, so the NUL that must follow it would lie one byte past the file.
             SetMoWord(mo, originals + 8, uint32_t(mo.size()) - MoWord(mo, originals + 12));
         }},
        {"length wraps", [&](QByteArray& mo) { SetMoWord(mo, translations, 0xFFFFFFFF); }},
        {"translation offset", [&](QByteArray& mo) { SetMoWord(mo, translations + 4, uint32_t(mo.size())); }},
        {"missing NUL",
         [&](QByteArray& mo) {
             // Translation entry 1 has its length at +8 and offset at +12, so offset plus length
             // is the byte of its terminating NUL, which is overwritten.
             mo[qsizetype(MoWord(mo, translations + 12) + MoWord(mo, translations + 8))] = 'x';
         }},
        {"count past the tables", [](QByteArray& mo) { SetMoWord(mo, wCount, 0x10000000); }},
        {"original table", [](QByteArray& mo) { SetMoWord(mo, wOriginals, uint32_t(mo.size()) - 4); }},
        {"translation table", [](QByteArray& mo) { SetMoWord(mo, wTranslations, 0xFFFFFFF0); }},
        {"unaligned table", [&](QByteArray& mo) { SetMoWord(mo, wOriginals, originals + 2); }},
        {"hash table", [](QByteArray& mo) { SetMoWord(mo, wHashOffset, uint32_t(mo.size()) - 8); }},
        {"hash size", [](QByteArray& mo) { SetMoWord(mo, wHashSize, 0x40000001); }},
        {"hash entry past the count",
         [&](QByteArray& mo) { SetMoWord(mo, usedSlot, MoWord(mo, wCount) + 1); }},
        {"hash size not prime", [&](QByteArray& mo) { SetMoWord(mo, wHashSize, hashSize - 1); }},
        {"hash table full",
         [&](QByteArray& mo) {
             // With every slot nonzero no empty slot remains to end a probe for a string that is
             // not in the catalogue.
             for (uint32_t i = 0; i < hashSize; ++i)
                 SetMoWord(mo, hashOffset + 4 * i, 1);
         }},
        {"system-dependent strings",
         [](QByteArray& mo) {
             // Revision 1 is a minor revision, since the major sits in the upper 16 bits; together
             // with the nonzero word at byte 36 it gives this case its system-dependent strings.
             SetMoWord(mo, wRevision, 1);
             SetMoWord(mo, 36, 1);
         }},
    };
    // Each case damages a fresh copy, so exactly one fault is present and the check has to find
    // that one.
    for (const Case& c : cases) {
        QByteArray mo = german;
        c.Damage(mo);
        EXPECT_NE(Check(mo), "") << c.Name;
    }
    // The entry just inside the count is fine.
    QByteArray last = german;
    // A slot holding the count itself is the highest value allowed; count + 1, as in the "hash
    // entry past the count" case, is rejected.
    SetMoWord(last, usedSlot, MoWord(last, wCount));
    EXPECT_EQ(Check(last), "");
}

TEST(MoCatalogueCheck, FilesMustBeReadableRegularFiles)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.mo");
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(EmptyMoCatalogue());
    file.close();
    EXPECT_EQ(CheckMoCatalogueFile(good), "");
    // A missing file is reported with the system's text for ENOENT.
    EXPECT_EQ(CheckMoCatalogueFile(dir.filePath("missing.mo")), "No such file or directory");
    EXPECT_EQ(CheckMoCatalogueFile(dir.path()), "not a regular file");
    const QString fifo = dir.filePath("fifo.mo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading waits for a writer and none ever comes here, so this line returns
    // only because the file is refused without a plain blocking open.
    EXPECT_EQ(CheckMoCatalogueFile(fifo), "not a regular file"); // and does not block
    // A character device that never ends is refused by its type before any reading.
    EXPECT_EQ(CheckMoCatalogueFile("/dev/zero"), "not a regular file");
}
