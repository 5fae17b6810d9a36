// The shipped catalogues, found in the build tree beside the test program the
// way the program finds them beside itself, and texts following a switch of
// language at run time.
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "core/GnuGettext.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class TranslationTest : public testing::Test
{
protected:
    void SetUp() override { InitGnuGettext(FindLocaleFolder(QCoreApplication::applicationDirPath())); }
    void TearDown() override { UseLanguage(QString()); }
};

} // namespace

TEST_F(TranslationTest, GermanCatalogueIsBuiltBesideTheProgram)
{
    EXPECT_EQ(GetLocaleFolder(), QCoreApplication::applicationDirPath() + "/locale");
    EXPECT_TRUE(GetListOfLanguages().contains("de"));
    UseLanguage("de");
    EXPECT_EQ(_("Error"), "Fehler");
    EXPECT_EQ(_("Confirmation"), QString::fromUtf8("Best\xc3\xa4tigung"));
    EXPECT_EQ(RoundingStyleToText(rsBankers), "Mathematisch runden");
    EXPECT_EQ(TextToRoundingStyle("Mathematisch runden"), rsBankers);
    UseLanguage("en");
    EXPECT_EQ(_("Error"), "Error");
    EXPECT_EQ(TextToRoundingStyle("Mathematisch runden"), rsNone);
}

TEST_F(TranslationTest, BoxCaptionsFollowTheLanguageAtEveryCall)
{
    QStringList captions;
    const TMessageBoxHandler previous =
        SetMessageBoxHandler([&](TMessageBoxKind, const QString& caption, const QString&) {
            captions.append(caption);
            return false;
        });
    UseLanguage("de");
    ShowError("x");
    AskWarning("x");
    UseLanguage("en");
    ShowError("x");
    SetMessageBoxHandler(previous);
    EXPECT_EQ(captions, QStringList({"Fehler", "Warnung", "Error"}));
}
