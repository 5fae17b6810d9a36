#include "app/LangUtils.h"

#include "app/IsoUtils.h"
#include "core/GnuGettext.h"
#include "core/StringUtils.h"

#include <algorithm>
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
    if (!List.contains(QStringLiteral("en"), Qt::CaseInsensitive))
        List.append(QStringLiteral("en"));
    for (QString& entry : List)
        entry = GetLanguageDisplayName(entry);
    if (!Sorted)
        return;
    std::vector<int> order(size_t(List.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return CompareLanguageItems(List, a, b) < 0; });
    QStringList sorted;
    for (int index : order)
        sorted.append(List.at(index));
    List = sorted;
}
