// Set values as text and back, and the names of the rounding styles.
#include "app/QxSettings.h"
#include "app/SetUtils.h"
#include "tests/support/SupportQStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// A set type with three elements in two bytes, next to the program's own.
const TSetTypeInfo ColourSet = {2, {"Red", "Green", "Blue"}};

} // namespace

// Each text is read into a value that starts at 0xFFFF, so every expected pattern, 0 included,
// shows that the whole value is replaced rather than added to. Bits follow the order of the names:
// "[Red,Blue]" sets elements 0 and 2, which gives 0b101.
TEST(SetUtils, TextToSetTable)
{
    struct Case
    {
        // The text handed to TextToSet.
        const char* Text;
        // The bit pattern the two-byte value must hold afterwards.
        uint16_t Expected;
    } cases[] = {
        {"[Red,Blue]", 0b101},
        {"Red,Blue", 0b101},
        {"  [ BLUE , red ]  ", 0b101},
        {"[green]", 0b010},
        {"[]", 0},
        {"", 0},
        {"[Red,Purple]", 0}, // an unknown name rejects the whole text
        {"[Red,Re]", 0},
        {"[Red Green]", 0b011},
        {"Red,,Green", 0b011}, // every "," after a word is skipped
        {"Red]Green", 0b011},
    };
    for (const Case& c : cases) {
        // All bits set, so a leftover bit would show up in the comparison.
        uint16_t value = 0xFFFF;
        TextToSet(ColourSet, &value, c.Text);
        EXPECT_EQ(value, c.Expected) << c.Text;
    }
    // The program's paint option names are matched the same way: brackets are optional and letter
    // case and blanks around a name do not matter.
    for (const char* text :
         {"[poPaintBackgroundShape]", "poPaintBackgroundShape", " [ POPAINTBACKGROUNDSHAPE ] "}) {
        TQxPaintOptions options;
        TextToSet(QxPaintOptionsTypeInfo, &options.Bits, text);
        EXPECT_EQ(options, TQxPaintOptions::Of({poPaintBackgroundShape})) << text;
    }
    // Starting from a non-empty set, one unknown name empties the whole set; the old value is not
    // kept.
    TQxPaintOptions options = TQxPaintOptions::Of({poPaintBackgroundShape});
    TextToSet(QxPaintOptionsTypeInfo, &options.Bits, "[poPaintBackgroundShape,Unknown]");
    EXPECT_EQ(options, TQxPaintOptions());
}

TEST(SetUtils, NamesAreFoldedInAsciiOnly)
{
    // A one-byte set whose only name is a non-ASCII letter.
    const TSetTypeInfo set = {1, {QString::fromUtf8("\xc3\xa4")}}; // "ä"
    uint8_t value = 0;
    // Only ASCII letters are folded, so the upper-case form of the same letter matches nothing and
    // the value stays 0.
    TextToSet(set, &value, QString::fromUtf8("[\xc3\x84]")); // "Ä" is not "ä"
    EXPECT_EQ(value, 0);
    TextToSet(set, &value, QString::fromUtf8("[\xc3\xa4]"));
    EXPECT_EQ(value, 1);
}

TEST(SetUtils, SetToTextAndNextSetWord)
{
    // Bits 1 and 2 name Green and Blue; with the flag true the names come out in element order
    // inside brackets.
    uint16_t value = 0b110;
    EXPECT_EQ(SetToText(ColourSet, &value, true), "[Green,Blue]");
    EXPECT_EQ(SetToText(ColourSet, &value, false), "Green,Blue");
    value = 0;
    EXPECT_EQ(SetToText(ColourSet, &value, true), "[]");
    EXPECT_EQ(SetToText(ColourSet, &value, false), "");

    // An embedded null character ends the words; "gh" after it is never reached.
    const QString text = QString("ab , cd]]  ef") + QChar(u'\0') + "gh";
    qsizetype position = 0;
    EXPECT_EQ(NextSetWord(text, position), "ab");
    // Reading "ab" also skips the blank, comma and blank that follow, so the position lands on "c"
    // at index 5.
    EXPECT_EQ(position, 5);
    EXPECT_EQ(NextSetWord(text, position), "cd");
    EXPECT_EQ(NextSetWord(text, position), "ef");
    EXPECT_EQ(NextSetWord(text, position), ""); // stops at the null character
}

TEST(SetUtils, OrdinalValuesKeepToTheSetsSize)
{
    uint8_t small = 0;
    const TSetTypeInfo byteSet = {1, {"A"}};
    // A one-byte set takes any value up to 0xFF.
    SetOrdValue(byteSet, &small, 0xFF);
    EXPECT_EQ(GetOrdValue(byteSet, &small), 0xFFu);
    // One past the byte's range throws ERangeError, and the stored byte keeps its old value.
    EXPECT_THROW(SetOrdValue(byteSet, &small, 0x100), ERangeError);
    EXPECT_EQ(small, 0xFF);
    uint16_t medium = 0;
    // The two-byte colour set rejects the first value that needs a third byte.
    EXPECT_THROW(SetOrdValue(ColourSet, &medium, 0x10000), ERangeError);
    uint32_t large = 0;
    const TSetTypeInfo wordSet = {4, {"A"}};
    // A four-byte set keeps all 32 bits, the top one included.
    SetOrdValue(wordSet, &large, 0x80000001u);
    EXPECT_EQ(GetOrdValue(wordSet, &large), 0x80000001u);
}

TEST(SetUtils, RoundingStyleNames)
{
    EXPECT_EQ(RoundingStyleToText(rsBankers), "Bankers' Rounding");
    EXPECT_EQ(RoundingStyleToText(rsTruncate), "Round down (Explorer-like)");
    // rsNone and an enum value outside the named styles both give an empty name.
    EXPECT_EQ(RoundingStyleToText(rsNone), "");
    EXPECT_EQ(RoundingStyleToText(TRoundingStyle(7)), "");
    EXPECT_EQ(TextToRoundingStyle("Bankers' Rounding"), rsBankers);
    EXPECT_EQ(TextToRoundingStyle("Round down (Explorer-like)"), rsTruncate);
    // The match is exact, so a name in different letter case gives rsNone.
    EXPECT_EQ(TextToRoundingStyle("bankers' rounding"), rsNone);
    EXPECT_EQ(TextToRoundingStyle(""), rsNone);
    QStringList names = {"stale"};
    // The list is replaced, not appended to: "stale" is gone, and rsNone has no entry.
    GetRoundingStyleNames(names);
    EXPECT_EQ(names, QStringList({"Bankers' Rounding", "Round down (Explorer-like)"}));
}
