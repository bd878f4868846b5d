#include "VaultViewModel.h"

#include "OperationResult.h"

#include <QSet>

namespace {

// The lists of `given` that `fresh` lists too: what a repair may act on. Deep findings (unreadable blobs)
// are not repaired, so they are not narrowed.
Vault::IntegrityReport confirmedBy(const Vault::IntegrityReport& given, const Vault::IntegrityReport& fresh) {
    const auto both = [](const QStringList& a, const QStringList& b) {
        const QSet<QString> inB(b.cbegin(), b.cend());
        QStringList out;
        for (const QString& entry : a)
            if (inB.contains(entry))
                out.append(entry);
        return out;
    };
    Vault::IntegrityReport confirmed = fresh;
    confirmed.missingBlobs = both(given.missingBlobs, fresh.missingBlobs);
    confirmed.orphanedBlobs = both(given.orphanedBlobs, fresh.orphanedBlobs);
    confirmed.unreachableFolders = both(given.unreachableFolders, fresh.unreachableFolders);
    confirmed.unreadable = given.unreadable;
    return confirmed;
}

} // namespace

void VaultViewModel::setIntegrityReport(std::optional<Vault::IntegrityReport> report) {
    if (!report && !integrityReport_)
        return;
    integrityReport_ = std::move(report);
    Q_EMIT integrityReportChanged();
}

// Checks and repairs hold busy as every long operation does, so that the auto-lock waits for them and the
// other guarded operations stay off the vault meanwhile.
void VaultViewModel::beginIntegrityWork() {
    beginBusy();
    if (integrityJobs_++ == 0) {
        checkingIntegrity_ = true;
        Q_EMIT checkingIntegrityChanged();
    }
}

void VaultViewModel::endIntegrityWork() {
    if (integrityJobs_ == 0)
        return;
    if (--integrityJobs_ == 0) {
        checkingIntegrity_ = false;
        Q_EMIT checkingIntegrityChanged();
    }
    endBusy();
}

QFuture<bool> VaultViewModel::exportBackup(const QString& destinationPath, const QString& passphrase) {
    if (!vault_ || busy())
        return OperationResult<bool>::now(false);
    beginBusy();
    const OperationResult<bool> exported;
    const OperationTracker::Handle operation =
        operations_.begin(OperationProgress::Kind::backupExport, QStringLiteral("Exporting backup"));
    runOnQueue<std::function<void()>>(
        [vault = vault_, destinationPath, passphrase, progress = operation.progress] {
            vault->exportBackup(destinationPath, passphrase, progress.get());
        },
        [this, exported, operation, writer = configurationWriter_](QFuture<void> finished) {
            operations_.end(operation);
            try {
                finished.waitForFinished();
            } catch (const WorkCancelled&) {
                // No backup file: the partial one went with the stop.
                if (writer == configurationWriter_)
                    setNotice(QStringLiteral("The backup was cancelled. No backup file was written."));
                endBusy();
                exported.finish(false);
                return;
            } catch (...) {
                if (writer == configurationWriter_)
                    present(std::current_exception());
                endBusy();
                exported.finish(false);
                return;
            }
            // The backup exists whatever happens to this record of it, also when the vault was locked
            // meanwhile (the date then goes into that vault's file); a failed write goes unreported.
            backupReminderShown_ = true;
            if (writer == configurationWriter_) {
                VaultConfiguration updated = configuration_;
                updated.lastBackupAt = environment_.clock();
                setConfiguration(updated);
            } else {
                VaultConfiguration stored = writer->current();
                stored.lastBackupAt = environment_.clock();
                writer->setCurrent(stored);
            }
            environment_.workQueue->run([writer] { writer->writeCurrent(); });
            endBusy();
            exported.finish(true);
        });
    return exported.future();
}

QString VaultViewModel::exportNotice(const Vault::TransferSummary& summary) {
    const auto plural = [](std::int64_t count) { return count == 1 ? QString() : QStringLiteral("s"); };
    QString notice = QStringLiteral("Exported %1 file%2").arg(summary.files).arg(plural(summary.files));
    if (summary.folders > 0)
        notice += QStringLiteral(" in %1 folder%2.").arg(summary.folders).arg(plural(summary.folders));
    else
        notice += u'.';
    if (summary.failures > 0)
        notice += QStringLiteral(" %1 could not be written.").arg(summary.failures);
    if (summary.stopped)
        notice = QStringLiteral("Export stopped. ") + notice;
    return notice;
}

QFuture<void> VaultViewModel::exportFolder(const std::optional<QString>& folderId,
                                           const QString& destinationPath) {
    if (!vault_ || busy())
        return finishedFuture();
    beginBusy();
    scheduleAutoLock();
    const OperationResult<void> exported;
    const OperationTracker::Handle operation =
        operations_.begin(OperationProgress::Kind::folderExport, QStringLiteral("Exporting"));
    const auto end = [this, exported, operation] {
        operations_.end(operation);
        endBusy();
        exported.finish();
    };
    runVaultWorkThenEnd(
        [vault = vault_, folderId, destinationPath, progress = operation.progress] {
            return vault->exportFolder(folderId, destinationPath, progress.get());
        },
        [this](const Vault::TransferSummary& summary) { setNotice(exportNotice(summary)); }, end);
    return exported.future();
}

QFuture<void> VaultViewModel::checkIntegrity(bool deep) {
    if (!vault_ || checkingIntegrity_)
        return finishedFuture();
    beginIntegrityWork();
    scheduleAutoLock();
    const OperationResult<void> checked;
    // The quick pass reads no contents and has no progress worth showing.
    const std::optional<OperationTracker::Handle> operation =
        deep ? std::optional(operations_.begin(OperationProgress::Kind::integrityCheck,
                                               QStringLiteral("Checking the vault")))
             : std::nullopt;
    const auto end = [this, checked, operation] {
        if (operation)
            operations_.end(*operation);
        endIntegrityWork();
        checked.finish();
    };
    runVaultWorkThenEnd(
        [vault = vault_, deep, progress = operation ? operation->progress : nullptr] {
            return vault->checkIntegrity(deep, progress.get());
        },
        [this](const Vault::IntegrityReport& report) { setIntegrityReport(report); }, end);
    return checked.future();
}

QFuture<void> VaultViewModel::repair(bool dropBrokenEntries) {
    if (!vault_ || !integrityReport_)
        return finishedFuture();
    beginIntegrityWork();
    const OperationResult<void> repaired;
    const auto end = [this, repaired] {
        endIntegrityWork();
        repaired.finish();
    };
    runVaultWork(
        [vault = vault_, given = *integrityReport_, dropBrokenEntries] {
            // The report may be older than the vault: only what a check made now finds too is repaired.
            const Vault::IntegrityReport confirmed = confirmedBy(given, vault->checkIntegrity(false));
            Vault::IntegrityReport after = vault->repair(confirmed, true, dropBrokenEntries, true);
            // The repair's own check is a quick one: blobs that a deep check found unreadable are still
            // there, and the report must not call the vault consistent while they are.
            QSet<QString> remaining;
            for (const VaultItem& item : vault->items())
                remaining.insert(item.id);
            for (const VaultItem& item : vault->trashedItems())
                remaining.insert(item.id);
            for (const QString& id : confirmed.unreadable)
                if (remaining.contains(id))
                    after.unreadable.append(id);
            return after;
        },
        [this, end](const Vault::IntegrityReport& report) {
            setIntegrityReport(report);
            // The repair changed the library; the notice comes with the library as it is now.
            continueOnMainThread(
                refreshLibrary(false), this, [this, end, clean = report.isClean()](const QFuture<void>&) {
                    setNotice(clean ? std::optional(
                                          QStringLiteral("Vault checked \u2014 everything is consistent."))
                                    : std::nullopt);
                    end();
                });
        },
        [this, end](const std::exception_ptr& error) {
            present(error);
            end();
        },
        [end](Vault::IntegrityReport&) { end(); });
    return repaired.future();
}
