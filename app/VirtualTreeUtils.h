#pragma once

#include <QString>

class QFontMetrics;

class QHeaderView;

// The tree grid's column widths and positions as comma-separated text, one
// decimal integer per column in the order of the columns' indexes.

// Width of each column; a hidden column gives minus its width.
QString GetColumnWidths(const QHeaderView& Columns);
// A token per column: |V| is the width, V <= 0 hides the column. A missing or
// malformed token keeps that column as it is. A token whose width cannot be
// made positive (-2147483648) throws EIntOverflow.
void SetColumnWidths(const QString& S, QHeaderView& Columns);
// Display position of each column (0 = leftmost).
QString GetColumnPositions(const QHeaderView& Columns);
// A token per column, set in index order; negative becomes 0, a position past
// the last column becomes the last one; a bad token keeps the column's place.
void SetColumnPositions(const QString& S, QHeaderView& Columns);

// The folder part of a path shortened to MaxWidth pixels in Metrics: the
// first and the last part stay, middle parts become "...".
QString ShortenPath(const QString& Path, const QFontMetrics& Metrics, int MaxWidth);
