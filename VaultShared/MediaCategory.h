#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Photo, video or document: the library's category filters and counts. Results are cached per type
// identifier for the life of the process.
class MediaCategory {
public:
    enum Value { photo, video, document };

    // Each of the two caches (identifier to category, identifier to known type) stops growing at this many
    // entries; identifiers met after that are classified afresh on every call.
    static constexpr qsizetype cacheCapacity = 512;

    constexpr MediaCategory(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Exactly "photo", "video" or "document".
    static std::optional<MediaCategory> fromRawValue(QStringView rawValue);
    QString rawValue() const;

    // Images are photos and movies videos; everything else, an unknown identifier too, is a document. Safe to
    // call from any thread.
    static MediaCategory category(const QString& typeIdentifier);
    // The category of a record with a `typeIdentifier` (a library item).
    template <class Item>
    static MediaCategory forItem(const Item& item) {
        return category(item.typeIdentifier);
    }

    // How many entries the caches hold now.
    static qsizetype cachedCategoryCount();
    static qsizetype cachedTypeCount();

private:
    Value value_;
};
