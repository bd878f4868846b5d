#include "LibraryFilter.h"

size_t qHash(const LibraryFilter& filter, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(filter.kind));
    if (filter.kind == LibraryFilter::Kind::folder) {
        seed = combine(seed, filter.value ? 1 : 0);
        if (filter.value)
            seed = combine(seed, *filter.value);
    } else if (filter.kind == LibraryFilter::Kind::tag) {
        seed = combine(seed, filter.value.value_or(QString()));
    }
    return seed;
}
