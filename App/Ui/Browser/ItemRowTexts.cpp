/*
 * Looks up an item's texts by its position in the snapshot and makes them on the first request.
 * Live and trashed items have separate tables, because their positions count in different lists.
 */
#include "ItemRowTexts.h"

#include "DisplayTexts.h"
#include "ItemKind.h"
#include "VisibleLists.h"

const ItemRowTexts::Texts& ItemRowTexts::of(const VisibleLists& lists, qsizetype row) {
    const LibrarySnapshot& library = lists.library();
    // The address alone is not enough: a new snapshot may be allocated where a freed one was.
    if (&library != library_ || library.generation != generation_) {
        library_ = &library;
        generation_ = library.generation;
        live_.clear();
        trashed_.clear();
        live_.resize(std::size_t(library.items.size()));
        trashed_.resize(std::size_t(library.trashedItems.size()));
    }
    // A reference to the slot, so that the assignment below fills the table.
    std::unique_ptr<const Texts>& texts =
        (lists.inTrash() ? trashed_ : live_)[std::size_t(lists.itemPosition(row))];
    if (!texts) {
        const VaultItem& item = lists.item(row);
        texts = std::make_unique<const Texts>(
            Texts{ItemKind::symbolName(item.typeIdentifier), item.tags.join(QStringLiteral(", ")),
                  DisplayTexts::byteCount(item.byteSize),
                  DisplayTexts::abbreviatedDate(item.modifiedAt.toDateTime())});
    }
    return *texts;
}
