#pragma once

#include <QString>

// The translation function: looks msgid up in the catalogue of the domain
// "default" for the current language and returns the translation (or msgid
// itself) as text. msgid is the English key, UTF-8.
QString _(const char* msgid);

// The same for a key held in a QString (texts kept in tables).
QString _(const QString& msgid);

// Marks a literal for extraction without translating it here.
#define N_(text) text

// The text domain every catalogue of the program belongs to.
inline constexpr const char* TextDomainName = "default";
