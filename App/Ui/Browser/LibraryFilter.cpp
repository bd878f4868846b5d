/*
 * Gives a library filter its hash and its display text. The hash follows the same rule as
 * operator==: the value counts for a folder or a tag and is left out for the other kinds, so equal
 * filters hash alike.
 */
#include "LibraryFilter.h"

#include <QCoreApplication>

size_t qHash(const LibraryFilter& filter, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(filter.kind));
    if (filter.kind == LibraryFilter::Kind::folder) {
        // Mixing in the presence first gives Home (0) a different input from a folder whose id is
        // empty (1, then the id); the two compare unequal.
        seed = combine(seed, filter.value ? 1 : 0);
        if (filter.value)
            seed = combine(seed, *filter.value);
    } else if (filter.kind == LibraryFilter::Kind::tag) {
        seed = combine(seed, filter.value.value_or(QString()));
    }
    return seed;
}

QString LibraryFilter::title() const {
    switch (kind) {
    case Kind::all:
        return QCoreApplication::translate("LibraryFilter", "All Items");
    case Kind::photos:
        return QCoreApplication::translate("LibraryFilter", "Photos");
    case Kind::videos:
        return QCoreApplication::translate("LibraryFilter", "Videos");
    case Kind::documents:
        return QCoreApplication::translate("LibraryFilter", "Documents");
    case Kind::folder:
        return value ? QCoreApplication::translate("LibraryFilter", "Folder")
                     : QCoreApplication::translate("LibraryFilter", "Home");
    case Kind::tag:
        return value.value_or(QString());
    case Kind::trash:
        return QCoreApplication::translate("LibraryFilter", "Trash");
    }
    // Reached only if kind holds none of the enumerators.
    return {};
}
