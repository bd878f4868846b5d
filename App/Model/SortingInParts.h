#pragma once

#include "Platform/ParallelParts.h"

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <vector>

// Sorting a large list on several threads at once. The list is cut into `parts` consecutive ranges, each
// sorted on a thread of its own, and the ranges are then merged, every round of merges shared by all the
// threads. Equal values keep their order throughout.
namespace SortingInParts {

// Runs body(part, begin, end) over [0, count) in `parts` consecutive ranges, each on a thread of its own (the
// first on this one), and returns when all are done; rethrows the first range's fault.
template <class Body>
void inParts(qsizetype count, int parts, const Body& body) {
    ParallelParts::rethrowFirst(ParallelParts::run(
        parts, [&](int part) { body(part, count * part / parts, count * (part + 1) / parts); }));
}

// How many values of sorted `left` are among the first `taken` values of the stable merge of `left` and
// sorted `right`; the rest of those come from the front of `right`.
template <class Iterator, class Before>
qsizetype takenFromLeft(Iterator left, qsizetype leftCount, Iterator right, qsizetype rightCount,
                        qsizetype taken, const Before& before) {
    qsizetype low = std::max(qsizetype(0), taken - rightCount);
    qsizetype high = std::min(taken, leftCount);
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        // Equal values are taken from the left first: left[middle] is among them unless the right value
        // that would be taken last goes strictly before it.
        if (before(right[taken - middle - 1], left[middle]))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// Merges the `parts` consecutive sorted ranges of `values` (cut as inParts cuts them) into one, keeping equal
// values in order. Each round merges neighbouring runs into a second buffer; its output is cut into `parts`
// equal shares, and each share finds where it starts in its two runs and merges on a thread of its own.
template <class T, class Before>
void mergeParts(std::vector<T>& values, int parts, const Before& before) {
    if (parts < 2)
        return;
    const auto count = qsizetype(values.size());
    const auto bound = [&](int part) { return count * std::min(part, parts) / parts; };
    std::vector<T> merged(values.size());
    for (int width = 1; width < parts; width *= 2) {
        inParts(count, parts, [&](int, qsizetype begin, qsizetype end) {
            for (int part = 0; part < parts; part += 2 * width) {
                const qsizetype first = bound(part);
                const qsizetype middle = bound(part + width);
                const qsizetype last = bound(part + 2 * width);
                const qsizetype from = std::max(begin, first);
                const qsizetype to = std::min(end, last);
                if (from >= to)
                    continue;
                const auto left = values.begin() + first;
                const auto right = values.begin() + middle;
                const qsizetype leftFrom =
                    takenFromLeft(left, middle - first, right, last - middle, from - first, before);
                const qsizetype leftTo =
                    takenFromLeft(left, middle - first, right, last - middle, to - first, before);
                std::merge(left + leftFrom, left + leftTo, right + (from - first - leftFrom),
                           right + (to - first - leftTo), merged.begin() + from, before);
            }
        });
        values.swap(merged);
    }
}

// Sorts stably: ranges sorted side by side, then merged in order.
template <class T, class Before>
void stableSort(std::vector<T>& values, int parts, const Before& before) {
    inParts(qsizetype(values.size()), parts, [&](int, qsizetype begin, qsizetype end) {
        std::stable_sort(values.begin() + begin, values.begin() + end, before);
    });
    mergeParts(values, parts, before);
}

} // namespace SortingInParts
