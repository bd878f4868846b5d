/*
 * Keeps the vault's full-text search index in memory and in one sealed file. The index is read on
 * first use, and an edit to its entries marks it dirty, then saves it at once or, inside a batch,
 * leaves it for a later saveSearchIndex. Callers of loadSearchIndex first check that the vault is
 * unlocked, since the file's key comes from the key manager. A file that cannot be opened counts
 * as an empty index, so the walk over unindexed items then hands the items out for indexing again.
 */
#include "Vault/Vault.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Records/SearchTokenizer.h"
#include "Records/StoredFileLimits.h"
#include "VaultError.h"

#include <algorithm>
#include <limits>

namespace {
const QString searchFileName = QStringLiteral("search.vef");
}

// On return searchIndex_ holds a value, empty at worst, which the callers dereference unchecked.
void Vault::loadSearchIndex() {
    if (searchIndex_)
        return;
    const std::optional<QByteArray> sealed = FileHandle::readWhole(
        containerFile(searchFileName), StoredFileLimits::sealedIndex, nullptr, FileOps::Links::refuse);
    if (!sealed) {
        searchIndex_ = SearchIndex(); // unreadable counts as missing, like a file that cannot be opened
        return;
    }
    const SymmetricKey key = keyManager_->searchIndexKey();
    try {
        searchIndex_ = SearchIndex::open(*sealed, key);
    } catch (...) {
        // Damaged, from another vault or beyond memory: the application's indexing rebuilds it.
        searchIndex_ = SearchIndex();
    }
}

// True also when only the file exists, because the index is not loaded until needed. Deleting an
// item asks this first, so that a vault without an index does not gain one just to drop an entry.
bool Vault::searchIndexInUse() const {
    return searchIndex_ || FileOps::exists(containerFile(searchFileName));
}

void Vault::persistSearchChange() {
    // Set before the save: if that throws, the change stays in memory and marked, and a later save
    // writes it.
    searchIndexDirty_ = true;
    if (batchDepth_ == 0)
        saveSearchIndex();
}

void Vault::indexText(const QString& id, const QString& text) {
    const CallGuard guard(*this);
    requireUnlocked();
    loadSearchIndex();
    searchIndex_->index(id, text);
    persistSearchChange();
}

void Vault::markIndexedWithoutText(const QString& id) {
    const CallGuard guard(*this);
    requireUnlocked();
    loadSearchIndex();
    searchIndex_->markIndexed(id);
    persistSearchChange();
}

void Vault::removeSearchEntry(const QString& id) {
    const CallGuard guard(*this);
    requireUnlocked();
    loadSearchIndex();
    searchIndex_->remove(id);
    persistSearchChange();
}

void Vault::retainSearchIndex(const QSet<QString>& only) {
    const CallGuard guard(*this);
    requireUnlocked();
    loadSearchIndex();
    searchIndex_->retain(only);
    persistSearchChange();
}

void Vault::pruneSearchIndex() {
    const CallGuard guard(*this);
    if (!index_)
        throw VaultError(VaultError::Case::vaultLocked);
    // Trashed items are still in index_->items, so their entries are kept for a restore.
    QSet<QString> ids;
    for (const VaultItem& item : index_->items)
        ids.insert(item.id);
    retainSearchIndex(ids);
}

QList<VaultItem> Vault::unindexedItems() {
    UnindexedCursor whole;
    return nextUnindexedItems(whole, std::numeric_limits<qsizetype>::max());
}

// The limit counts items returned, while the position also passes indexed ones. With a, b, c, d,
// only b indexed and a limit of 2, the first call returns a and c and leaves position 3 and lastId
// c. If a is then removed, items[2] is d, not c, and the walk restarts at 0.
QList<VaultItem> Vault::nextUnindexedItems(UnindexedCursor& cursor, qsizetype limit) {
    const CallGuard guard(*this);
    if (!index_)
        throw VaultError(VaultError::Case::vaultLocked);
    loadSearchIndex();
    const QList<VaultItem>& items = index_->items;
    // Items removed before the cursor moved the rest forward: the walk starts again, and finds the items it
    // handed out before indexed by now.
    if (cursor.position > 0 &&
        (cursor.position > items.size() || items[cursor.position - 1].id != cursor.lastId))
        cursor.position = 0;
    QList<VaultItem> part;
    while (cursor.position < items.size() && part.size() < limit) {
        const VaultItem& item = items[cursor.position++];
        if (!searchIndex_->contains(item.id))
            part.append(item);
    }
    cursor.lastId = cursor.position > 0 ? items[cursor.position - 1].id : QString();
    return part;
}

std::int64_t Vault::unindexedCount() {
    const CallGuard guard(*this);
    if (!index_)
        throw VaultError(VaultError::Case::vaultLocked);
    loadSearchIndex();
    return std::count_if(index_->items.cbegin(), index_->items.cend(),
                         [&](const VaultItem& item) { return !searchIndex_->contains(item.id); });
}

QStringList Vault::contentMatches(const QString& query) {
    const CallGuard guard(*this);
    requireUnlocked();
    if (SearchTokenizer::trimmingWhitespace(query).isEmpty())
        return {};
    loadSearchIndex();
    return searchIndex_->query(query);
}

Vault::SearchIndexCounts Vault::searchIndexCounts() {
    const CallGuard guard(*this);
    requireUnlocked();
    loadSearchIndex();
    return {searchIndex_->indexedCount(), searchIndex_->tokenCount()};
}

void Vault::clearSearchIndex() {
    const CallGuard guard(*this);
    requireUnlocked();
    searchIndex_ = SearchIndex();
    // Cleared so that no later save writes the file back for changes just thrown away.
    searchIndexDirty_ = false;
    searchIndexHeldBack_ = false;
    FileOps::remove(containerFile(searchFileName));
}

namespace {

void throwUnlessWritten(const FileOps::Status& status) {
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not write search index: ") +
                                         status.description());
}

} // namespace

void Vault::saveSearchIndex() {
    const CallGuard guard(*this);
    if (!searchIndexDirty_ || !searchIndex_ || !keyManager_->isUnlocked())
        return;
    fileStore_.ensureContainer();
    FileOps::Status status;
    // The sealed bytes are written from within the callback; the status is carried out and checked
    // once seal returns.
    searchIndex_->seal(keyManager_->searchIndexKey(), [&](const std::uint8_t* box, std::size_t length) {
        status = AtomicFile::write(containerFile(searchFileName), box, length);
    });
    // Throws before the flags below change, so a failed write leaves the index dirty for another
    // try.
    throwUnlessWritten(status);
    searchIndexDirty_ = false;
    searchIndexHeldBack_ = false;
    searchIndexSavedAt_ = now();
}

// Stores bytes that are already sealed, leaving searchIndex_ and its dirty flag untouched.
void Vault::writeSealedSearchIndex(const QByteArray& sealed) {
    throwUnlessWritten(AtomicFile::write(containerFile(searchFileName), sealed));
}
