#include "VaultViewModel.h"

#include "ErrorDescription.h"
#include "ImportCounting.h"
#include "ImportSourceFolder.h"
#include "ImportStaging.h"
#include "ImportSummary.h"

#include "ContentSource.h"
#include "PreviewKind.h"
#include "ThumbnailFactory.h"

#include "Platform/FileOps.h"
#include "Platform/NativePath.h"
#include "Platform/TypeIdentifiers.h"

#include <QDir>
#include <QFileInfo>

// One drain at a time imports the queue, path after path, each a work-queue call of its own, inside one vault
// batch. Inside a batch the vault stores its index only every so many changes, so an imported path is
// finished in two steps: its import (and thumbnail), and later the first index save seen after it. Only then
// is its source removed and its request told: a crash or a lock before that save can lose no source whose
// contents the stored index does not name.

namespace {

// A source's name as the user reads it, also when it is not UTF-8.
QString shownName(const QString& path) {
    return NativePath::readable(QFileInfo(QDir::cleanPath(path)).fileName());
}

// What a job that reports an index save found; a job that failed saw none.
bool indexSaved(const QFuture<bool>& job) {
    try {
        return job.result();
    } catch (...) {
        return false;
    }
}

} // namespace

struct VaultViewModel::ImportRequest {
    QPromise<ImportReport> promise;
    ImportReport report;
    qsizetype unprocessed = 0; // paths still in the queue
    qsizetype unsettled = 0;   // paths taken whose outcome is not final yet
    bool startedDrain = false; // answers once its drain has ended, as the caller that started it expects
    bool drainEnded = false;
    bool answered = false;

    ImportRequest() { promise.start(); }
    void answerIfDone() {
        if (answered || unprocessed > 0 || unsettled > 0 || (startedDrain && !drainEnded))
            return;
        answered = true;
        promise.addResult(report);
        promise.finish();
    }
};

// An imported path that waits for its thumbnail step and for an index save that holds its record.
struct VaultViewModel::ImportedSource {
    QString path;
    std::shared_ptr<ImportRequest> request;
    bool isFolder = false;
    bool removeSource = false;
    Vault::TransferSummary summary; // of a folder
    bool reported = true;           // a folder that lost some of its entries is not reported as imported
    bool ready = false;
    bool saved = false;
};

struct VaultViewModel::ImportDrain {
    std::shared_ptr<Vault> vault;
    OperationTracker::Handle operation;
    bool stopped = false;                           // cancelled: the paths still queued were left out
    QList<std::shared_ptr<ImportRequest>> requests; // every request of this drain, oldest first
    QList<std::shared_ptr<ImportedSource>> waiting;
    std::int64_t foldersImported = 0;
    std::int64_t duplicatesSkipped = 0;
    QList<ImportSummary::Failure> failures;
    // Paths that a lock or an erase kept from being imported: never taken, or cut short.
    QStringList leftOut;
    // A vault call or a thumbnail of the drain is under way; its continuation takes the drain on.
    bool stepRunning = false;
    bool abandoned = false;
    bool erased = false;

    // The request that the queue's first path belongs to: paths are queued and taken in request order.
    std::shared_ptr<ImportRequest> takeNextPath() {
        for (const std::shared_ptr<ImportRequest>& request : requests) {
            if (request->unprocessed > 0) {
                --request->unprocessed;
                ++request->unsettled;
                return request;
            }
        }
        return nullptr;
    }

    // A failed step: told at the drain's end, or, once a lock ended the drain, counted as left out by it.
    void fail(const QString& path, const QString& reason) {
        if (abandoned)
            leftOut.append(path);
        else
            failures.append({shownName(path), reason});
    }

    void settle(const std::shared_ptr<ImportRequest>& request) {
        --request->unsettled;
        request->answerIfDone();
    }

    // Finishes every waiting source that is ready and saved: its source goes (when asked), its request
    // learns that it is imported.
    void finishSaved() {
        for (qsizetype i = 0; i < waiting.size();) {
            const std::shared_ptr<ImportedSource> source = waiting[i];
            if (!source->ready || !source->saved) {
                ++i;
                continue;
            }
            waiting.removeAt(i);
            if (source->removeSource)
                removeSource(*source);
            if (source->reported)
                source->request->report.imported.append(source->path);
            settle(source->request);
        }
    }

    static void removeSource(const ImportedSource& source) {
        const QString path = QDir::cleanPath(source.path);
        if (!source.isFolder) {
            // A symbolic link is never what holds the data: it stays, and so does what it leads to.
            if (!QFileInfo(path).isSymLink())
                FileOps::remove(path);
            return;
        }
        // Surveyed again now: whatever came into the folder since its import must not go with it.
        if (ImportSourceFolder::mayRemove(path, source.summary))
            QDir(path).removeRecursively();
    }

    void sawIndexSaved() {
        for (const std::shared_ptr<ImportedSource>& source : waiting)
            source->saved = true;
        finishSaved();
    }

    // The drain's last word on what waits: saved, or held by no save.
    void end(bool saved) {
        if (saved)
            sawIndexSaved();
        endWithoutSave();
    }

    // No save holds what still waits: its sources stay, and its requests settle without it.
    void endWithoutSave() {
        const QList<std::shared_ptr<ImportedSource>> unsaved = std::exchange(waiting, {});
        for (const std::shared_ptr<ImportedSource>& source : unsaved)
            settle(source->request);
        for (const std::shared_ptr<ImportRequest>& request : requests) {
            request->drainEnded = true;
            request->answerIfDone();
        }
    }
};

QString VaultViewModel::importPanelMessage() {
    return QStringLiteral("Choose files or folders to add to your vault");
}

void VaultViewModel::eraseClosingBatches(Vault& vault) {
    while (vault.batchDepth() > 0)
        vault.endBatch();
    vault.erase();
}

void VaultViewModel::setImportProgress(ImportProgress progress) {
    if (progress == importProgress_)
        return;
    importProgress_ = progress;
    Q_EMIT importProgressChanged();
}

QFuture<VaultViewModel::ImportReport> VaultViewModel::importItems(const QStringList& paths) {
    return importItems(paths, importDestination_);
}

QFuture<VaultViewModel::ImportReport> VaultViewModel::importItems(const QStringList& paths,
                                                                  const std::optional<QString>& destination) {
    auto request = std::make_shared<ImportRequest>();
    const QFuture<ImportReport> future = request->promise.future();
    if (!vault_ || paths.isEmpty()) {
        request->answerIfDone();
        return future;
    }
    for (const QString& path : paths)
        importQueue_.append({path, destination});
    request->unprocessed = paths.size();
    if (draining_) {
        ImportCounting::addSources(*drain_->operation.progress, paths);
        drain_->requests.append(request);
        setImportProgress({importProgress_.done, importProgress_.total + paths.size()});
        return future;
    }
    draining_ = true;
    beginBusy();
    scheduleAutoLock();
    auto drain = std::make_shared<ImportDrain>();
    drain->vault = vault_;
    request->startedDrain = true;
    drain->requests.append(request);
    drain_ = drain;
    drain->operation = operations_.begin(OperationProgress::Kind::import, QStringLiteral("Importing"));
    ImportCounting::addSources(*drain->operation.progress, paths);
    // A failed start of the batch only costs index saves.
    environment_.workQueue->run([vault = vault_] { vault->beginBatch(); });
    importProgress_ = {0, paths.size()};
    drainNext(drain);
    return future;
}

void VaultViewModel::drainNext(const std::shared_ptr<ImportDrain>& drain) {
    if (drain->abandoned) {
        settleAbandonedDrain(drain);
        return;
    }
    if (drain->operation.progress->isCancelled() && !importQueue_.isEmpty())
        stopImportQueue(*drain);
    if (importQueue_.isEmpty()) {
        finishDrain(drain);
        return;
    }
    const QueuedImport queued = importQueue_.takeFirst();
    const std::shared_ptr<ImportRequest> request = drain->takeNextPath();
    // Read for each path: a change made while the drain runs applies to the paths taken after it.
    const bool removeSource = configuration_.deleteOriginalAfterImport;
    if (FileOps::isFolder(queued.path))
        importFolderSource(drain, queued, request, removeSource);
    else
        importFileSource(drain, queued, request, removeSource);
    // Published once the step is under way: whatever a listener does then (a lock, say) finds the drain in
    // a state that its step's continuation takes on.
    setImportProgress({importProgress_.done + 1, importProgress_.total});
}

void VaultViewModel::importFolderSource(const std::shared_ptr<ImportDrain>& drain, const QueuedImport& queued,
                                        const std::shared_ptr<ImportRequest>& request, bool removeSource) {
    struct Imported {
        Vault::TransferSummary summary;
        bool saved = false;
    };
    const QString path = queued.path;
    drain->stepRunning = true;
    runOnQueue<std::function<Imported()>>(
        [vault = drain->vault, path, destination = queued.destination, progress = drain->operation.progress] {
            Imported imported;
            imported.summary = vault->importFolder(path, destination, true, progress.get());
            imported.saved = vault->pendingWrites() == 0;
            return imported;
        },
        [this, drain, path, request, removeSource](QFuture<Imported> finished) {
            drain->stepRunning = false;
            Imported imported;
            try {
                imported = finished.result();
            } catch (...) {
                drain->fail(path, errorDescription(std::current_exception()));
                drain->settle(request);
                drainNext(drain);
                return;
            }
            ++drain->foldersImported;
            drain->duplicatesSkipped += imported.summary.duplicates;
            if (imported.summary.failures > 0)
                drain->failures.append(
                    {shownName(path), {}, imported.summary.failures, imported.summary.failedPaths});
            auto source = std::make_shared<ImportedSource>();
            source->path = path;
            source->request = request;
            source->isFolder = true;
            source->summary = imported.summary;
            // A folder cut short is not imported, and its source stays whole.
            source->reported = imported.summary.failures == 0 && !imported.summary.stopped;
            source->removeSource = removeSource && !imported.summary.stopped;
            source->ready = true;
            drain->waiting.append(source);
            if (imported.saved)
                drain->sawIndexSaved();
            drainNext(drain);
        });
}

void VaultViewModel::importFileSource(const std::shared_ptr<ImportDrain>& drain, const QueuedImport& queued,
                                      const std::shared_ptr<ImportRequest>& request, bool removeSource) {
    struct Imported {
        VaultItem item;
        bool saved = false;
        // A photograph's bytes as the import read them: its thumbnail is made from these, and the source is
        // never opened again for it.
        std::optional<QByteArray> contents;
    };
    const QString path = queued.path;
    drain->stepRunning = true;
    runOnQueue<std::function<Imported()>>(
        [vault = drain->vault, path, destination = queued.destination, progress = drain->operation.progress] {
            Vault::ImportCapture capture;
            capture.wanted = [](const QString& typeIdentifier) {
                return PreviewKind::forItem(typeIdentifier, 0) == PreviewKind::image;
            };
            capture.limit = PreviewKind::maximumInlineBytes;
            Imported imported;
            imported.item = ImportCounting::counted(*progress, [&] {
                return vault->importFile(path, destination, true, progress.get(), &capture);
            });
            imported.saved = vault->pendingWrites() == 0;
            imported.contents = std::move(capture.contents);
            return imported;
        },
        [this, drain, path, request, removeSource](QFuture<Imported> finished) {
            drain->stepRunning = false;
            Imported imported;
            try {
                imported = finished.result();
            } catch (const WorkCancelled&) {
                // Not imported, and no failure: the next step ends the drain.
                drain->settle(request);
                drainNext(drain);
                return;
            } catch (const VaultError& error) {
                if (error.kind() == VaultError::Case::duplicateItem) {
                    ++drain->duplicatesSkipped;
                    request->report.alreadyInVault.append(path);
                } else {
                    drain->fail(path, error.errorDescription());
                }
                drain->settle(request);
                drainNext(drain);
                return;
            } catch (...) {
                drain->fail(path, errorDescription(std::current_exception()));
                drain->settle(request);
                drainNext(drain);
                return;
            }
            auto source = std::make_shared<ImportedSource>();
            source->path = path;
            source->request = request;
            source->removeSource = removeSource;
            drain->waiting.append(source);
            if (imported.saved)
                drain->sawIndexSaved();
            storePreview(drain, imported.item,
                         renderThumbnail(drain->vault, imported.item, std::move(imported.contents)),
                         [drain, source](bool saved) {
                             source->ready = true;
                             if (saved)
                                 drain->sawIndexSaved();
                             else
                                 drain->finishSaved();
                         });
        });
}

QFuture<std::optional<QByteArray>> VaultViewModel::renderThumbnail(const std::shared_ptr<Vault>& vault,
                                                                   const VaultItem& item,
                                                                   std::optional<QByteArray> contents) {
    // Nothing for a vault closed meanwhile. The photograph's own bytes go to the side helper, off the work
    // queue; a video, or an image too large to have been kept, is read back from the vault by a job of the
    // queue, record by record.
    const bool current = vault == vault_;
    if (contents && current)
        return content_->run([bytes = std::move(*contents), type = item.typeIdentifier](
                                 ContentHelper& helper, const CancellationFlag& cancelled) {
            ByteSource source(bytes);
            return renderThumbnail(helper, source, type, cancelled);
        });
    if (!current || !ThumbnailFactory::canMakeThumbnail(item.typeIdentifier)) {
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    }
    return environment_.workQueue->run(
        [vault, item, helper = content_->queueHelper(), parsing = content_->cancellation()] {
            return makeThumbnailData(item, *vault, *helper, *parsing);
        });
}

void VaultViewModel::storePreview(const std::shared_ptr<ImportDrain>& drain, const VaultItem& item,
                                  const QFuture<std::optional<QByteArray>>& rendering,
                                  std::function<void(bool)> done) {
    const auto next = [this, drain, done](bool saved) {
        done(saved);
        drainNext(drain);
    };
    if (drain->abandoned) {
        next(false);
        return;
    }
    // The drain waits for the rendering, so that it never competes with the next file's import.
    drain->stepRunning = true;
    continueOnMainThread(rendering, this,
                         [this, drain, item, next](QFuture<std::optional<QByteArray>> rendered) {
                             drain->stepRunning = false;
                             const std::optional<QByteArray> thumbnail = rendered.result();
                             if (!thumbnail || drain->abandoned) {
                                 next(false);
                                 return;
                             }
                             drain->stepRunning = true;
                             runOnQueue<std::function<bool()>>(
                                 [vault = drain->vault, data = *thumbnail, item] {
                                     try {
                                         vault->storeThumbnail(data, item);
                                     } catch (...) {
                                         // The first display makes it again.
                                     }
                                     return vault->pendingWrites() == 0;
                                 },
                                 [drain, next](const QFuture<bool>& stored) {
                                     drain->stepRunning = false;
                                     next(indexSaved(stored));
                                 });
                         });
}

void VaultViewModel::stopImportQueue(ImportDrain& drain) {
    drain.stopped = true;
    importQueue_.clear();
    for (const std::shared_ptr<ImportRequest>& request : drain.requests)
        request->unprocessed = 0;
}

void VaultViewModel::finishDrain(const std::shared_ptr<ImportDrain>& drain) {
    // Ended before anything is published, so that a listener's request starts a drain of its own.
    draining_ = false;
    drain_.reset();
    refresh();
    // Queued before busy is released, so that a lock the auto-lock timer deferred finds the batch ended.
    runOnQueue<std::function<bool()>>(
        [vault = drain->vault] {
            vault->endBatch();
            if (vault->pendingWrites() == 0)
                return true;
            // Another batch (an indexing run's) is still open and holds the index back: the drain's
            // sources wait for a save, so it is made now.
            try {
                vault->saveIndex();
                return true;
            } catch (...) {
                return false;
            }
        },
        [this, drain](const QFuture<bool>& ended) {
            drain->end(indexSaved(ended));
            startContentIndexing();
        });
    const bool failed = !drain->failures.isEmpty();
    if (drain->stopped || drain->operation.progress->isCancelled())
        setNotice(ImportCounting::stoppedNotice(drain->operation.progress->figures()));
    else if (const std::optional<QString> notice =
                 ImportSummary::notice(drain->foldersImported, drain->duplicatesSkipped, failed))
        setNotice(notice);
    operations_.end(drain->operation);
    if (failed)
        setErrorMessage(ImportSummary::failureText(drain->failures));
    setImportProgress({});
    endBusy();
}

void VaultViewModel::abandonImportDrain(bool erasing) {
    if (!drain_)
        return;
    const std::shared_ptr<ImportDrain> drain = std::exchange(drain_, {});
    drain->abandoned = true;
    drain->erased = erasing;
    draining_ = false;
    for (const QueuedImport& queued : std::exchange(importQueue_, {}))
        drain->leftOut.append(queued.path);
    for (const std::shared_ptr<ImportRequest>& request : drain->requests)
        request->unprocessed = 0;
    setImportProgress({});
    operations_.end(drain->operation);
    if (!drain->stepRunning)
        settleAbandonedDrain(drain);
    endBusy();
}

void VaultViewModel::settleAbandonedDrain(const std::shared_ptr<ImportDrain>& drain) {
    // A step cut short by the lock has no thumbnail to wait for.
    for (const std::shared_ptr<ImportedSource>& source : drain->waiting)
        source->ready = true;
    // Told once the step under way has ended: the sources of these stay where they are, staged ones wait
    // for the next unlock, and the user should know which and why. After an erase there is no vault that
    // anything was left out of.
    QList<ImportSummary::LeftOut> leftOut;
    if (!drain->erased)
        for (const QString& path : std::as_const(drain->leftOut))
            leftOut.append({shownName(path), ImportStaging::isStaged(path)});
    if (const QString text = ImportSummary::abandonedText(drain->failures, leftOut); !text.isEmpty())
        setErrorMessage(text);
    if (drain->erased) {
        drain->endWithoutSave();
        return;
    }
    // Runs after the vault's lock, which ended the batch: what it saved may go.
    runOnQueue<std::function<bool()>>(
        [vault = drain->vault] { return vault->pendingWrites() == 0; },
        [drain](const QFuture<bool>& locked) { drain->end(indexSaved(locked)); });
}

void VaultViewModel::presentImportPanel() {
    if (phase_ != Phase::unlocked || !importPanel_)
        return;
    continueOnMainThread(importPanel_->choose(importPanelMessage()), this,
                         [this](QFuture<QStringList> chosen) {
                             if (chosen.isCanceled() || chosen.resultCount() == 0)
                                 return;
                             const QStringList paths = chosen.result();
                             if (!paths.isEmpty())
                                 importItems(paths);
                         });
}

void VaultViewModel::importOwedStagedFiles() {
    const QList<ImportStaging::Owed> owed = ImportStaging::owed();
    if (owed.isEmpty())
        return;
    // One request per run of one destination, in the order they were staged.
    struct Pending {
        qsizetype requests = 0;
        qsizetype inVault = 0;
    };
    auto pending = std::make_shared<Pending>();
    const auto finished = [this, pending](QFuture<ImportReport> answered) {
        if (answered.resultCount() > 0) {
            const ImportReport report = answered.result();
            const QStringList done = report.imported + report.alreadyInVault;
            ImportStaging::discardStagedImports(done);
            pending->inVault += done.size();
        }
        if (--pending->requests > 0 || pending->inVault == 0)
            return;
        const QString text = ImportSummary::owedImportedNotice(pending->inVault);
        setNotice(notice_ ? *notice_ + QStringLiteral("\n\n") + text : text);
    };
    qsizetype first = 0;
    while (first < owed.size()) {
        std::optional<QString> destination = owed[first].destination;
        qsizetype end = first + 1;
        while (end < owed.size() && owed[end].destination == destination)
            ++end;
        QStringList paths;
        for (qsizetype i = first; i < end; ++i)
            paths.append(owed[i].path);
        // A folder deleted or trashed since: the file goes to the top level rather than out of sight.
        if (destination && library_->folderPosition(*destination) < 0)
            destination.reset();
        ++pending->requests;
        continueOnMainThread(importItems(paths, destination), this, finished);
        first = end;
    }
}
