// Translation set-up: where catalogues are found, which languages are offered
// and switching the language while the program runs.
#include "core/GnuGettext.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportMoCatalogue.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

namespace {

// The language is recorded from LANGUAGE once per process, and a LANGUAGE
// set by the runner would outrank every locale variable the cases below set:
// the tests start without it, but for the child processes that test a
// LANGUAGE given at start (see RunChildTest).
const bool LanguageCleared = [] {
    if (qEnvironmentVariableIsEmpty("QUORVEX_TEST_KEEP_LANGUAGE"))
        qunsetenv("LANGUAGE");
    return true;
}();

// Runs the disabled test Name of this program in a process of its own, with
// LANGUAGE and the other Variables set from its start; true when it passed.
void RunChildTest(const char* Name, const QByteArray& Language,
                  const std::vector<std::pair<QString, QString>>& Variables = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVEX_TEST_KEEP_LANGUAGE", "1");
    environment.insert("LANGUAGE", QString::fromLatin1(Language));
    for (const auto& [name, value] : Variables)
        environment.insert(name, value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", QStringLiteral("--gtest_filter=GnuGettext.") + Name});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The German catalogue with one flipped bit in the offset of its second
// original string, which then points far past the file; Msgid is that string.
struct TCorruptGerman
{
    QByteArray Bytes;
    QByteArray Msgid;
};

TCorruptGerman CorruptGerman()
{
    TCorruptGerman result;
    result.Bytes = GermanCatalogueBytes();
    const uint32_t entry = MoWord(result.Bytes, 12) + 8;
    result.Msgid = QByteArray(result.Bytes.constData() + MoWord(result.Bytes, entry + 4));
    SetMoWord(result.Bytes, entry + 4, MoWord(result.Bytes, entry + 4) ^ 0x40000000);
    return result;
}

bool LogHas(const DebugCapture& capture, const std::string& text)
{
    for (const std::string& line : capture.Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(GnuGettext, CatalogueListKeepsCaseAndDropsDuplicatesAndIncompleteFolders)
{
    QTemporaryDir tmp;
    const QString locale = tmp.path();
    for (const char* code : {"pt_BR", "de", "en_GB", "en_gb", "zh"})
        WriteFile(locale + "/" + code + "/LC_MESSAGES/default.mo", EmptyMoCatalogue());
    QDir().mkpath(locale + "/fr/LC_MESSAGES");                          // no catalogue
    WriteFile(locale + "/it/LC_MESSAGES/other.mo", EmptyMoCatalogue()); // another domain
    QDir().mkpath(locale + "/es/LC_MESSAGES/default.mo");               // a folder, not a file
    WriteFile(locale + "/nl", "not a folder");

    EXPECT_EQ(GetListOfLanguagesIn(locale, "default"), QStringList({"de", "en_GB", "pt_BR", "zh"}));
    EXPECT_EQ(GetListOfLanguagesIn(locale, "other"), QStringList({"it"}));
    EXPECT_TRUE(GetListOfLanguagesIn(locale + "/missing", "default").isEmpty());

    InitGnuGettext(locale);
    EXPECT_EQ(GetLocaleFolder(), locale);
    EXPECT_EQ(GetListOfLanguages(), QStringList({"de", "en_GB", "pt_BR", "zh"}));
}

TEST(GnuGettext, SwitchingLanguageAtRunTimeChangesTranslations)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(CompileCatalogue(tmp.path(), "de", {{"Error", "Fehler"}}));
    ASSERT_TRUE(CompileCatalogue(tmp.path(), "pt_BR", {{"Error", "Erro \xc3\xa9"}}));
    InitGnuGettext(tmp.path());

    UseLanguage("de");
    EXPECT_EQ(GetCurrentLanguage(), "de");
    EXPECT_EQ(_("Error"), "Fehler");
    EXPECT_EQ(_(QStringLiteral("Error")), "Fehler");
    EXPECT_EQ(_("Not in the catalogue"), "Not in the catalogue");

    UseLanguage("en");
    EXPECT_EQ(_("Error"), "Error");

    UseLanguage("pt_BR"); // a regional code whose folder keeps its case
    EXPECT_EQ(_("Error"), QString::fromUtf8("Erro \xc3\xa9"));

    UseLanguage("de");
    EXPECT_EQ(_("Error"), "Fehler");
    UseLanguage(QString());
}

TEST(GnuGettext, TheCMessageLocaleDoesNotBlockAChosenLanguage)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(CompileCatalogue(tmp.path(), "de", {{"Warning", "Warnung"}}));
    for (const char* cLocale : {"C", "POSIX"}) {
        ASSERT_NE(std::setlocale(LC_MESSAGES, cLocale), nullptr);
        InitGnuGettext(tmp.path());
        UseLanguage("de");
        EXPECT_EQ(_("Warning"), "Warnung") << cLocale;
        EXPECT_STRNE(std::setlocale(LC_MESSAGES, nullptr), "C");
        UseLanguage(QString());
    }
}

TEST(GnuGettext, CurrentLanguageFollowsTheEnvironmentUntilOneIsChosen)
{
    ASSERT_TRUE(LanguageCleared);
    ASSERT_TRUE(qgetenv("LANGUAGE").isEmpty());
    UseLanguage(QString());
    const QByteArray savedLcAll = qgetenv("LC_ALL");
    struct Case
    {
        const char* LcAll;
        const char* Expected;
    } cases[] = {
        {"de_DE.UTF-8@euro", "de_DE"}, {"pt_BR", "pt_BR"}, {"C.UTF-8", "en"}, {"POSIX", "en"}, {"C", "en"}};
    for (const Case& c : cases) {
        qputenv("LC_ALL", c.LcAll);
        EXPECT_EQ(GetCurrentLanguage(), QString(c.Expected)) << c.LcAll;
    }
    UseLanguage("en_GB");
    EXPECT_EQ(GetCurrentLanguage(), "en_GB");
    UseLanguage(QString());
    qputenv("LC_ALL", savedLcAll);
}

// Run by the next test in a process started with LANGUAGE "pt_BR:de".
TEST(GnuGettext, DISABLED_LanguageAtStartOutranksTheLocale)
{
    for (const char* lcAll : {"de_DE.UTF-8", "C"}) {
        qputenv("LC_ALL", lcAll);
        EXPECT_EQ(GetCurrentLanguage(), "pt_BR") << lcAll;
    }
    UseLanguage("en_GB");
    EXPECT_EQ(GetCurrentLanguage(), "en_GB");
    UseLanguage(QString());
    EXPECT_EQ(GetCurrentLanguage(), "pt_BR");
}

TEST(GnuGettext, ALanguageGivenAtStartOutranksTheLocaleVariables)
{
    RunChildTest("DISABLED_LanguageAtStartOutranksTheLocale", "pt_BR.UTF-8:de");
}

TEST(GnuGettext, LocaleFolderBesideTheProgramThenTheInstalledOne)
{
    QTemporaryDir tmp;
    const QString bin = tmp.path() + "/bin";
    QDir().mkpath(bin);
    EXPECT_EQ(FindLocaleFolder(bin), bin + "/locale"); // neither exists
    QDir().mkpath(tmp.path() + "/share/quorvex/locale");
    EXPECT_EQ(FindLocaleFolder(bin), tmp.path() + "/share/quorvex/locale");
    QDir().mkpath(bin + "/locale");
    EXPECT_EQ(FindLocaleFolder(bin), bin + "/locale");
}

TEST(GnuGettext, ACorruptCatalogueIsNeitherListedNorUsed)
{
    const TCorruptGerman corrupt = CorruptGerman();
    ASSERT_FALSE(corrupt.Msgid.isEmpty()) << "the build's German catalogue is missing";
    QTemporaryDir tmp;
    WriteFile(tmp.path() + "/de/LC_MESSAGES/default.mo", corrupt.Bytes);
    ASSERT_TRUE(CompileCatalogue(tmp.path(), "fr", {{"Error", "Erreur"}}));

    DebugCapture capture;
    EXPECT_EQ(GetListOfLanguagesIn(tmp.path(), "default"), QStringList({"fr"}));
    EXPECT_TRUE(
        LogHas(capture, "de/LC_MESSAGES/default.mo skipped: original string 1 lies outside the file"));

    InitGnuGettext(tmp.path());
    // glibc would read the second original string through the broken offset.
    for (const char* language : {"de", "de_DE", "de_DE.UTF-8@euro"}) {
        UseLanguage(language);
        EXPECT_EQ(_(corrupt.Msgid.constData()), QString::fromUtf8(corrupt.Msgid)) << language;
        EXPECT_EQ(_("Error"), "Error") << language;
    }
    // A later language of the list still serves.
    UseLanguage("de:fr");
    EXPECT_EQ(_(corrupt.Msgid.constData()), QString::fromUtf8(corrupt.Msgid));
    EXPECT_EQ(_("Error"), "Erreur");
    UseLanguage(QString());
}

// Run by the next test in a process of its own, whose first binding of the
// catalogues sees the environment's LANGUAGE.
TEST(GnuGettext, DISABLED_CorruptCatalogueNamedByTheEnvironment)
{
    const QByteArray folder = qgetenv("QUORVEX_TEST_LOCALE");
    ASSERT_FALSE(folder.isEmpty());
    InitGnuGettext(QString::fromLocal8Bit(folder));
    const QByteArray msgid = CorruptGerman().Msgid;
    EXPECT_EQ(_(msgid.constData()), QString::fromUtf8(msgid));
}

TEST(GnuGettext, ACorruptCatalogueNamedByTheEnvironmentIsNotUsed)
{
    const TCorruptGerman corrupt = CorruptGerman();
    ASSERT_FALSE(corrupt.Msgid.isEmpty());
    QTemporaryDir tmp;
    WriteFile(tmp.path() + "/de/LC_MESSAGES/default.mo", corrupt.Bytes);
    RunChildTest("DISABLED_CorruptCatalogueNamedByTheEnvironment", "de",
                 {{"QUORVEX_TEST_LOCALE", tmp.path()}});
}
