/*
 * Wraps glibc gettext for the program's text domain around one mutex-guarded shared state: the
 * bound locale folder, the chosen language, and LANGUAGE as it was before the first bind.
 * InitGnuGettext, or the first UseLanguage or GetListOfLanguages, binds the domain. Each bind or
 * language switch rewrites LANGUAGE from the wanted list, dropping entries a corrupt catalogue
 * could serve, then bumps glibc's catalogue counter. The _ functions call dgettext without taking
 * the lock and count calls made off the application's thread.
 */
#include "core/GnuGettext.h"

#include "core/MoCatalogueCheck.h"
#include "core/QxLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <mutex>
#include <optional>

// glibc's catalogue cache counter: raising it makes the next lookup notice a
// changed LANGUAGE instead of answering from its cache.
extern "C" int _nl_msg_cat_cntr;

namespace {

// Reached only through State(), and every public function that uses it holds Mutex first.
struct TGettextState
{
    std::mutex Mutex;
    QString LocaleFolder;
    QString ChosenLanguage; // empty: follow the environment
    // nullopt means LANGUAGE was unset, as distinct from set but empty, so it can be unset again
    // rather than set to "".
    std::optional<QByteArray> OriginalLanguageVariable;
    // Set by the first save only, so a later call never captures a LANGUAGE this code wrote
    // itself.
    bool OriginalLanguageSaved = false;
};

TGettextState& State()
{
    // A function-local static, built on the first call.
    static TGettextState state;
    return state;
}

// glibc ignores LANGUAGE while the message locale is "C", so a chosen
// language would never show; "C.UTF-8" behaves like "C" but lets it through.
void LeaveUntranslatableMessageLocale()
{
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    // A failed query (null) is treated like "C".
    if (current == nullptr || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0) {
        // If neither spelling of the UTF-8 C locale exists, LC_MESSAGES stays as it was.
        if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr)
            std::setlocale(LC_MESSAGES, "C.utf8");
    }
}

void SaveOriginalLanguageVariable(TGettextState& state)
{
    if (state.OriginalLanguageSaved)
        return;
    state.OriginalLanguageSaved = true;
    if (const char* value = std::getenv("LANGUAGE"))
        state.OriginalLanguageVariable = QByteArray(value);
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C", "POSIX" and nothing -> "en".
QString LanguageFromLocaleName(const QString& name)
{
    // Example: "sr@latin" has no '.', so the '@' cut leaves "sr"; "de_DE.UTF-8@euro" is cut at the
    // '.' to "de_DE".
    QString code = name;
    for (const QChar separator : {QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype cut = code.indexOf(separator);
        if (cut >= 0)
            code.truncate(cut);
    }
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return code;
}

QString LanguageFromEnvironment(const TGettextState& state)
{
    QByteArray language;
    // Once saved, LANGUAGE holds what this code wrote, so the saved original is read instead; an
    // unset original falls through to the locale variables.
    if (state.OriginalLanguageSaved) {
        if (state.OriginalLanguageVariable)
            language = *state.OriginalLanguageVariable;
    } else {
        language = qgetenv("LANGUAGE");
    }
    // Only the first entry of the list counts: "pt_BR:de" gives "pt_BR".
    const QString first = QString::fromLocal8Bit(language).section(QLatin1Char(':'), 0, 0);
    if (!first.isEmpty())
        return LanguageFromLocaleName(first);
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return LanguageFromLocaleName(QString::fromLocal8Bit(value));
    }
    return QStringLiteral("en");
}

} // namespace

namespace {

// A plain statistic, so relaxed ordering is enough.
std::atomic<size_t> OffGuiThreadTranslations{0};

void CountOffGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Nothing is counted before a QCoreApplication exists.
    if (app != nullptr && QThread::currentThread() != app->thread())
        OffGuiThreadTranslations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

size_t TranslationsOffGuiThread()
{
    return OffGuiThreadTranslations.load(std::memory_order_relaxed);
}

QString _(const char* msgid)
{
    CountOffGuiThread();
    // Both null and empty keys return an empty string without reaching dgettext.
    if (msgid == nullptr || *msgid == '\0')
        return QString();
    // dgettext hands back msgid itself when there is no translation; the UTF-8 codeset bound in
    // BindLocked makes fromUtf8 right for translations.
    return QString::fromUtf8(dgettext(TextDomainName, msgid));
}

QString _(const QString& msgid)
{
    CountOffGuiThread();
    if (msgid.isEmpty())
        return QString();
    // Held in a local so constData stays valid for the whole call.
    const QByteArray key = msgid.toUtf8();
    return QString::fromUtf8(dgettext(TextDomainName, key.constData()));
}

QString FindLocaleFolder(const QString& exeDir)
{
    const QString beside = QDir(exeDir).filePath(QStringLiteral("locale"));
    if (QFileInfo(beside).isDir())
        return beside;
    const QString installed =
        QDir::cleanPath(QDir(exeDir).filePath(QStringLiteral("../share/quorvex/locale")));
    if (QFileInfo(installed).isDir())
        return installed;
    return beside;
}

namespace {

// The parts of a locale name "language_TERRITORY.codeset@modifier".
struct TLocaleNameParts
{
    QString Language, Territory, Codeset, Modifier;
};

// '@' is split off first, then '.', then '_': "de_DE.UTF-8@euro" gives de, DE, UTF-8, euro, and an
// '_' inside the codeset or modifier is never taken as the territory separator.
TLocaleNameParts SplitLocaleName(const QString& name)
{
    TLocaleNameParts parts;
    QString rest = name;
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        parts.Modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        parts.Codeset = rest.mid(dot + 1);
        rest.truncate(dot);
    }
    const qsizetype underscore = rest.indexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        parts.Territory = rest.mid(underscore + 1);
        rest.truncate(underscore);
    }
    parts.Language = rest;
    return parts;
}

// glibc also tries the codeset in lower case without punctuation ("utf8").
QString NormalizedCodeset(const QString& codeset)
{
    // Example: "UTF-8" becomes "utf8".
    QString result;
    for (const QChar c : codeset)
        if (c.isLetterOrNumber())
            result += c.toLower();
    return result;
}

// Whether glibc may load the catalogue of folder code for the language list
// entry: the folder names the entry's language and no other territory,
// codeset or modifier.
bool MayServe(const QString& code, const QString& entry)
{
    const TLocaleNameParts c = SplitLocaleName(code);
    const TLocaleNameParts e = SplitLocaleName(entry);
    // An empty part of the folder name matches anything. Folder "de" may serve entry
    // "de_AT.UTF-8", "de_DE" may not serve "de_AT", and "de_DE.utf8" serves "de_DE.UTF-8" through
    // normalization.
    return c.Language == e.Language && (c.Territory.isEmpty() || c.Territory == e.Territory) &&
           (c.Codeset.isEmpty() || c.Codeset == e.Codeset || c.Codeset == NormalizedCodeset(e.Codeset)) &&
           (c.Modifier.isEmpty() || c.Modifier == e.Modifier);
}

QString CataloguePath(const QString& localeFolder, const QString& code, const QString& domain)
{
    return QDir(localeFolder)
        .filePath(code + QStringLiteral("/LC_MESSAGES/") + domain + QStringLiteral(".mo"));
}

// Whether the catalogue at path passes the check; a failure is logged.
bool CatalogueIsSound(const QString& path)
{
    const std::string error = CheckMoCatalogueFile(path);
    if (error.empty())
        return true;
    Logger().Error(QStringLiteral("Catalogue %1 skipped: %2").arg(path, QString::fromStdString(error)));
    return false;
}

// The codes of the folder's catalogues of domain that fail the check; each is logged.
QStringList BadCatalogues(const QString& localeFolder, const QString& domain)
{
    QStringList bad;
    // Nothing bound yet means there are no catalogues to reject.
    if (localeFolder.isEmpty())
        return bad;
    for (const QString& code :
         QDir(localeFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        const QString path = CataloguePath(localeFolder, code, domain);
        // A folder without this domain's catalogue is not counted as bad.
        if (!QFileInfo::exists(path))
            continue;
        if (!CatalogueIsSound(path))
            bad.append(code);
    }
    return bad;
}

// Sets LANGUAGE to the wanted list (the chosen language, or the one the
// program was started with) without the entries whose catalogue is corrupt:
// glibc trusts a catalogue and would crash on the first lookup. When no
// entry is left, "C" keeps glibc from falling back to the locale's language.
void ApplyLanguageVariableLocked(const TGettextState& state)
{
    // Stays nullopt when nothing is chosen and LANGUAGE was originally unset; LANGUAGE is then
    // unset at the end.
    std::optional<QByteArray> wanted;
    if (!state.ChosenLanguage.isEmpty())
        wanted = state.ChosenLanguage.toLocal8Bit();
    else
        wanted = state.OriginalLanguageVariable;

    const QStringList bad = BadCatalogues(state.LocaleFolder, QString::fromLatin1(TextDomainName));
    if (!bad.isEmpty()) {
        QStringList entries;
        if (wanted && !wanted->isEmpty()) {
            entries = QString::fromLocal8Bit(*wanted).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        } else if (const char* locale = std::setlocale(LC_MESSAGES, nullptr)) {
            entries.append(QString::fromLocal8Bit(locale));
        }
        QStringList kept;
        for (const QString& entry : entries) {
            const bool served = std::any_of(bad.begin(), bad.end(),
                                            [&](const QString& code) { return MayServe(code, entry); });
            if (!served)
                kept.append(entry);
        }
        // Example: "de:fr" with bad "de" becomes "fr", and with both bad it becomes "C". When
        // nothing was removed, wanted is kept verbatim.
        if (kept.size() != entries.size())
            wanted = kept.isEmpty() ? QByteArray("C") : kept.join(QLatin1Char(':')).toLocal8Bit();
    }
    if (wanted)
        qputenv("LANGUAGE", *wanted);
    else
        qunsetenv("LANGUAGE");
}

void BindLocked(TGettextState& state, const QString& localeFolder)
{
    // Runs before LANGUAGE is first written, so the original is the environment the program
    // started with.
    SaveOriginalLanguageVariable(state);
    LeaveUntranslatableMessageLocale();
    state.LocaleFolder = localeFolder;
    bindtextdomain(TextDomainName, QFile::encodeName(localeFolder).constData());
    bind_textdomain_codeset(TextDomainName, "UTF-8");
    ApplyLanguageVariableLocked(state);
    // Comes after the binding and LANGUAGE have changed, so glibc redoes its cached lookups.
    ++_nl_msg_cat_cntr;
}

// Before an explicit InitGnuGettext: the catalogues beside the running
// program, never the system's locale folder.
void EnsureBoundLocked(TGettextState& state)
{
    // Does nothing once a folder is bound, and also without a QCoreApplication, whose directory
    // would be needed to find the folder.
    if (state.LocaleFolder.isEmpty() && QCoreApplication::instance() != nullptr)
        BindLocked(state, FindLocaleFolder(QCoreApplication::applicationDirPath()));
}

} // namespace

void InitGnuGettext(const QString& localeFolder)
{
    TGettextState& state = State();
    std::lock_guard lock(state.Mutex);
    BindLocked(state, localeFolder);
}

QString GetLocaleFolder()
{
    TGettextState& state = State();
    std::lock_guard lock(state.Mutex);
    return state.LocaleFolder;
}

void UseLanguage(const QString& languageCode)
{
    TGettextState& state = State();
    std::lock_guard lock(state.Mutex);
    EnsureBoundLocked(state);
    // Still needed when EnsureBoundLocked bound nothing, so the original is captured before
    // LANGUAGE is overwritten below.
    SaveOriginalLanguageVariable(state);
    LeaveUntranslatableMessageLocale();
    // An empty code makes ApplyLanguageVariableLocked fall back to the saved original LANGUAGE.
    state.ChosenLanguage = languageCode;
    ApplyLanguageVariableLocked(state);
    ++_nl_msg_cat_cntr;
}

QString GetCurrentLanguage()
{
    TGettextState& state = State();
    std::lock_guard lock(state.Mutex);
    if (!state.ChosenLanguage.isEmpty())
        return state.ChosenLanguage;
    return LanguageFromEnvironment(state);
}

QStringList GetListOfLanguages(const QString& domain)
{
    QString folder;
    {
        TGettextState& state = State();
        std::lock_guard lock(state.Mutex);
        EnsureBoundLocked(state);
        // Copied under the lock, so the directory scan and catalogue checks below run without
        // holding it.
        folder = state.LocaleFolder;
    }
    return GetListOfLanguagesIn(folder, domain);
}

QStringList GetListOfLanguagesIn(const QString& localeFolder, const QString& domain)
{
    QStringList result;
    if (localeFolder.isEmpty())
        return result;
    QStringList folders = QDir(localeFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    // Case-sensitive order puts "DE" before "de", so of two sound folders differing only in case,
    // the first in this order is listed.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    for (const QString& code : folders) {
        const QString path = CataloguePath(localeFolder, code, domain);
        // isFile, so a folder or other non-file entry named like the catalogue is skipped.
        if (!QFileInfo(path).isFile())
            continue;
        if (!CatalogueIsSound(path))
            continue;
        if (result.contains(code, Qt::CaseInsensitive))
            continue;
        result.append(code);
    }
    return result;
}
