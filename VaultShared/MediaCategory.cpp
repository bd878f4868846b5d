/*
 * Sorts type identifiers into photo, video or document and remembers the answers. category() asks
 * the category cache first; on a miss classify() runs, which goes through the type cache before
 * TypeIdentifiers is asked. Both caches stop growing at the same capacity.
 */
#include "MediaCategory.h"

#include "Platform/TypeIdentifiers.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Both caches share one lock, which is never held while a value is computed: the classification looks the
// type cache up itself.
struct Caches {
    QMutex lock;
    QHash<QString, MediaCategory::Value> categories;
    // nullptr records that the identifier names no known type.
    QHash<QString, const TypeIdentifiers::UniformType*> types;
};

Caches& caches() {
    static Caches instance;
    return instance;
}

// `cache` must be a member of caches(), as only those are guarded by its lock. Two threads that
// miss together both compute the value, so `compute` must give the same result each time.
template <class V, class Compute>
V cached(QHash<QString, V>& cache, const QString& key, Compute compute) {
    Caches& shared = caches();
    {
        QMutexLocker locker(&shared.lock);
        const auto found = cache.constFind(key);
        if (found != cache.constEnd())
            return found.value();
    }
    const V value = compute();
    QMutexLocker locker(&shared.lock);
    // A full cache evicts nothing; further identifiers are computed anew on each call.
    if (cache.size() < MediaCategory::cacheCapacity)
        cache.insert(key, value);
    return value;
}

const TypeIdentifiers::UniformType* knownType(const QString& typeIdentifier) {
    return cached(caches().types, typeIdentifier, [&] { return TypeIdentifiers::lookUp(typeIdentifier); });
}

MediaCategory::Value classify(const QString& typeIdentifier) {
    const TypeIdentifiers::UniformType* type = knownType(typeIdentifier);
    if (!type)
        return MediaCategory::document;
    // The order decides: a type that conforms to both image and movie is a photo.
    if (type->conforms(TypeIdentifiers::image))
        return MediaCategory::photo;
    if (type->conforms(TypeIdentifiers::movie) || type->conforms(TypeIdentifiers::video))
        return MediaCategory::video;
    return MediaCategory::document;
}

} // namespace

// Matches exactly, case included: "Photo" gives nothing.
std::optional<MediaCategory> MediaCategory::fromRawValue(QStringView rawValue) {
    if (rawValue == u"photo")
        return MediaCategory(photo);
    if (rawValue == u"video")
        return MediaCategory(video);
    if (rawValue == u"document")
        return MediaCategory(document);
    return std::nullopt;
}

QString MediaCategory::rawValue() const {
    switch (value_) {
    case photo:
        return u"photo"_qs;
    case video:
        return u"video"_qs;
    case document:
        break;
    }
    return u"document"_qs;
}

MediaCategory MediaCategory::category(const QString& typeIdentifier) {
    return cached(caches().categories, typeIdentifier, [&] { return classify(typeIdentifier); });
}

// Takes the lock because another thread may be inserting.
qsizetype MediaCategory::cachedCategoryCount() {
    QMutexLocker locker(&caches().lock);
    return caches().categories.size();
}

qsizetype MediaCategory::cachedTypeCount() {
    QMutexLocker locker(&caches().lock);
    return caches().types.size();
}
