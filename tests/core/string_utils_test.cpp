/*
 * Table-driven tests for the string and path helpers: token fetching and splitting over a TCharSet
 * of delimiters, rectangle text round-trips, identifier making, character removal and replacement,
 * random strings, trailing slashes and path joining, containment and normalisation of paths,
 * locale decimal separators, visible marks for control and bidirectional formatting characters,
 * and hex digit values. The path helpers compare bytes, so non-UTF-8 names pass through unchanged.
 * Tests that change the default QLocale set it back to C.
 */
#include "core/StringUtils.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

TEST(StringUtils, FetchTokenTakesTokensOneAfterTheOther)
{
    const TCharSet delimiters(",;");
    QString text = "10,20";
    EXPECT_EQ(FetchToken(text, delimiters), "10");
    EXPECT_EQ(text, "20");
    EXPECT_EQ(FetchToken(text, delimiters), "20");
    EXPECT_EQ(text, "");
    EXPECT_EQ(FetchToken(text, delimiters), "");
    // FetchToken returns the text before the first delimiter and removes both the token and that
    // delimiter from the text. With a leading delimiter it returns an empty token and drops just
    // the delimiter, and on empty text it returns an empty token.
    text = ";x";
    EXPECT_EQ(FetchToken(text, delimiters), "");
    EXPECT_EQ(text, "x");
}

namespace {

// Stands for the drawing layer's rectangle: any type with these four fields.
struct TestRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    // The defaulted comparison lets EXPECT_EQ compare whole rectangles.
    bool operator==(const TestRect&) const = default;
};

} // namespace

TEST(StringUtils, StrToRectTable)
{
    const TestRect fallback{7, 8, 9, 10};
    // Either ";" or "," separates the values. Fewer than four numbers, a non-number, empty text or
    // a value too large for int gives the fallback, while a fifth value is ignored.
    const struct
    {
        const char* text;
        TestRect expected;
    } cases[] = {
        {"1;2;3;4", {1, 2, 3, 4}},
        {"1,2,3,4", {1, 2, 3, 4}},
        {"-5,0,800,600", {-5, 0, 800, 600}},
        {"1,2,3", fallback},
        {"1,2,x,4", fallback},
        {"1,2,3,4,5", {1, 2, 3, 4}},
        {"", fallback},
        {"1,2,3,99999999999", fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToRect(c.text, fallback), c.expected) << c.text;
    // RectToStr joins the four fields with commas, and negative values survive the round trip
    // through StrToRect.
    EXPECT_EQ(RectToStr(TestRect{0, 0, 800, 600}), "0,0,800,600");
    EXPECT_EQ(StrToRect(RectToStr(TestRect{-1, 2, -3, 4}), fallback), (TestRect{-1, 2, -3, 4}));
}

TEST(StringUtils, MakeIdentifierTable)
{
    // A leading digit gets an underscore in front of it, so "3D-View" gives "_3D_View". German
    // umlauts and ß become two-letter spellings, and any other character that is not allowed, such
    // as a space, a hyphen or €, becomes an underscore.
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {"", ""},
        {"_a", "_a"},
        {"9", "_9"},
        {QString::fromUtf8("Größe 2"), "Groesse_2"},
        {"3D-View", "_3D_View"},
        {QString::fromUtf8("ÄÖÜäöüß"), "AeOeUeaeoeuess"},
        {QString::fromUtf8("a€b"), "a_b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeIdentifier(c.text), c.expected) << c.text.toStdString();
}

TEST(StringUtils, SplitStringDropsEmptyTokens)
{
    // The list's old contents are replaced, not appended to. Empty tokens are dropped, so "1..2."
    // gives 2. With a null list the result is 0 even though tokens exist.
    QStringList list{"old"};
    EXPECT_EQ(SplitString("1..2.", TCharSet("."), &list), 2);
    EXPECT_EQ(list, (QStringList{"1", "2"}));
    EXPECT_EQ(SplitString("", TCharSet("."), &list), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(SplitString("..", TCharSet("."), &list), 0);
    EXPECT_EQ(SplitString("a.b", TCharSet("."), nullptr), 0);
}

TEST(StringUtils, ExtractBetween)
{
    // The text between the first opening mark and the next closing mark is returned. Empty
    // brackets, a missing closing mark or a missing opening mark give an empty result.
    EXPECT_EQ(ExtractBetween("German [de]", "[", "]"), "de");
    EXPECT_EQ(ExtractBetween("German []", "[", "]"), "");
    EXPECT_EQ(ExtractBetween("German [de", "[", "]"), "");
    EXPECT_EQ(ExtractBetween("Portuguese [pt_BR] x [y]", "[", "]"), "pt_BR");
    EXPECT_EQ(ExtractBetween("no bracket]", "[", "]"), "");
}

TEST(StringUtils, StartsStrIsCaseSensitiveAndRejectsEmptyTexts)
{
    // The comparison is case-sensitive, an empty prefix never matches, and both the QString and
    // the string_view overloads follow these rules.
    EXPECT_TRUE(StartsStr(QString("/usr/lib/x"), QString("/usr/lib")));
    EXPECT_FALSE(StartsStr(QString("/usr/lib/x"), QString("/USR/lib")));
    EXPECT_FALSE(StartsStr(QString("/usr/lib/x"), QString("")));
    EXPECT_FALSE(StartsStr(QString(""), QString("")));
    EXPECT_FALSE(StartsStr(QString("/usr"), QString("/usr/lib")));
    EXPECT_TRUE(StartsStr(std::string_view("/usr/lib/x"), std::string_view("/usr/lib")));
    EXPECT_FALSE(StartsStr(std::string_view("/usr/lib/x"), std::string_view("")));
}

TEST(StringUtils, RemoveCharsAndReplaceChars)
{
    QString text = "a-b_c-";
    RemoveChars(text, TCharSet("-"));
    EXPECT_EQ(text, "ab_c");
    // Characters above U+00FF are never members of a set.
    QString wide = QString::fromUtf8("x\u0141y");
    // The set spans 0x40 to 0xFF, so 'x' and 'y' go and only the wide character remains.
    RemoveChars(wide, TCharSet().IncludeRange(0x40, 0xFF));
    EXPECT_EQ(wide, QString::fromUtf8("\u0141"));
    // In this case characters in the set are kept, "-" takes the first of its two mappings, and
    // the space, which has no mapping, becomes "_".
    const TCharMapping table[] = {{u'-', "minus"}, {u'-', "never"}};
    EXPECT_EQ(ReplaceChars("a-b c", TCharSet("abc"), table), "aminusb_c");
    EXPECT_EQ(ReplaceChars("", TCharSet("abc"), table), "");
}

TEST(StringUtils, RandomStringHasUpperCaseLettersAndDigitsOnly)
{
    // A length of 0 gives an empty string.
    EXPECT_EQ(RandomString(0), "");
    const QString text = RandomString(200);
    ASSERT_EQ(text.size(), 200);
    bool letter = false;
    bool digit = false;
    for (QChar c : text) {
        ASSERT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) << text.toStdString();
        letter = letter || c.isLetter();
        digit = digit || c.isDigit();
    }
    EXPECT_TRUE(letter && digit); // 2^-199 chance of a false failure
}

TEST(StringUtils, TrailingPathDelimiters)
{
    // Whitespace is trimmed before one slash is added, so text of blanks alone gives "". Excluding
    // keeps a lone root "/" and drops every repeated trailing slash. JoinPath never doubles the
    // slash at the join, and with an empty base it gives the bare name.
    EXPECT_EQ(TrimIncludeTrailingBackslash("  /data  "), "/data/");
    EXPECT_EQ(TrimIncludeTrailingBackslash(" \t "), "");
    EXPECT_EQ(TrimIncludeTrailingBackslash("/"), "/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(std::string()), "");
    EXPECT_EQ(IncludeTrailingPathDelimiter(std::string("/")), "/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(std::string("/a")), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(std::string("/")), "/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(std::string("//")), "/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(std::string("/a//")), "/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QString("/")), "/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QString("/a/")), "/a");
    EXPECT_EQ(JoinPath("/", "etc"), "/etc");
    EXPECT_EQ(JoinPath("/usr/", "/lib"), "/usr/lib");
    EXPECT_EQ(JoinPath("/usr", "lib"), "/usr/lib");
    EXPECT_EQ(JoinPath("", "lib"), "lib");
}

TEST(StringUtils, IsPathInsideTable)
{
    // Trailing slashes do not matter, the folder must end at a component boundary ("/data2" is not
    // in "/data") and matching is case-sensitive. A relative or empty path, or an empty folder, is
    // never inside.
    const struct
    {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/data", "/data", true},           {"/data/", "/data", true},  {"/data", "/data/", true},
        {"/data/sub/x", "/data", true},     {"/data2", "/data", false}, {"/dat", "/data", false},
        {"/data/Sub", "/Data", false},      {"/anything", "/", true},   {"/", "/", true},
        {"relative", "/", false},           {"", "/", false},           {"/data", "", false},
        {"/data\xff/x", "/data\xff", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathInside(std::string(c.path), std::string(c.folder)), c.inside)
            << c.path << " in " << c.folder;
    // The QString overload also handles non-ASCII components.
    EXPECT_TRUE(IsPathInside(QString("/home/ä/x"), QString("/home/ä")));
}

TEST(StringUtils, UserDecimalSeparatorFollowsTheDefaultLocale)
{
    // The separator comes from the default locale, which is set back to C at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(UserDecimalSeparator(), ",");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(UserDecimalSeparator(), ".");
}

TEST(StringUtils, AbsoluteNormalPathTable)
{
    // A relative path is resolved against the base. "." and ".." segments are folded, and ".."
    // never climbs above "/". Repeated slashes collapse and a trailing slash is dropped except for
    // the root. Names such as "...", "..a" or ".hidden" stay as names, and trailing spaces in a
    // segment are kept. An empty path, or an empty or relative base, gives "".
    const struct
    {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {".", "/home/u", "/home/u"},
        {"./", "/home/u", "/home/u"},
        {"..", "/home/u", "/home"},
        {"../..", "/home/u", "/"},
        {"../../../..", "/home/u", "/"},
        {"x/./y/../z/", "/home/u", "/home/u/x/z"},
        {"//tmp//x", "/home/u", "/tmp/x"},
        {"/tmp/x/", "/home/u", "/tmp/x"},
        {"/", "/home/u", "/"},
        {"///", "/home/u", "/"},
        {"/a/../..", "/home/u", "/"},
        {"...", "/home/u", "/home/u/..."},
        {".hidden/..x", "/", "/.hidden/..x"},
        {"sub", "/base//dir/", "/base/dir/sub"},
        {"caf\xe9/./\xff", "/d\xfe", "/d\xfe/caf\xe9/\xff"},
        {"a b /", "/x", "/x/a b "},
        {"..a/b..", "/x", "/x/..a/b.."},
        {"usr/../etc", "/home/u", "/home/u/etc"},
        {"", "/home/u", ""},
        {"relative", "", ""},
        {"relative", "not/absolute", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbsoluteNormalPath(c.path, c.base), c.expected) << c.path << " from " << c.base;
}

TEST(StringUtils, ControlCharactersBecomeVisibleMarks)
{
    // Each C0 control maps to U+2400 plus its code (for example "\n" is 0x0A and gives U+240A),
    // and DEL gives U+2421. NEL and the two Unicode separators become U+FFFD. U+00A0 and U+2400
    // itself are left as they are.
    const QString FFFD(QChar(0xFFFD));
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("plain äöü 日本"), QStringLiteral("plain äöü 日本")},
        {QStringLiteral("a\nb"), QStringLiteral("a\u240Ab")},
        {QStringLiteral("\t\r\x1B"), QStringLiteral("\u2409\u240D\u241B")},
        {QString(QChar(0)) + QStringLiteral("x\x7F"), QStringLiteral("\u2400x\u2421")},
        {QStringLiteral("n\u0085l\u2028p\u2029"), QStringLiteral("n") + FFFD + "l" + FFFD + "p" + FFFD},
        {QStringLiteral("\u00A0\u2400"), QStringLiteral("\u00A0\u2400")}, // not controls
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VisibleControlChars(c.text), c.expected) << c.text.toStdString();
        // The UTF-8 form follows the same rule.
        std::string out = "p:";
        // The marks are appended after the existing "p:" rather than replacing it.
        AppendVisibleControlChars(out, c.text.toStdString());
        EXPECT_EQ(out, "p:" + c.expected.toStdString()) << c.text.toStdString();
    }
    // Invalid UTF-8 is left to the caller's repair.
    std::string out;
    // The stray bytes \xC2 and \xFF and the cut-off \xE2\x80 are copied unchanged, while the
    // newline between them becomes the three UTF-8 bytes of U+240A.
    AppendVisibleControlChars(out, "\xC2\n\xFF\xE2\x80");
    EXPECT_EQ(out, "\xC2\xE2\x90\x8A\xFF\xE2\x80");
}

// Bidirectional formatting characters are marked wherever a name is shown,
// not in the text tree export, which keeps the bytes; their neighbours in
// Unicode are shown as they are.
TEST(StringUtils, BidiFormattingCharactersAreMarkedOnScreenOnly)
{
    // These code points become U+FFFD on screen through both VisibleControlChars and OneLineText.
    // AppendVisibleControlChars copies them unchanged.
    const char32_t marked[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                               0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    for (const char32_t c : marked) {
        const QString text = QStringLiteral("a") + QString::fromUcs4(&c, 1) + QStringLiteral("gnp.exe");
        EXPECT_TRUE(IsBidiFormatChar(c)) << std::hex << uint32_t(c);
        EXPECT_EQ(VisibleControlChars(text), QStringLiteral("a\uFFFDgnp.exe")) << std::hex << uint32_t(c);
        EXPECT_EQ(OneLineText(text.toStdString()), QStringLiteral("a\uFFFDgnp.exe"))
            << std::hex << uint32_t(c);
        std::string exported;
        AppendVisibleControlChars(exported, text.toStdString());
        EXPECT_EQ(exported, text.toStdString()) << std::hex << uint32_t(c);
    }
    const char32_t kept[] = {0x061B, 0x061D, 0x200B, 0x200D, 0x2010, 0x2065, 0x206A, 0x202F, 0x05D0};
    for (const char32_t c : kept) {
        const QString text = QString::fromUcs4(&c, 1);
        EXPECT_FALSE(IsBidiFormatChar(c)) << std::hex << uint32_t(c);
        EXPECT_EQ(VisibleControlChars(text), text) << std::hex << uint32_t(c);
    }
}

TEST(StringUtils, HexDigitValueTable)
{
    // Both letter cases count as digits. The characters just outside each range, such as '/', ':',
    // '@', 'G', '`' and 'g', as well as 0xFF, give -1.
    const std::vector<std::pair<char32_t, int>> cases = {
        {U'0', 0},  {U'9', 9},  {U'a', 10}, {U'f', 15}, {U'A', 10}, {U'F', 15},      {U'/', -1}, {U':', -1},
        {U'@', -1}, {U'G', -1}, {U'`', -1}, {U'g', -1}, {0xFF, -1}, {U'\uFF10', -1}, // fullwidth 0
    };
    for (const auto& [c, value] : cases)
        EXPECT_EQ(HexDigitValue(c), value) << static_cast<uint32_t>(c);
}
