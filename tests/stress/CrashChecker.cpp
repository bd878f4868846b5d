/*
 * Replays the journal into a model of what the vault should hold, then opens and unlocks the real
 * vault and reads its items back to compare the two. A step that was begun but not finished is
 * judged from the vault itself: the library must equal the model before the step or the model
 * after it. That outcome is folded into a settled model, which supplies the newest backup and
 * restored vault to be checked in turn. The settle and checked lines are appended to the journal
 * last, so a check that fails before then leaves neither behind.
 */
#include "CrashChecker.h"

#include "CrashJournal.h"
#include "CrashModel.h"
#include "CrashSetup.h"
#include "Crypto/ContentDigest.h"
#include "VaultError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Being noreturn lets a branch or handler end here: check() returns a QString, yet needs no return
// after its last catch blocks. The exception passes through those blocks, since neither type they
// catch is a base of CrashCheckFailure.
[[noreturn]] void fail(const QString& message) {
    throw CrashCheckFailure(message.toStdString());
}

QString describe(const VaultError& error) {
    return error.plainForm();
}

// The library as the vault holds it, with every content, earlier version and thumbnail decrypted and
// matched against the fingerprint its record carries.
CrashItems observe(const Vault& vault, const QString& label) {
    CrashItems observed;
    // Problems are gathered instead of thrown one by one, so a single failure names all the
    // damaged items found.
    QStringList problems;
    for (const VaultItem& item : vault.items() + vault.trashedItems()) {
        // The sha is what the record claims, not yet what the contents are; the digest test below
        // ties the two together.
        CrashItem seen{item.id, item.originalName, item.contentHash.value_or(QString()), item.isDeleted(),
                       {},      std::nullopt};
        // Caught per item, so that unreadable contents do not stop the versions, the thumbnail and
        // the later items from being looked at.
        try {
            if (ContentDigest::data(vault.contents(item)) != seen.sha)
                problems.append(
                    QStringLiteral("item %1: contents do not match their fingerprint").arg(item.id));
        } catch (const VaultError& error) {
            problems.append(QStringLiteral("item %1: contents unreadable: %2").arg(item.id, describe(error)));
        }
        for (const VaultItemVersion& version : item.versions) {
            // Kept in the vault's order, because the comparison with the model is ordered and the
            // driver names a version by its position in this list.
            seen.versionShas.append(version.contentHash.value_or(QString()));
            try {
                if (ContentDigest::data(vault.contents(version)) != version.contentHash.value_or(QString()))
                    problems.append(QStringLiteral("item %1: version %2 does not match its fingerprint")
                                        .arg(item.id, version.id));
            } catch (const VaultError& error) {
                problems.append(QStringLiteral("item %1: version %2 unreadable: %3")
                                    .arg(item.id, version.id, describe(error)));
            }
        }
        // No recorded hash is consulted for a thumbnail. Its digest comes from the decrypted
        // bytes, so a readable but wrong thumbnail shows up only when the caller compares with the
        // model.
        if (item.hasThumbnail) {
            if (const auto thumbnail = vault.thumbnail(item))
                seen.thumbnailSha = ContentDigest::data(*thumbnail);
            else
                problems.append(QStringLiteral("item %1: thumbnail unreadable").arg(item.id));
        }
        // Tested before the insert, which would replace the first entry and hide the duplicate.
        if (observed.contains(item.id))
            problems.append(QStringLiteral("item %1 is in the index twice").arg(item.id));
        observed.insert(item.id, seen);
    }
    if (!problems.isEmpty())
        fail(label + QStringLiteral(": ") + problems.join(QStringLiteral("; ")));
    return observed;
}

// The deep check may find only blobs that no record names (a kill between a blob and the index that would
// have named it). Returns their count.
qsizetype checkIntegrity(const Vault& vault, const QString& label) {
    const Vault::IntegrityReport report = vault.checkIntegrity(true);
    if (!report.missingBlobs.isEmpty() || !report.unreadable.isEmpty() ||
        !report.unreachableFolders.isEmpty())
        fail(QStringLiteral(
                 "%1: integrity check: missing blobs [%2], unreadable [%3], unreachable folders [%4]")
                 .arg(label, report.missingBlobs.join(u','), report.unreadable.join(u','),
                      report.unreachableFolders.join(u',')));
    return report.orphanedBlobs.size();
}

// Content and thumbnail hashes are cut to 12 characters for reading; "none" is shorter and stays
// whole. The comparison itself uses the full values, so two items may differ and still print
// alike.
QString itemText(const CrashItem& item) {
    return QStringLiteral("{name \"%1\", sha %2, %3, versions [%4], thumbnail %5}")
        .arg(item.name, item.sha.left(12), item.trashed ? QStringLiteral("trashed") : QStringLiteral("live"),
             item.versionShas.join(u','), item.thumbnailSha.value_or(QStringLiteral("none")).left(12));
}

// Returns an empty string when the two libraries are equal, which requireSame() relies on. The
// first pass finds missing and changed items, the second those that were not expected, so an item
// whose id changed is reported by both.
QString differences(const CrashItems& expected, const CrashItems& observed) {
    QStringList out;
    for (const CrashItem& item : expected) {
        if (!observed.contains(item.id))
            out.append(QStringLiteral("item %1 %2 is missing").arg(item.id, itemText(item)));
        else if (observed[item.id] != item)
            out.append(QStringLiteral("item %1 expected %2, found %3")
                           .arg(item.id, itemText(item), itemText(observed[item.id])));
    }
    for (const CrashItem& item : observed)
        if (!expected.contains(item.id))
            out.append(QStringLiteral("unexpected item %1 %2").arg(item.id, itemText(item)));
    return out.join(QStringLiteral("; "));
}

void requireSame(const CrashItems& expected, const CrashItems& observed, const QString& label) {
    const QString diff = differences(expected, observed);
    if (!diff.isEmpty())
        fail(label + QStringLiteral(": ") + diff);
}

// Looks at the folder's top level only, hidden files included. The count goes into the summary and
// does not fail the check.
qsizetype leftoverTemporaries(const QString& folder) {
    qsizetype count = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (name.contains(QStringLiteral(".tmp")))
            ++count;
    return count;
}

// Steps that change the items, for which the library before and the library after are both
// acceptable. With any other step the library must stay as it was, so a new step that alters items
// has to be listed here or its finished result would be rejected.
bool itemStep(const QString& op) {
    static const QStringList ops{QStringLiteral("import"),          QStringLiteral("thumbnail"),
                                 QStringLiteral("replace"),         QStringLiteral("restoreversion"),
                                 QStringLiteral("discardversions"), QStringLiteral("rename"),
                                 QStringLiteral("trash"),           QStringLiteral("untrash"),
                                 QStringLiteral("delete"),          QStringLiteral("empty")};
    return ops.contains(op);
}

} // namespace

namespace CrashChecker {

QString check(const QString& dir) {
    CrashSetup::prepare(dir);
    CrashModel model;
    try {
        model = CrashModel::replay(CrashJournal::read(CrashSetup::journalPath(dir)));
    } catch (const CrashJournalError& error) {
        fail(QString::fromStdString(error.what()));
    }
    if (!model.created)
        fail(QStringLiteral("no vault was created in this folder"));
    // The model keeps the state before the pending step throughout; the states after it are built
    // on copies.
    const std::optional<CrashStep> pending = model.pending;
    const auto custodian = CrashSetup::custodian(dir);
    const Vault::Environment environment = CrashSetup::environment(dir);
    const QString root = CrashSetup::vaultRoot(dir);

    try {
        std::unique_ptr<Vault> vault;
        try {
            vault = Vault::open(root, custodian, environment);
        } catch (const VaultError& error) {
            fail(QStringLiteral("the vault does not open: ") + describe(error));
        }
        // Matches the limit the driver sets when it creates the vault. It is read before
        // unlocking.
        if (vault->configuration().versionLimit != CrashModel::versionLimit)
            fail(QStringLiteral("the vault's configuration was lost"));

        // A kill in the middle of a passphrase change leaves the old or the new one in force, never neither.
        QStringList passphrases{model.passphrase};
        if (pending && pending->op == u"passphrase")
            passphrases.append(pending->args[0]);
        // Index of the passphrase that worked: 0 is the one the model holds, 1 the one a pending
        // change was setting, -1 neither.
        qsizetype opened = -1;
        for (qsizetype i = 0; i < passphrases.size() && opened < 0; ++i) {
            try {
                vault->unlock(passphrases[i], std::nullopt, QStringLiteral("Unlock your vault"));
                opened = i;
            } catch (const VaultError& error) {
                // Only a rejected passphrase moves on to the next candidate. Other errors mean
                // that the vault cannot be unlocked properly, and end the check at once.
                if (error.kind() != VaultError::Case::authenticationFailed)
                    fail(QStringLiteral("the vault does not unlock: ") + describe(error));
            }
        }
        if (opened < 0)
            fail(QStringLiteral("no passphrase the driver used opens the vault"));

        const CrashItems observed = observe(*vault, QStringLiteral("vault"));
        const qsizetype orphans = checkIntegrity(*vault, QStringLiteral("vault"));
        const qsizetype debris = leftoverTemporaries(vault->fileStore().containerPath());

        bool applied = false;
        bool versionKept = false;
        // The one item that an import cut short may have added.
        std::optional<QString> newId;
        // The vault assigns the id during the import, so the begin line holds just the hash and
        // the name. The id is found as the one the model does not know. If there were two such
        // ids, the last would be kept and the other would make the comparison below fail.
        if (pending && pending->op == u"import") {
            for (const CrashItem& item : observed)
                if (!model.items.contains(item.id))
                    newId = item.id;
        }
        if (!pending) {
            requireSame(model.items, observed, QStringLiteral("vault"));
        } else if (itemStep(pending->op)) {
            // The step took effect whole or not at all: the library is the one before it or the one after.
            CrashModel after = model;
            after.pending.reset();
            std::optional<CrashItems> afterItems;
            // An import with no new item has no state after it to build, so only the library
            // before the step can match.
            if (pending->op != u"import" || newId) {
                after.apply(model.completed(newId));
                afterItems = after.items;
            }
            // Restoring a version stores the replacement first and drops the restored version with a second
            // save: between the two, the version is still listed beside the contents it now equals.
            std::optional<CrashItems> keptItems;
            if (pending->op == u"restoreversion") {
                CrashModel kept = model;
                kept.pending.reset();
                // The extra "kept" argument makes the model apply the step with the restored
                // version still in the list.
                CrashStep step = model.completed();
                step.args.append(QStringLiteral("kept"));
                kept.apply(step);
                keptItems = kept.items;
            }
            // Tested first, so a step that changes nothing, such as a rename to the same name,
            // counts as not applied. The library is the same either way.
            if (observed == model.items) {
                applied = false;
            } else if (afterItems && observed == *afterItems) {
                applied = true;
            } else if (keptItems && observed == *keptItems) {
                applied = true;
                versionKept = true;
            } else
                fail(
                    QStringLiteral("step %1 (%2) left neither the library before it nor the one after it: %3")
                        .arg(pending->seq)
                        .arg(pending->op, differences(afterItems.value_or(model.items), observed)));
        } else {
            requireSame(model.items, observed, QStringLiteral("vault"));
            // The old passphrase is tried first, so index 1 means that it was rejected and the new
            // one worked.
            if (pending->op == u"passphrase")
                applied = opened == 1;
            else if (pending->op == u"backup")
                applied = QFile::exists(pending->args[0]); // checked whole below, as the latest backup
            else if (pending->op == u"restore")
                applied = Vault::exists(pending->args[0]); // opened and compared below, as the latest restore
            else
                applied = true; // removals of a backup or a restored vault finish when the driver restarts
        }
        // Nothing below reads this vault again; the summary uses what was collected while it was
        // unlocked.
        vault->lock();
        vault.reset();

        // The model once the pending step is decided. A backup or restore that took effect becomes
        // its last entry here, and so is examined below like one the driver finished.
        CrashModel settled = model;
        settled.pending.reset();
        if (pending && applied) {
            CrashStep step = model.completed(newId);
            if (versionKept)
                step.args.append(QStringLiteral("kept"));
            settled.apply(step);
        }

        // Each backup is restored, and each restored vault opened, by the first check after it was made.
        if (!settled.backups.isEmpty() && settled.backups.last().seq > model.checkedSeq) {
            const CrashBackup& backup = settled.backups.last();
            const QString label = QStringLiteral("backup ") + QFileInfo(backup.path).fileName();
            try {
                // Checked before restoring, so that a bad backup file is reported apart from a
                // restore that fails.
                Vault::checkBackup(backup.path, backup.passphrase);
            } catch (const VaultError& error) {
                fail(label + QStringLiteral(" fails its check: ") + describe(error));
            }
            const QString scratch = CrashSetup::checkFolder(dir) + QStringLiteral("/restored");
            // A failure further down leaves the scratch vault behind, because it skips the second
            // destroy. This one clears what an earlier check left.
            Vault::destroy(scratch, custodian, environment);
            try {
                auto restored =
                    Vault::restoreBackup(backup.path, scratch, backup.passphrase, custodian,
                                         CrashSetup::iterations, RecoveryMode::recoveryKey, environment);
                // Compared with the items held with the backup, not the current library, which
                // later steps may have changed.
                requireSame(backup.items, observe(*restored, label), label);
                checkIntegrity(*restored, label);
                restored->lock();
            } catch (const VaultError& error) {
                fail(label + QStringLiteral(" does not restore: ") + describe(error));
            }
            Vault::destroy(scratch, custodian, environment);
        }
        if (!settled.restores.isEmpty() && settled.restores.last().seq > model.checkedSeq) {
            const CrashRestore& restore = settled.restores.last();
            const QString label = QStringLiteral("restored vault ") + QFileInfo(restore.root).fileName();
            try {
                // Opened in place and left there: the driver owns these vaults and removes them in
                // steps of its own.
                auto restored = Vault::open(restore.root, custodian, environment);
                restored->unlock(restore.passphrase, std::nullopt, QStringLiteral("Unlock your vault"));
                requireSame(restore.items, observe(*restored, label), label);
                checkIntegrity(*restored, label);
                restored->lock();
            } catch (const VaultError& error) {
                fail(label + QStringLiteral(" does not open: ") + describe(error));
            }
        }

        QString verdict = QStringLiteral("-");
        if (pending) {
            // The line reads, for step 41, "settle 41 none", "settle 41 kept" or "settle 41
            // applied", the last followed by the new id for an import, since the begin line could
            // not name it.
            QString line = QStringLiteral("settle %1 ").arg(pending->seq);
            if (!applied) {
                line += QStringLiteral("none");
            } else if (versionKept) {
                line += QStringLiteral("kept");
            } else {
                line += QStringLiteral("applied");
                if (newId)
                    line += u' ' + CrashModel::encode(*newId);
            }
            // The driver refuses to start while a step is unsettled, so this line is what lets the
            // next run go on.
            CrashJournal(CrashSetup::journalPath(dir)).append(line);
            verdict = pending->op + (versionKept ? QStringLiteral(" applied, version still listed")
                                     : applied   ? QStringLiteral(" applied")
                                                 : QStringLiteral(" not applied"));
        }
        // Marks how far backups and restores have been examined: the next check skips a last entry
        // whose number is not higher.
        CrashJournal(CrashSetup::journalPath(dir)).append(QStringLiteral("checked %1").arg(model.lastSeq));
        qsizetype live = 0;
        for (const CrashItem& item : observed)
            live += item.trashed ? 0 : 1;
        // The trash count is the remainder: 12 items with 9 live gives "3 in the trash".
        return QStringLiteral(
                   "in flight: %1; items %2 (%3 in the trash); orphaned blobs %4; temporary files %5")
            .arg(verdict)
            .arg(observed.size())
            .arg(observed.size() - live)
            .arg(orphans)
            .arg(debris);
    } catch (const VaultError& error) {
        fail(QStringLiteral("unexpected error: ") + describe(error));
    } catch (const CrashJournalError& error) {
        fail(QString::fromStdString(error.what()));
    }
}

} // namespace CrashChecker
