#pragma once

#include <QString>
#include <QStringList>

// The translation function: looks msgid up in the catalogue of the domain
// "default" for the current language and returns the translation (or msgid
// itself) as text. msgid is the English key, UTF-8.
QString _(const char* msgid);

// The same for a key held in a QString (texts kept in tables).
QString _(const QString& msgid);

// Calls of _ so far on a thread other than the application's own (the GUI
// thread): translation is for that thread only, because a language switch
// changes the environment, which other threads must not read meanwhile.
// Tests check that this stays 0 while workers run.
size_t TranslationsOffGuiThread();

// Marks a literal for extraction without translating it here.
#define N_(text) text

// The text domain every catalogue of the program belongs to.
inline constexpr const char* TextDomainName = "default";

// The folder that holds the catalogues for a program in exeDir: "locale"
// beside the executable (build tree and portable use), else the installed
// <prefix>/share/quorvex/locale with <prefix> the executable's parent folder.
// Returns the first that exists, or exeDir/locale when neither does.
QString FindLocaleFolder(const QString& exeDir);

// Binds the domain "default" to localeFolder with UTF-8 output and makes the
// message locale able to follow a chosen language (LANGUAGE is ignored while
// LC_MESSAGES is "C" or "POSIX", so those become "C.UTF-8"). Main thread, at
// start, before other threads translate; may be called again (tests).
void InitGnuGettext(const QString& localeFolder);

// The folder the domain is bound to (empty before InitGnuGettext).
QString GetLocaleFolder();

// Switches the translation to a language code such as "de" or "pt_BR" at run
// time; an empty code returns to the language of the environment. Texts
// fetched through _ afterwards are in the new language. A language whose
// catalogue fails CheckMoCatalogueFile is left out of LANGUAGE (logged), so
// glibc never loads it and the texts stay English. Main thread only.
// Without an earlier InitGnuGettext, this and GetListOfLanguages bind the
// domain to FindLocaleFolder of the running program first.
void UseLanguage(const QString& languageCode);

// The language in use: the code given to UseLanguage, else the one the
// environment names (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, without codeset and
// modifier); "en" for the untranslated "C"/"POSIX" locale or none at all.
QString GetCurrentLanguage();

// The language codes for which the bound locale folder holds a sound
// catalogue of domain (<code>/LC_MESSAGES/<domain>.mo; one that fails the
// check is logged and left out), sorted, each once (ignoring case), in the
// case of their folder names.
QStringList GetListOfLanguages(const QString& domain = QString::fromLatin1(TextDomainName));

// The same for an explicit locale folder.
QStringList GetListOfLanguagesIn(const QString& localeFolder, const QString& domain);
