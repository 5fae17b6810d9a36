#include "core/GnuGettext.h"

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

struct TGettextState
{
    std::mutex Mutex;
    QString LocaleFolder;
    QString ChosenLanguage; // empty: follow the environment
    std::optional<QByteArray> OriginalLanguageVariable;
    bool OriginalLanguageSaved = false;
};

TGettextState& State()
{
    static TGettextState state;
    return state;
}

// glibc ignores LANGUAGE while the message locale is "C", so a chosen
// language would never show; "C.UTF-8" behaves like "C" but lets it through.
void LeaveUntranslatableMessageLocale()
{
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    if (current == nullptr || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0) {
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
    if (state.OriginalLanguageSaved) {
        if (state.OriginalLanguageVariable)
            language = *state.OriginalLanguageVariable;
    } else {
        language = qgetenv("LANGUAGE");
    }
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

std::atomic<size_t> OffGuiThreadTranslations{0};

void CountOffGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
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
    if (msgid == nullptr || *msgid == '\0')
        return QString();
    return QString::fromUtf8(dgettext(TextDomainName, msgid));
}

QString _(const QString& msgid)
{
    CountOffGuiThread();
    if (msgid.isEmpty())
        return QString();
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

void BindLocked(TGettextState& state, const QString& localeFolder)
{
    SaveOriginalLanguageVariable(state);
    LeaveUntranslatableMessageLocale();
    state.LocaleFolder = localeFolder;
    bindtextdomain(TextDomainName, QFile::encodeName(localeFolder).constData());
    bind_textdomain_codeset(TextDomainName, "UTF-8");
    ++_nl_msg_cat_cntr;
}

// Before an explicit InitGnuGettext: the catalogues beside the running
// program, never the system's locale folder.
void EnsureBoundLocked(TGettextState& state)
{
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
    SaveOriginalLanguageVariable(state);
    LeaveUntranslatableMessageLocale();
    state.ChosenLanguage = languageCode;
    if (!languageCode.isEmpty())
        qputenv("LANGUAGE", languageCode.toLocal8Bit());
    else if (state.OriginalLanguageVariable)
        qputenv("LANGUAGE", *state.OriginalLanguageVariable);
    else
        qunsetenv("LANGUAGE");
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
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    const QString catalogue = QStringLiteral("LC_MESSAGES/") + domain + QStringLiteral(".mo");
    for (const QString& code : folders) {
        if (!QFileInfo(QDir(localeFolder).filePath(code + QLatin1Char('/') + catalogue)).isFile())
            continue;
        if (result.contains(code, Qt::CaseInsensitive))
            continue;
        result.append(code);
    }
    return result;
}
