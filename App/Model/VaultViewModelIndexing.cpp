#include "VaultViewModel.h"

#include "ContentSource.h"
#include "TextExtractor.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/TypeIdentifiers.h"
#include "Platform/UnicodeText.h"

#include <algorithm>
#include <chrono>

// Indexing and content search run as chains of work-queue calls that resume on the main thread; the items of
// a batch go in short slices, so that imports, thumbnails and saves queued meanwhile run between two slices.

namespace {

constexpr std::chrono::milliseconds indexingSlice{10};

} // namespace

struct VaultViewModel::IndexingRun {
    std::shared_ptr<Vault> vault;
    // The run's handle, read between batches, and the flag read between items; a cancel sets both.
    std::shared_ptr<CancellationFlag> task;
    std::shared_ptr<CancellationFlag> flag;
    // The walk over the backlog and the batch in hand. Only the work queue reads or changes them: no list of
    // items ever comes to the main thread.
    struct Walk {
        Vault::UnindexedCursor cursor;
        // Counted once, at the run's first batch, less what the run has recorded since.
        std::optional<std::int64_t> remaining;
        QList<VaultItem> batch;
        qsizetype next = 0;
    };
    std::shared_ptr<Walk> walk = std::make_shared<Walk>();
    bool readImageText = false;
    bool progressed = false;
};

void VaultViewModel::setContentIndexBacklog(qint64 backlog) {
    if (backlog == contentIndexBacklog_)
        return;
    contentIndexBacklog_ = backlog;
    Q_EMIT contentIndexBacklogChanged();
}

void VaultViewModel::startContentIndexing() {
    cancelIndexing();
    if (!configuration_.contentSearchEnabled) {
        setContentIndexBacklog(0);
        // The switch's removal of the index may have been cut short by a lock: what is off holds no text.
        if (vault_)
            runOnQueue<std::function<void()>>([vault = vault_] { vault->clearSearchIndex(); },
                                              [](const QFuture<void>&) {});
        return;
    }
    auto run = std::make_shared<IndexingRun>();
    run->vault = vault_;
    run->task = std::make_shared<CancellationFlag>();
    run->flag = std::make_shared<CancellationFlag>(environment_.workCheckpoint);
    indexingTask_ = run->task;
    indexingCancelled_ = run->flag;
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (run->vault) {
                nextIndexingBatch(run);
                return;
            }
            // Without a vault the run ends before it began, and the backlog stays as it is.
            if (indexingTask_ == run->task)
                indexingTask_.reset();
        },
        Qt::QueuedConnection);
}

void VaultViewModel::nextIndexingBatch(const std::shared_ptr<IndexingRun>& run) {
    if (run->task->isCancelled() || run->flag->isCancelled()) {
        finishIndexing(run);
        return;
    }
    struct Listed {
        qint64 backlog = 0;
        qsizetype batchSize = 0;
    };
    // The next batch comes from where the last one ended: the library is walked once per run, not listed
    // again for every batch.
    runOnQueue<std::function<Listed()>>(
        [vault = run->vault, walk = run->walk] {
            if (!walk->remaining)
                walk->remaining = vault->unindexedCount();
            walk->batch = vault->nextUnindexedItems(walk->cursor, indexingBatchSize);
            walk->next = 0;
            const auto size = walk->batch.size();
            return Listed{size == 0 ? 0 : std::max<qint64>(*walk->remaining, size), size};
        },
        [this, run](QFuture<Listed> listed) {
            Listed next;
            try {
                next = listed.result();
            } catch (...) {
                finishIndexing(run);
                return;
            }
            // A run that a newer one replaced leaves the backlog to it.
            if (indexingTask_ == run->task)
                setContentIndexBacklog(next.backlog);
            if (next.batchSize == 0 || run->flag->isCancelled()) {
                finishIndexing(run);
                return;
            }
            run->progressed = false;
            run->readImageText = configuration_.imageTextSearchEnabled;
            // Queued ahead of the batch's first item, so the order on the queue holds without a wait.
            environment_.workQueue->run([vault = run->vault] { vault->beginBatch(); });
            indexNextItems(run);
        });
}

void VaultViewModel::indexNextItems(const std::shared_ptr<IndexingRun>& run) {
    struct Slice {
        bool progressed = false;
        bool batchDone = true;
    };
    // Items go to the queue a slice at a time: other work waits at most one slice (or one item that takes
    // longer), and the flag is read before every item (a lock's raised flag stops the slice there).
    runOnQueue<std::function<Slice()>>(
        [vault = run->vault, walk = run->walk, readImageText = run->readImageText, flag = run->flag,
         helper = content_->queueHelper(), parsing = content_->cancellation()] {
            Slice slice;
            const auto start = std::chrono::steady_clock::now();
            const qsizetype from = walk->next;
            while (walk->next < walk->batch.size()) {
                if ((walk->next > from && std::chrono::steady_clock::now() - start >= indexingSlice) ||
                    flag->stopsAt(CancellationFlag::Checkpoint::file))
                    break;
                if (indexItemContent(walk->batch[walk->next++], readImageText, *vault, *helper, *parsing)) {
                    slice.progressed = true;
                    *walk->remaining = std::max<std::int64_t>(*walk->remaining - 1, 0);
                }
            }
            slice.batchDone = walk->next >= walk->batch.size();
            return slice;
        },
        [this, run](QFuture<Slice> indexed) {
            Slice slice;
            try {
                slice = indexed.result();
            } catch (...) {
                // The rest of the batch is left; the batch still ends.
            }
            run->progressed = slice.progressed || run->progressed;
            if (!slice.batchDone && !run->flag->isCancelled()) {
                indexNextItems(run);
                return;
            }
            // The batch's end saves what it changed: the search index (once no other batch is open), at most
            // once a second; the run's end saves what that held back.
            runOnQueue<std::function<void()>>(
                [vault = run->vault] { vault->endBatch(Vault::SearchIndexSave::spaced); },
                [this, run](const QFuture<void>&) {
                    if (!activeContentQuery_.isEmpty())
                        searchContent(activeContentQuery_);
                    // Writes that keep failing would make no progress.
                    if (!run->progressed) {
                        finishIndexing(run);
                        return;
                    }
                    nextIndexingBatch(run);
                });
        });
}

void VaultViewModel::finishIndexing(const std::shared_ptr<IndexingRun>& run) {
    // What the run's last batches held back of the search index; a failure leaves it to the lock.
    if (run->vault)
        runOnQueue<std::function<void()>>(
            [vault = run->vault] {
                try {
                    vault->saveSearchIndex();
                } catch (...) {
                }
            },
            [](const QFuture<void>&) {});
    // The backlog belongs to the newest run; with none (a cancel, a lock) it is 0.
    if (indexingTask_ == run->task || !indexingTask_)
        setContentIndexBacklog(0);
    if (indexingTask_ == run->task)
        indexingTask_.reset();
    if (!activeContentQuery_.isEmpty())
        searchContent(activeContentQuery_);
}

bool VaultViewModel::indexItemContent(const VaultItem& item, bool readImageText, Vault& vault,
                                      ContentHelper& helper, const CancellationFlag& cancelled) {
    const auto record = [&](const std::optional<QString>& text) {
        try {
            if (text)
                vault.indexText(item.id, *text);
            else
                vault.markIndexedWithoutText(item.id);
            return true;
        } catch (...) {
            return false; // left unindexed: the next pass offers it again
        }
    };
    const bool extractable = TextExtractor::canExtract(item.typeIdentifier);
    const bool image =
        readImageText && TypeIdentifiers::conforms(item.typeIdentifier, TypeIdentifiers::image);
    if ((!extractable && !image) || item.byteSize > maximumIndexedBytes)
        return record(std::nullopt);
    QByteArray contents;
    const SymmetricCrypto::WipeAtExit wiped(contents);
    try {
        contents = vault.contents(item);
    } catch (...) {
        return record(std::nullopt);
    }
    ContentProtocol::Request request;
    request.work = extractable ? ContentProtocol::Work::extractText : ContentProtocol::Work::recognizeText;
    request.typeIdentifier = item.typeIdentifier;
    // Shared, not moved: the source lets them go first, and then they are wiped.
    ByteSource source(contents);
    const ContentHelper::Outcome outcome = helper.perform(request, &source, &cancelled);
    switch (outcome.failure) {
    case ContentHelper::Failure::none:
        return record(outcome.result() ? std::optional<QString>(outcome.result()->text) : std::nullopt);
    case ContentHelper::Failure::timedOut:
    case ContentHelper::Failure::crashed:
    case ContentHelper::Failure::brokenReply:
    case ContentHelper::Failure::unreadable:
        // The file itself stopped its parser: it is recorded without text, not read again at every unlock.
        return record(std::nullopt);
    case ContentHelper::Failure::couldNotStart:
    case ContentHelper::Failure::stopped:
        break; // no fault of the item's: it waits for the next run
    }
    return false;
}

void VaultViewModel::searchContent(const QString& query) {
    if (contentSearchTask_)
        contentSearchTask_->cancel();
    const QString trimmed = query.trimmed();
    if (!configuration_.contentSearchEnabled || !vault_ ||
        UnicodeText::graphemeCount(trimmed) < minimumContentQueryLength) {
        setContentMatches({});
        return;
    }
    auto task = std::make_shared<CancellationFlag>();
    contentSearchTask_ = task;
    // Indexing repeats the query after every batch, mostly with the same answer: that answer is then the
    // list already published, which its readers tell apart from a new one without comparing the ids.
    runOnQueue<std::function<QStringList()>>(
        [vault = vault_, trimmed, published = contentMatches_] {
            QStringList matches = vault->contentMatches(trimmed);
            return matches == published ? published : matches;
        },
        [this, task](QFuture<QStringList> found) {
            // Superseded by a newer query, or stopped by a lock: this answer is no longer asked for.
            if (task->isCancelled())
                return;
            try {
                setContentMatches(found.result());
            } catch (...) {
                setContentMatches({});
            }
        });
}

bool VaultViewModel::persistSearchSetting(bool VaultConfiguration::*setting, bool enabled) {
    if (!vault_)
        return false;
    VaultConfiguration changed = configuration_;
    changed.*setting = enabled;
    persistConfiguration(changed);
    return true;
}

void VaultViewModel::setContentSearchEnabled(bool enabled) {
    if (!persistSearchSetting(&VaultConfiguration::contentSearchEnabled, enabled))
        return;
    if (enabled) {
        startContentIndexing();
        return;
    }
    cancelIndexing();
    setContentIndexBacklog(0);
    setContentMatches({});
    runOnQueue<std::function<void()>>([vault = vault_] { vault->clearSearchIndex(); },
                                      [](const QFuture<void>&) {});
}

void VaultViewModel::setImageTextSearchEnabled(bool enabled) {
    if (!persistSearchSetting(&VaultConfiguration::imageTextSearchEnabled, enabled))
        return;
    cancelIndexing();
    setContentMatches({});
    // Either way every item is read again: recognised text comes or goes with the setting.
    runOnQueue<std::function<void()>>([vault = vault_] { vault->clearSearchIndex(); },
                                      [this](const QFuture<void>&) { startContentIndexing(); });
}
