#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

// The German catalogue the build compiles beside the test programs.
QByteArray GermanCatalogueBytes();

// Reads and writes the 32-bit words of a catalogue in the file's byte order
// (little endian, as msgfmt writes on this machine).
uint32_t MoWord(const QByteArray& mo, qsizetype offset);
void SetMoWord(QByteArray& mo, qsizetype offset, uint32_t value);

// A catalogue without messages: a header only.
QByteArray EmptyMoCatalogue();

// Compiles a catalogue of the given translations (msgid, msgstr; UTF-8) with
// msgfmt into LocaleFolder/Code/LC_MESSAGES/default.mo; false when that fails.
bool CompileCatalogue(const QString& LocaleFolder, const QString& Code,
                      const std::vector<std::pair<QByteArray, QByteArray>>& Texts);
