/*
 * Maps each canonical hash to the positions of its items and checks the table against the list at
 * each look-up. Cheap checks on size and last id come first; hits are then verified against the
 * items themselves.
 */
#include "ContentHashLookup.h"

#include "Platform/UnicodeText.h"

std::optional<qsizetype> ContentHashLookup::firstLive(const QList<VaultItem>& items,
                                                      const QString& contentHash) {
    // With 3 items known, a list of 5 with the same id at position 2 only has positions 3 and 4
    // taken in; a list of 2 is rebuilt.
    if (knownSize_ > items.size() || (knownSize_ > 0 && items[knownSize_ - 1].id != lastKnownId_))
        rebuild(items);
    else
        takeIn(items, knownSize_);

    const QString key = UnicodeText::canonicalKey(contentHash);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto found = positions_.constFind(key);
        if (found == positions_.constEnd())
            return std::nullopt;
        bool stale = false;
        // Positions ascend, so the first live match is the earliest in the list.
        for (const qsizetype position : *found) {
            const VaultItem& item = items[position];
            // Checked before the deleted state, since a shifted position may point at an unrelated
            // item.
            if (!item.contentHash || UnicodeText::canonicalKey(*item.contentHash) != key) {
                stale = true;
                break;
            }
            if (!item.isDeleted())
                return position;
        }
        if (!stale)
            return std::nullopt;
        rebuild(items);
    }
    return std::nullopt; // a rebuilt table is never stale
}

void ContentHashLookup::reset() {
    positions_.clear();
    knownSize_ = 0;
    lastKnownId_.clear();
}

void ContentHashLookup::rebuild(const QList<VaultItem>& items) {
    reset();
    positions_.reserve(items.size());
    takeIn(items, 0);
}

void ContentHashLookup::takeIn(const QList<VaultItem>& items, qsizetype from) {
    for (qsizetype position = from; position < items.size(); ++position) {
        if (items[position].contentHash)
            positions_[UnicodeText::canonicalKey(*items[position].contentHash)].append(position);
    }
    knownSize_ = items.size();
    lastKnownId_ = knownSize_ > 0 ? items[knownSize_ - 1].id : QString();
}
