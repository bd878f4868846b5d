#pragma once

#include "Records/LibraryRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Answers "the first live item in index order with this content hash" (the duplicate check at import)
// without scanning the whole index for each file.
//
// It follows the item list by itself between look-ups: items appended since the last look-up are taken in,
// trashing and restoring are seen because trashed items stay listed, and a removal (a shorter list, or
// another id where the last known item stood) or a listed hash that no longer matches makes it start over.
// Two changes it cannot see must be reported with reset(): an item's hash changed in place, and the whole
// item list replaced by another (an index loaded again).
class ContentHashLookup {
public:
    // The position in `items` of the first live item whose content hash equals `contentHash`, or none.
    std::optional<qsizetype> firstLive(const QList<VaultItem>& items, const QString& contentHash);
    void reset();

private:
    void rebuild(const QList<VaultItem>& items);
    void takeIn(const QList<VaultItem>& items, qsizetype from);

    // Every item that has a hash, trashed ones included, in ascending positions.
    QHash<QString, QList<qsizetype>> positions_;
    qsizetype knownSize_ = 0;
    QString lastKnownId_;
};
