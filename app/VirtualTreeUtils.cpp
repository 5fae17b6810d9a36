#include "app/VirtualTreeUtils.h"

#include "app/CommaTokens.h"
#include "core/SysUtils.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStringList>
#include <climits>
#include <optional>

namespace {

// A hidden section reports no size of its own, so the width a column had when
// it was hidden is kept on the header.
const char* const HiddenWidthsProperty = "quorvexHiddenWidths";

int ColumnWidth(const QHeaderView& Columns, int Index)
{
    if (!Columns.isSectionHidden(Index))
        return Columns.sectionSize(Index);
    return Columns.property(HiddenWidthsProperty).toMap().value(QString::number(Index), 0).toInt();
}

void SetHiddenWidth(QHeaderView& Columns, int Index, int Width)
{
    QVariantMap widths = Columns.property(HiddenWidthsProperty).toMap();
    widths.insert(QString::number(Index), Width);
    Columns.setProperty(HiddenWidthsProperty, widths);
}

} // namespace

QString GetColumnWidths(const QHeaderView& Columns)
{
    QStringList parts;
    for (int i = 0; i < Columns.count(); ++i) {
        const int width = ColumnWidth(Columns, i);
        parts << QString::number(Columns.isSectionHidden(i) ? -width : width);
    }
    return parts.join(QLatin1Char(','));
}

void SetColumnWidths(const QString& S, QHeaderView& Columns)
{
    // An empty stored state changes nothing.
    if (S.isEmpty())
        return;
    QString rest = S;
    for (int i = 0; i < Columns.count(); ++i) {
        const std::optional<int> token = TakeIntToken(rest);
        // A bad token keeps the column as it is, hidden or shown.
        if (!token)
            continue;
        const int value = *token;
        if (value == INT_MIN)
            throw EIntOverflow();
        // Width first, then visibility.
        const int width = value < 0 ? -value : value;
        Columns.setSectionHidden(i, false);
        Columns.resizeSection(i, width);
        SetHiddenWidth(Columns, i, width);
        Columns.setSectionHidden(i, value <= 0);
    }
}

QString GetColumnPositions(const QHeaderView& Columns)
{
    QStringList parts;
    for (int i = 0; i < Columns.count(); ++i)
        parts << QString::number(Columns.visualIndex(i));
    return parts.join(QLatin1Char(','));
}

void SetColumnPositions(const QString& S, QHeaderView& Columns)
{
    QString rest = S;
    for (int i = 0; i < Columns.count(); ++i) {
        const std::optional<int> token = TakeIntToken(rest);
        if (!token)
            continue;
        const int position = std::min(std::max(*token, 0), Columns.count() - 1);
        Columns.moveSection(Columns.visualIndex(i), position);
    }
}

QString ShortenPath(const QString& Path, const QFontMetrics& Metrics, int MaxWidth)
{
    // The first part (the root) and the last name stay; folder names go from
    // the front, one at a time, replaced by ".../".
    const bool absolute = Path.startsWith(QLatin1Char('/'));
    const bool trailing = Path.endsWith(QLatin1Char('/')) && Path.size() > 1;
    const QStringList parts = Path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    auto compose = [&](qsizetype removed) {
        QString text = absolute ? QStringLiteral("/") : QString();
        if (removed > 0)
            text += QStringLiteral(".../");
        text += parts.mid(removed).join(QLatin1Char('/'));
        if (trailing)
            text += QLatin1Char('/');
        return text;
    };
    qsizetype removed = 0;
    QString text = compose(removed);
    while (Metrics.horizontalAdvance(text) > MaxWidth && removed + 1 < parts.size())
        text = compose(++removed);
    return text;
}
