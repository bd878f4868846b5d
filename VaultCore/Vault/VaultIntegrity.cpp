#include "Vault/Vault.h"

#include "Platform/UnicodeText.h"
#include "VaultError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

const QString thumbnailPrefix = QStringLiteral("thumb-");
const QString blobSuffix = QStringLiteral(".vef");

// Every container name that the index accounts for. Compared exactly, as the files are named.
QSet<QString> expectedBlobNames(const VaultIndex& index) {
    QSet<QString> expected{QStringLiteral("index"), QStringLiteral("index.bak"), QStringLiteral("search")};
    expected.reserve(index.items.size() * 2 + 3);
    for (const VaultItem& item : index.items) {
        expected.insert(item.id);
        if (item.hasThumbnail)
            expected.insert(thumbnailPrefix + item.id);
        for (const VaultItemVersion& version : item.versions)
            expected.insert(version.id);
    }
    return expected;
}

// Which folders' parent links end at the top level, in index order. Gives the answer of
// VaultIndex::isReachableFromRoot for each folder, but walks each chain once instead of once per folder, so
// a library with many folders does not cost the square of their number.
std::vector<bool> reachableFolders(const VaultIndex& index) {
    const QList<VaultFolder>& folders = index.folders;
    QHash<QString, qsizetype> first;
    first.reserve(folders.size());
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString key = UnicodeText::canonicalKey(folders[i].id);
        if (!first.contains(key))
            first.insert(key, i);
    }

    enum class State : std::uint8_t { unknown, onPath, reachable, unreachable };
    std::vector<State> states(static_cast<std::size_t>(folders.size()), State::unknown);
    std::vector<qsizetype> path;
    for (qsizetype start = 0; start < folders.size(); ++start) {
        // A later folder with an id already taken is looked up through the first one, as the index does.
        const auto own = first.constFind(UnicodeText::canonicalKey(folders[start].id));
        qsizetype at = *own;
        path.clear();
        State outcome = State::unknown;
        for (;;) {
            const State state = states[static_cast<std::size_t>(at)];
            if (state == State::reachable || state == State::unreachable) {
                outcome = state;
                break;
            }
            if (state == State::onPath) { // came round to a folder of this walk: a cycle
                outcome = State::unreachable;
                break;
            }
            states[static_cast<std::size_t>(at)] = State::onPath;
            path.push_back(at);
            const VaultFolder& folder = folders[at];
            if (!folder.parentID) {
                outcome = State::reachable;
                break;
            }
            const auto parent = first.constFind(UnicodeText::canonicalKey(*folder.parentID));
            if (parent == first.constEnd()) {
                outcome = State::unreachable;
                break;
            }
            at = *parent;
        }
        for (const qsizetype i : path)
            states[static_cast<std::size_t>(i)] = outcome;
        if (start != *own)
            states[static_cast<std::size_t>(start)] = states[static_cast<std::size_t>(*own)];
    }

    std::vector<bool> reachable(states.size());
    for (std::size_t i = 0; i < states.size(); ++i)
        reachable[i] = states[i] == State::reachable;
    return reachable;
}

// A report's orphan name comes from the container listing; anything that would leave the container is not
// one of ours to delete.
bool namesContainerFile(const QString& name) {
    return !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

bool Vault::IntegrityReport::isClean() const {
    return !stopped && missingBlobs.isEmpty() && orphanedBlobs.isEmpty() && unreadable.isEmpty() &&
           unreachableFolders.isEmpty();
}

Vault::IntegrityReport Vault::checkIntegrity(bool deep, WorkProgress* progress) const {
    const CallGuard guard(*this);
    const OperationScope operation(*this, progress);
    const VaultIndex& index = requireIndex();

    IntegrityReport report;
    const QSet<QString> expected = expectedBlobNames(index);
    if (progress) {
        std::int64_t bytes = 0;
        for (const VaultItem& item : index.items)
            bytes += deep ? std::max<std::int64_t>(item.byteSize, 0) : 0;
        progress->addToTotals(index.items.size(), bytes);
    }
    try {
        for (const VaultItem& item : index.items) {
            stopIfAsked(CancellationFlag::Checkpoint::file);
            checkItem(item, deep, report);
            ++report.checkedItems;
            reportDone(1, 0);
        }
    } catch (const WorkCancelled&) {
        // What was found stands; the items after the stop were not looked at.
        report.stopped = true;
        return report;
    }

    const std::vector<bool> reachable = reachableFolders(index);
    for (qsizetype i = 0; i < index.folders.size(); ++i) {
        if (!reachable[static_cast<std::size_t>(i)])
            report.unreachableFolders.append(index.folders[i].id);
    }

    // An unlistable container yields no entries and so no orphans.
    QDirIterator listing(fileStore_.containerPath(), QDir::Files | QDir::Hidden | QDir::System);
    while (listing.hasNext()) {
        listing.next();
        const QFileInfo entry = listing.fileInfo();
        const QString fileName = entry.fileName();
        if (!fileName.endsWith(blobSuffix, Qt::CaseSensitive))
            continue;
        const QString name = fileName.chopped(blobSuffix.size());
        if (expected.contains(name))
            continue;
        report.orphanedBlobs.append(name);
        report.orphanedBytes += entry.isSymLink() ? 0 : std::max<std::int64_t>(entry.size(), 0);
    }

    return report;
}

void Vault::checkItem(const VaultItem& item, bool deep, IntegrityReport& report) const {
    // An id that cannot name a file in the container has no content blob there.
    if (!isSafeStoredId(item.id) || !fileStore_.blobExists(item.id)) {
        report.missingBlobs.append(item.id);
        return;
    }
    if (!deep)
        return;
    try {
        // Streamed and dropped chunk by chunk: the check needs no memory in proportion to the item.
        const SymmetricKey key = keyManager_->fileKey(item.id, item.fileSalt);
        fileStore_.readChunks(item.id, key,
                              [this](const std::uint8_t*, std::size_t size) { chunkDone(size); });
    } catch (...) {
        if (stopRequested())
            throw;
        report.unreadable.append(item.id);
    }
}

Vault::IntegrityReport Vault::repair(const IntegrityReport& report, bool removeOrphans, bool dropBroken,
                                     bool rehomeFolders) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();

    if (rehomeFolders) {
        for (const QString& id : report.unreachableFolders) {
            auto folder = index.folderWithID(id);
            if (!folder)
                continue;
            folder->parentID.reset();
            index.upsertFolder(*folder);
        }
    }

    if (removeOrphans) {
        // The report may be older than the index: a name that a record accounts for by now is no orphan,
        // and deleting it would destroy stored content.
        const QSet<QString> expected = expectedBlobNames(index);
        for (const QString& name : report.orphanedBlobs) {
            if (expected.contains(name) || !namesContainerFile(name))
                continue;
            fileStore_.deleteBlob(name);
        }
    }

    if (dropBroken) {
        for (const QString& id : report.missingBlobs) {
            const bool safe = isSafeStoredId(id);
            // Likewise, an item whose contents are back in place is not dropped.
            if (safe && fileStore_.blobExists(id))
                continue;
            if (safe)
                fileStore_.deleteBlob(thumbnailPrefix + id);
            index.removeItemWithID(id);
        }
    }

    persistIndexChange();
    return checkIntegrity(false);
}
