/*
 * Does the arithmetic of moving a selection through a grid filled row by row. It keeps no state:
 * the caller passes in the column count, the position and the lists each time.
 */
#include "GridCursor.h"

#include <cmath>
#include <limits>

namespace GridCursor {

qsizetype columns(double width, double itemWidth, double spacing, double padding) {
    const double usable = width - 2 * padding;
    const double step = itemWidth + spacing;
    // The negated comparisons also catch NaN, which gives one column.
    if (!(usable > 0) || !(itemWidth > 0) || !(step > 0)) {
        return 1;
    }
    // A row of n items has n - 1 gaps, so one spacing is added before dividing: 430 usable with
    // items of 100 and spacing 10 gives 440 / 110 = 4.
    const double n = std::floor((usable + spacing) / step);
    // Infinite or absurd measurements must not reach the integer conversion.
    if (!(n >= 2)) {
        return 1;
    }
    constexpr auto most = std::numeric_limits<qsizetype>::max();
    return n >= static_cast<double>(most) ? most : static_cast<qsizetype>(n);
}

std::optional<qsizetype> move(Move move, std::optional<qsizetype> from, qsizetype count, qsizetype columns) {
    if (count <= 0) {
        return std::nullopt;
    }
    const qsizetype c = columns >= 2 ? columns : 1;
    const qsizetype last = count - 1;

    if (!from || *from < 0 || *from >= count) {
        switch (move) {
        case Move::left:
        case Move::up:
        case Move::last:
            return last;
        case Move::right:
        case Move::down:
        case Move::first:
            return 0;
        }
        return std::nullopt;
    }

    const qsizetype i = *from;
    switch (move) {
    case Move::left:
        return i > 0 ? i - 1 : 0;
    case Move::right:
        return i < last ? i + 1 : last;
    case Move::up:
        return i >= c ? i - c : i;
    case Move::down:
        // Compared as a difference so a huge column count cannot overflow i + c.
        if (c < count - i) {
            return i + c;
        }
        // With no item straight below, the last row stays put and the row above goes to the last
        // item. Of 10 items in 4 columns the last row starts at 8, so 8 stays while 6 goes to 9.
        return i >= (last / c) * c ? i : last;
    case Move::first:
        return 0;
    case Move::last:
        return last;
    }
    return std::nullopt;
}

std::optional<QString> reconcile(const std::optional<QString>& selection, const QStringList& previous,
                                 const QStringList& current) {
    if (!selection) {
        return std::nullopt;
    }
    if (current.contains(*selection)) {
        return selection;
    }
    if (current.isEmpty() || previous.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype p = previous.indexOf(*selection);
    if (p < 0) {
        return std::nullopt;
    }
    // Dropping b from a, b, c selects c at index 1; dropping c caps index 2 to 1, which is b.
    return current.at(std::min(p, current.size() - 1));
}

} // namespace GridCursor
