#pragma once

#include <QString>
#include <array>

// A language of ISO 639-1 (a few with a region part) and its English name.
struct TIsoLanguage
{
    const char* ISO_639_1;
    const char* English_Name;
};

// Every known language code, two-letter codes in lower case and region parts
// in upper case; each code once.
extern const std::array<TIsoLanguage, 189> IsoLanguages;

// The English name of Code, or the empty text. A regional code the table
// holds gets its own name (en_GB), any other regional code the name of its
// language (pt_BR gives Portuguese). Codes are compared exactly (case-sensitive).
QString GetLanguageName(const QString& Code);
