#include "VaultViewModel.h"

#include "ImageTextExtractor.h"
#include "TextExtractor.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/TypeIdentifiers.h"
#include "Platform/UnicodeText.h"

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
    QList<VaultItem> batch;
    qsizetype next = 0;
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
        return;
    }
    auto run = std::make_shared<IndexingRun>();
    run->vault = vault_;
    run->task = std::make_shared<CancellationFlag>();
    run->flag = std::make_shared<CancellationFlag>();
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
    runOnQueue<std::function<QList<VaultItem>()>>(
        [vault = run->vault] { return vault->unindexedItems(); },
        [this, run](QFuture<QList<VaultItem>> listed) {
            QList<VaultItem> backlog;
            try {
                backlog = listed.result();
            } catch (...) {
                finishIndexing(run);
                return;
            }
            // A run that a newer one replaced leaves the backlog to it.
            if (indexingTask_ == run->task)
                setContentIndexBacklog(backlog.size());
            if (backlog.isEmpty() || run->flag->isCancelled()) {
                finishIndexing(run);
                return;
            }
            run->batch = backlog.mid(0, indexingBatchSize);
            run->next = 0;
            run->progressed = false;
            run->readImageText = configuration_.imageTextSearchEnabled;
            // Queued ahead of the batch's first item, so the order on the queue holds without a wait.
            environment_.workQueue->run([vault = run->vault] { vault->beginBatch(); });
            indexNextItem(run);
        });
}

void VaultViewModel::indexNextItem(const std::shared_ptr<IndexingRun>& run) {
    if (run->next < run->batch.size() && !run->flag->isCancelled()) {
        struct Slice {
            qsizetype done = 0;
            bool progressed = false;
        };
        // Items go to the queue a slice at a time: other work waits at most one slice (or one item that
        // takes longer), and the flag is read before every item.
        runOnQueue<std::function<Slice()>>(
            [vault = run->vault, batch = run->batch, from = run->next, readImageText = run->readImageText,
             flag = run->flag] {
                Slice slice;
                const auto start = std::chrono::steady_clock::now();
                for (qsizetype i = from; i < batch.size(); ++i) {
                    if (i > from &&
                        (flag->isCancelled() || std::chrono::steady_clock::now() - start >= indexingSlice))
                        break;
                    slice.progressed = indexItemContent(batch[i], readImageText, *vault) || slice.progressed;
                    ++slice.done;
                }
                return slice;
            },
            [this, run](QFuture<Slice> indexed) {
                try {
                    const Slice slice = indexed.result();
                    run->next += slice.done;
                    run->progressed = slice.progressed || run->progressed;
                } catch (...) {
                    run->next = run->batch.size();
                }
                indexNextItem(run);
            });
        return;
    }
    // The batch's end saves the index and the search index (once no other batch is open).
    runOnQueue<std::function<void()>>([vault = run->vault] { vault->endBatch(); },
                                      [this, run](const QFuture<void>&) {
                                          if (!activeContentQuery_.isEmpty())
                                              searchContent(activeContentQuery_);
                                          // Writes that keep failing would offer the same batch for ever.
                                          if (!run->progressed) {
                                              finishIndexing(run);
                                              return;
                                          }
                                          nextIndexingBatch(run);
                                      });
}

void VaultViewModel::finishIndexing(const std::shared_ptr<IndexingRun>& run) {
    // The backlog belongs to the newest run; with none (a cancel, a lock) it is 0.
    if (indexingTask_ == run->task || !indexingTask_)
        setContentIndexBacklog(0);
    if (indexingTask_ == run->task)
        indexingTask_.reset();
    if (!activeContentQuery_.isEmpty())
        searchContent(activeContentQuery_);
}

bool VaultViewModel::indexItemContent(const VaultItem& item, bool readImageText, Vault& vault) {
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
    return record(extractable ? TextExtractor::extract(contents, item.typeIdentifier)
                              : ImageTextExtractor::recognizeText(contents));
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
    runOnQueue<std::function<QSet<QString>()>>(
        [vault = vault_, trimmed] { return vault->contentMatches(trimmed); },
        [this, task](QFuture<QSet<QString>> found) {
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
