#include "core/TreeTypes.h"
#include "tests/support/SupportTreeBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Several fields of a node share one word: each reads back what was stored
// (or its documented clamp), and storing one never disturbs another.

namespace {

constexpr int64_t TimeLimit = (int64_t(1) << 40) - 1;

// A file with every packed part set to a value other than its default.
TNodeTreePtr<TFileNode> FullyPackedFile(TGroupNode* Parent)
{
    TNodeTreePtr<TFileNode> file(TFileSystemNode::CreateNamed<TFileNode>("packed-name.txt"));
    file->SetTimestamp(TTimestamp(1700000000));
    file->SetAttributes(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_COMPRESSED);
    file->SetImageIndex(321);
    Parent->AddChildNode(file.get());
    return file;
}

} // namespace

TEST(NodePacking, TimestampsAreClampedToTheStoredRangeAndMissingStaysMissing)
{
    struct TCase
    {
        TTimestamp Stored;
        TTimestamp Read;
    };
    const TCase cases[] = {
        {TTimestamp(0), TTimestamp(0)},
        {TTimestamp(1700000000), TTimestamp(1700000000)},
        {TTimestamp(-1), TTimestamp(-1)},
        {TTimestamp(TimeLimit), TTimestamp(TimeLimit)},
        {TTimestamp(TimeLimit + 1), TTimestamp(TimeLimit)},
        {TTimestamp(std::numeric_limits<int64_t>::max()), TTimestamp(TimeLimit)},
        {TTimestamp(-TimeLimit), TTimestamp(-TimeLimit)},
        // The lowest stored number means "missing": a real time never reads as it.
        {TTimestamp(-TimeLimit - 1), TTimestamp(-TimeLimit)},
        {TTimestamp(std::numeric_limits<int64_t>::min() + 1), TTimestamp(-TimeLimit)},
        {TTimestamp(), TTimestamp()},
    };
    TFileNode file("f");
    EXPECT_TRUE(file.Timestamp().IsMissing()) << "a new node has no time stamp";
    for (const TCase& c : cases) {
        file.SetTimestamp(c.Stored);
        EXPECT_EQ(file.Timestamp(), c.Read) << c.Stored.Seconds;
    }
}

TEST(NodePacking, EveryAttributeBitRoundTripsAndUnknownBitsAreDropped)
{
    const uint16_t bits[] = {FILE_ATTRIBUTE_READONLY,      FILE_ATTRIBUTE_HIDDEN,
                             FILE_ATTRIBUTE_SYSTEM,        FILE_ATTRIBUTE_DIRECTORY,
                             FILE_ATTRIBUTE_REPARSE_POINT, FILE_ATTRIBUTE_COMPRESSED};
    TFileNode file("f");
    EXPECT_EQ(file.Attributes(), 0);
    uint16_t all = 0;
    for (uint16_t bit : bits) {
        file.SetAttributes(bit);
        EXPECT_EQ(file.Attributes(), bit);
        all |= bit;
    }
    file.SetAttributes(all);
    EXPECT_EQ(file.Attributes(), all);
    EXPECT_TRUE(file.IsHidden() && file.IsSysFile() && file.IsSymLink() && file.IsCompressed());
    // Bits no node keeps (archive 0x20, 0x8000) read back as 0.
    file.SetAttributes(static_cast<uint16_t>(0x20 | 0x8000 | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(file.Attributes(), FILE_ATTRIBUTE_READONLY);
    file.SetAttributes(0);
    EXPECT_EQ(file.Attributes(), 0);
}

TEST(NodePacking, ImageIndexKeepsSixteenSignedBits)
{
    const std::pair<int, int> cases[] = {{0, 0},           {-1, -1},    {32766, 32766}, {32767, 32767},
                                         {-32768, -32768}, {32768, -1}, {-32769, -1},   {7, 7}};
    TFileNode file("f");
    EXPECT_EQ(file.ImageIndex(), -1) << "not looked up yet";
    for (const auto& [value, read] : cases) {
        file.SetImageIndex(value);
        EXPECT_EQ(file.ImageIndex(), read) << value;
    }
}

TEST(NodePacking, ParentAndEveryOtherPartSurviveChangesOfTheirWordmates)
{
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "dir");
    EXPECT_EQ(dir->Parent(), root.get());
    EXPECT_EQ(root->Parent(), nullptr);
    TNodeTreePtr<TFileNode> owned = FullyPackedFile(dir);
    TFileNode* file = owned.release(); // the folder owns it now
    EXPECT_EQ(file->Parent(), dir);

    // Each part changed in turn; all the others keep their values.
    file->SetImageIndex(-32768);
    file->SetTimestamp(TTimestamp(-TimeLimit));
    file->SetAttributes(FILE_ATTRIBUTE_READONLY);
    file->SetName("renamed");
    EXPECT_EQ(file->Parent(), dir);
    EXPECT_EQ(file->ImageIndex(), -32768);
    EXPECT_EQ(file->Timestamp(), TTimestamp(-TimeLimit));
    EXPECT_EQ(file->Attributes(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(file->Name(), "renamed");

    // A clone takes every field but keeps its own name.
    TNodeTreePtr<TFileSystemNode> clone(file->Clone());
    EXPECT_EQ(clone->Parent(), dir);
    EXPECT_EQ(clone->ImageIndex(), -32768);
    EXPECT_EQ(clone->Timestamp(), TTimestamp(-TimeLimit));
    EXPECT_EQ(clone->Attributes(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(clone->Name(), "renamed");

    // Clear resets attributes and image index, keeping parent, time and name form.
    file->Clear();
    EXPECT_EQ(file->Parent(), dir);
    EXPECT_EQ(file->Timestamp(), TTimestamp(-TimeLimit));
    EXPECT_EQ(file->Attributes(), 0);
    EXPECT_EQ(file->ImageIndex(), -1);
    EXPECT_EQ(file->Name(), "");
    DrainRetiredNodes();
}

TEST(NodePacking, AFolderCloneKeepsItsErrorCode)
{
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "locked");
    dir->SetErrorCode(13);
    dir->SetImageIndex(5);
    TNodeTreePtr<TFileSystemNode> clone(dir->Clone());
    EXPECT_EQ(clone->ErrorCode(), 13);
    EXPECT_EQ(clone->ImageIndex(), 5);
    EXPECT_EQ(clone->Parent(), root.get());
    EXPECT_EQ(clone->Name(), "locked");
}

// Inline names carry no closing NUL: their length is packed with the time
// stamp. Names of every length round the word size and around the longest
// inline name read back whole, next to nodes allocated right after them, and
// keep their length through changes of the word's other parts.
TEST(NodePacking, InlineNamesOfEveryLengthReadBackExactly)
{
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 24; ++n)
        lengths.push_back(n);
    for (size_t n = 505; n <= 515; ++n)
        lengths.push_back(n);
    std::vector<TNodeTreePtr<TFileNode>> files;
    std::vector<std::string> names;
    for (size_t n : lengths) {
        std::string name(n, 'a');
        for (size_t i = 0; i < n; ++i)
            name[i] = static_cast<char>('a' + (i * 7 + n) % 26);
        names.push_back(name);
        files.emplace_back(
            TFileSystemNode::CreateNamed<TFileNode>(name, TTimestamp(-5), FILE_ATTRIBUTE_HIDDEN));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        TFileNode& file = *files[i];
        EXPECT_EQ(file.NameView(), names[i]) << lengths[i];
        EXPECT_EQ(file.Timestamp(), TTimestamp(-5)) << lengths[i];
        EXPECT_EQ(file.Attributes(), FILE_ATTRIBUTE_HIDDEN) << lengths[i];
        file.SetTimestamp(TTimestamp(TimeLimit + 99));
        file.SetAttributes(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
        file.SetImageIndex(32766);
        EXPECT_EQ(file.NameView(), names[i]) << lengths[i];
        TNodeTreePtr<TFileSystemNode> clone(file.Clone());
        EXPECT_EQ(clone->NameView(), names[i]) << lengths[i];
        EXPECT_EQ(clone->Timestamp(), TTimestamp(TimeLimit)) << lengths[i];
    }
    DrainRetiredNodes();
}
