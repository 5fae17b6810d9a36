#pragma once

#include <QString>
#include <QStringList>

// Display texts of languages: the English name, a blank and the code in
// square brackets ("German [de]"); a code without a known name gives " [xx]".
// Language names are never translated.

QString GetLanguageDisplayName(const QString& Code);
// The same for the code's base language: "pt_BR" gives "Portuguese [pt]".
QString GetBaseLanguageDisplayName(const QString& Code);
// The text between the first "[" and the next "]": "British English [en_GB]" gives "en_GB".
QString ExtractLanguageCode(const QString& DisplayText);

// Replaces List by the display texts of the languages that have a catalogue,
// with English always offered. Sorted by CompareLanguageItems when Sorted,
// else in the order the catalogues are listed with an added "en" last (the
// settings dialog's combo box).
void GetLanguageList(QStringList& List, bool Sorted);

// Orders two entries by the text after their first "=" (the whole text
// without one), ordinal by character code; negative, 0 or positive.
int CompareLanguageItems(const QStringList& List, int Index1, int Index2);

// Installs Qt's own translation (standard buttons, file dialogs, key names)
// for a language code such as "de" or "pt_BR" in the application, in place of
// the one installed before; "en", an empty code or a language for which Qt has
// no catalogue leave Qt's texts in English. Returns whether one was installed.
// GUI thread.
bool UseQtTranslation(const QString& LanguageCode);
