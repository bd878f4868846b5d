#include "Vault/Vault.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Records/SearchTokenizer.h"
#include "Records/StoredFileLimits.h"
#include "VaultError.h"

namespace {
const QString searchFileName = QStringLiteral("search.vef");
}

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

bool Vault::searchIndexInUse() const {
    return searchIndex_ || FileOps::exists(containerFile(searchFileName));
}

void Vault::persistSearchChange() {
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
    QSet<QString> ids;
    for (const VaultItem& item : index_->items)
        ids.insert(item.id);
    retainSearchIndex(ids);
}

QList<VaultItem> Vault::unindexedItems() {
    const CallGuard guard(*this);
    if (!index_)
        throw VaultError(VaultError::Case::vaultLocked);
    loadSearchIndex();
    QList<VaultItem> backlog;
    for (const VaultItem& item : index_->items)
        if (!searchIndex_->contains(item.id))
            backlog.append(item);
    return backlog;
}

QSet<QString> Vault::contentMatches(const QString& query) {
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
    searchIndexDirty_ = false;
    FileOps::remove(containerFile(searchFileName));
}

void Vault::saveSearchIndex() {
    const CallGuard guard(*this);
    if (!searchIndexDirty_ || !searchIndex_ || !keyManager_->isUnlocked())
        return;
    fileStore_.ensureContainer();
    writeSealedSearchIndex(searchIndex_->sealed(keyManager_->searchIndexKey()));
    searchIndexDirty_ = false;
}

void Vault::writeSealedSearchIndex(const QByteArray& sealed) {
    const FileOps::Status status = AtomicFile::write(containerFile(searchFileName), sealed);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not write search index: ") +
                                         status.description());
}
