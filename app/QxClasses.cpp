/*
 * Implements TQxStrings's indexed access: each accessor goes through Item, which throws
 * EStringListError for an index outside 0..Count()-1, and the value helpers split a line at its
 * first "=".
 */
#include "app/QxClasses.h"

const TQxStrings::TItem& TQxStrings::Item(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FItems[size_t(Index)];
}

const QString& TQxStrings::Strings(int Index) const
{
    return Item(Index).Text;
}

void TQxStrings::SetStrings(int Index, const QString& S)
{
    // Called only for its range check, so a bad index throws before the vector is touched.
    Item(Index);
    FItems[size_t(Index)].Text = S;
}

void* TQxStrings::Objects(int Index) const
{
    return Item(Index).Object;
}

QString TQxStrings::GetValue(int Index) const
{
    const QString& line = Strings(Index);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? line : line.mid(equals + 1);
}

void TQxStrings::SetValue(int Index, const QString& Value)
{
    const QString& line = Strings(Index);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Example: "Width=10" with Value "20" gives the name "Width" and the line "Width=20".
    const QString name = equals > 0 ? line.left(equals) : QString();
    SetStrings(Index, (name.isEmpty() ? line : name) + QLatin1Char('=') + Value);
}
