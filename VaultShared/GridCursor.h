#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Keyboard navigation in the library grid: how many columns fit, where a movement key goes, and which item
// stays selected when the displayed order changes. Positions index the displayed order, row by row.
namespace GridCursor {

enum class Move { left, right, up, down, first, last };

// At least 1.
qsizetype columns(double width, double itemWidth, double spacing, double padding);

// The new position, or nothing when there are no items. A missing or stale position starts from an end.
std::optional<qsizetype> move(Move move, std::optional<qsizetype> from, qsizetype count, qsizetype columns);

// The id to select in the new order: the selection itself while it is still shown, else the item that took
// its place (the last one when the list got shorter).
std::optional<QString> reconcile(const std::optional<QString>& selection, const QStringList& previous,
                                 const QStringList& current);

} // namespace GridCursor
