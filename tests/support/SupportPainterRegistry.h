#pragma once

// The bar chart painters as the settings dialog lists them: by name, sorted.
#include "controls/QxBarChartPainter.h"

#include <QStringList>

inline QStringList SortedPainters()
{
    QStringList names;
    TQxBarChartPainterRegistry::GetInstance().GetStrings(names, true);
    return names;
}

// The painter at Index of SortedPainters().
inline TQxBarChartPainterClass PainterAt(int Index)
{
    return TQxBarChartPainterRegistry::GetInstance().FindClassByName(SortedPainters().at(Index));
}
