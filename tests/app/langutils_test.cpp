// Language names, display texts and the list of languages offered.
#include "app/IsoUtils.h"
#include "app/LangUtils.h"
#include "core/GnuGettext.h"
#include "tests/support/SupportMoCatalogue.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The table is checked only on its shape: exactly 189 rows, no code twice, and each code either
// two letters or a five-character regional form; exactly 5 rows are regional.
TEST(IsoUtils, TheTableHoldsEveryCodeOnceInItsOrder)
{
    ASSERT_EQ(IsoLanguages.size(), 189u);
    QSet<QString> codes;
    int regional = 0;
    for (const TIsoLanguage& language : IsoLanguages) {
        const QString code = language.ISO_639_1;
        EXPECT_FALSE(codes.contains(code)) << language.ISO_639_1;
        codes.insert(code);
        // A five-character code is language, underscore, region, as in "pt_BR": index 2 is '_' and
        // mid(3), here "BR", must equal its upper-case form.
        if (code.size() == 5) {
            ++regional;
            EXPECT_EQ(code[2], '_');
            EXPECT_EQ(code.mid(3), code.mid(3).toUpper());
        } else {
            EXPECT_EQ(code.size(), 2);
        }
        // Whatever the length, the first two characters are lower case, so a code such as "EN" can
        // never match a row.
        EXPECT_EQ(code.left(2), code.left(2).toLower());
    }
    EXPECT_EQ(regional, 5);
    EXPECT_STREQ(IsoLanguages.front().ISO_639_1, "aa");
    EXPECT_STREQ(IsoLanguages[37].ISO_639_1, "en_US"); // regional rows follow their language
    EXPECT_STREQ(IsoLanguages[50].English_Name, "Walloon");
    EXPECT_STREQ(IsoLanguages[116].English_Name, "Ndebele, North");
    EXPECT_STREQ(IsoLanguages.back().English_Name, "Zulu");
}

TEST(IsoUtils, LanguageNames)
{
    // Lookups are case-sensitive. "EN", "e", "xx" and "" give an empty name, but "en_gb" gives
    // "English" because it falls back to its language. "fr_BE" and "wa" both give "Walloon", and
    // "pt_BR" gives plain "Portuguese".
    const std::pair<const char*, const char*> cases[] = {
        {"en_GB", "British English"},
        {"pt_BR", "Portuguese"},
        {"zh", "Chinese"},
        {"de", "German"},
        {"fr_BE", "Walloon"},
        {"wa", "Walloon"},
        {"nl_BE", "Flemish"},
        {"xx", ""},
        {"EN", ""},
        {"e", ""},
        {"", ""},
        {"en_gb", "English"},
        {"nd", "Ndebele, North"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(GetLanguageName(code), name) << code;
}

TEST(LangUtils, DisplayNames)
{
    // A display text is the name, a blank and the code in brackets. An unknown code has an empty
    // name, so "xx" gives " [xx]" with a leading blank.
    EXPECT_EQ(GetLanguageDisplayName("de"), "German [de]");
    EXPECT_EQ(GetLanguageDisplayName("pt_BR"), "Portuguese [pt_BR]");
    EXPECT_EQ(GetLanguageDisplayName("xx"), " [xx]");
    // The base form keeps only the language part of the code and names that language, so "pt_BR"
    // becomes "Portuguese [pt]".
    EXPECT_EQ(GetBaseLanguageDisplayName("pt_BR"), "Portuguese [pt]");
    EXPECT_EQ(GetBaseLanguageDisplayName("de"), "German [de]");
    // The code is the text inside the brackets. Empty brackets and a missing "]" both give an
    // empty code.
    EXPECT_EQ(ExtractLanguageCode("British English [en_GB]"), "en_GB");
    EXPECT_EQ(ExtractLanguageCode("German []"), "");
    EXPECT_EQ(ExtractLanguageCode("German [de"), "");
}

TEST(LangUtils, CompareLanguageItemsIsOrdinalOnTheTextAfterEquals)
{
    // Entries with "=" are compared on the text after it and the others on their whole text, by
    // character code and not by locale rules.
    const QStringList list = {"b=Zulu", "Apple", "a=apple", "German [de]", " [xx]", "German [de_AT]"};
    EXPECT_LT(CompareLanguageItems(list, 1, 0), 0); // "Apple" < "Zulu"
    EXPECT_LT(CompareLanguageItems(list, 1, 2), 0); // "Apple" < "apple": upper case first
    EXPECT_LT(CompareLanguageItems(list, 4, 3), 0); // a leading blank first
    EXPECT_LT(CompareLanguageItems(list, 3, 5), 0); // "]" (0x5D) before "_" (0x5F)
    EXPECT_EQ(CompareLanguageItems(list, 3, 3), 0);
}

namespace {

// Binds the translation to a locale tree holding a catalogue per code.
class LanguageListTest : public testing::Test
{
protected:
    // The bound locale folder is saved so that TearDown can bind it again. If no folder was bound,
    // the saved text is empty and TearDown leaves the binding alone.
    void SetUp() override { FSavedFolder = GetLocaleFolder(); }
    void TearDown() override
    {
        if (!FSavedFolder.isEmpty())
            InitGnuGettext(FSavedFolder);
    }
    // Sound catalogues without messages, and broken ones (an empty file).
    void UseCatalogues(std::initializer_list<const char*> codes,
                       std::initializer_list<const char*> broken = {})
    {
        // Each code gets FDir/<code>/LC_MESSAGES/default.mo. Sound codes get an empty but valid
        // catalogue and broken codes get a zero-byte file.
        for (const auto& [list, content] :
             {std::pair{codes, EmptyMoCatalogue()}, std::pair{broken, QByteArray()}})
            for (const char* code : list) {
                const QString dir = FDir.path() + "/" + code + "/LC_MESSAGES";
                QDir().mkpath(dir);
                QFile file(dir + "/default.mo");
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
        // The folder is bound only after every file is written, so the language list sees all of
        // them.
        InitGnuGettext(FDir.path());
    }
    static QStringList List(bool sorted)
    {
        // The list starts with a stale entry, so the expected results show that GetLanguageList
        // replaces the list's contents instead of adding to them.
        QStringList list = {"stale entry"};
        GetLanguageList(list, sorted);
        return list;
    }

    QTemporaryDir FDir;
    QString FSavedFolder;
};

} // namespace

TEST_F(LanguageListTest, EnglishIsAddedAndTheSortedListIsByDisplayText)
{
    UseCatalogues({"zh", "de"});
    EXPECT_EQ(List(true), QStringList({"Chinese [zh]", "English [en]", "German [de]"}));
    // Unsorted, English comes after the languages that have catalogues. Sorted, the list follows
    // the display texts.
    EXPECT_EQ(List(false), QStringList({"German [de]", "Chinese [zh]", "English [en]"}));
}

TEST_F(LanguageListTest, RegionalCataloguesKeepTheirCodeAndEnglishIsNotAddedTwice)
{
    UseCatalogues({"en", "en_GB", "pt_BR", "xx"});
    // " [xx]" sorts first because of its leading blank. "en" has its own catalogue, yet English is
    // listed only once.
    EXPECT_EQ(List(true),
              QStringList({" [xx]", "British English [en_GB]", "English [en]", "Portuguese [pt_BR]"}));
}

TEST_F(LanguageListTest, BrokenCataloguesAreNotOffered)
{
    // The zero-byte catalogues for "fr" and "pt_BR" are dropped, and English is still added.
    UseCatalogues({"de"}, {"fr", "pt_BR"});
    EXPECT_EQ(List(true), QStringList({"English [en]", "German [de]"}));
}

TEST_F(LanguageListTest, WithoutCataloguesOnlyEnglish)
{
    UseCatalogues({});
    EXPECT_EQ(List(true), QStringList({"English [en]"}));
    EXPECT_EQ(List(false), QStringList({"English [en]"}));
}
