/*
 * Builds and parses the "Name [code]" display texts of languages, builds the list the settings
 * offer, and swaps Qt's own translator. GetLanguageList turns each catalogue code into a display
 * text, then sorts indices with a stable sort, so entries with equal keys keep their catalogue
 * order. UseQtTranslation keeps the installed translator in a function-local static across calls
 * and removes it before loading another.
 */
#include "app/LangUtils.h"

#include "app/IsoUtils.h"
#include "core/GnuGettext.h"
#include "core/StringUtils.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

QString SortKey(const QString& entry)
{
    const qsizetype equals = entry.indexOf(QLatin1Char('='));
    return equals < 0 ? entry : entry.mid(equals + 1);
}

} // namespace

QString GetLanguageDisplayName(const QString& Code)
{
    return GetLanguageName(Code) + QStringLiteral(" [") + Code + QLatin1Char(']');
}

QString GetBaseLanguageDisplayName(const QString& Code)
{
    // Field 0 before the first "_": "pt_BR" gives "pt", and a code without "_" stays whole.
    return GetLanguageDisplayName(Code.section(QLatin1Char('_'), 0, 0));
}

QString ExtractLanguageCode(const QString& DisplayText)
{
    return ExtractBetween(DisplayText, QStringLiteral("["), QStringLiteral("]"));
}

int CompareLanguageItems(const QStringList& List, int Index1, int Index2)
{
    return SortKey(List.at(Index1)).compare(SortKey(List.at(Index2)), Qt::CaseSensitive);
}

void GetLanguageList(QStringList& List, bool Sorted)
{
    List = GetListOfLanguages();
    // The test ignores case, so an "EN" catalogue also stops the extra "en".
    if (!List.contains(QStringLiteral("en"), Qt::CaseInsensitive))
        List.append(QStringLiteral("en"));
    for (QString& entry : List)
        entry = GetLanguageDisplayName(entry);
    if (!Sorted)
        return;
    // Sorts indices because CompareLanguageItems compares entries by their positions in List.
    std::vector<int> order(size_t(List.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return CompareLanguageItems(List, a, b) < 0; });
    QStringList sorted;
    for (int index : order)
        sorted.append(List.at(index));
    List = sorted;
}

bool UseQtTranslation(const QString& LanguageCode)
{
    static std::unique_ptr<QTranslator> installed;
    // This happens before the early returns, so "en" or an empty code also removes the previous
    // translation.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (LanguageCode.isEmpty() || LanguageCode.section(QLatin1Char('_'), 0, 0) == QLatin1String("en"))
        return false;
    // "qtbase_pt_BR" falls back to "qtbase_pt" by itself.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + LanguageCode,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // The static keeps the translator alive while it is installed; the next call removes and frees
    // it.
    installed = std::move(translator);
    return true;
}
