/*
 * Creates a vault and works it with random steps until a step limit is reached or the process is
 * killed. Each step goes through record(), which writes a begin line before the vault is touched
 * and a done line afterwards, and moves the model along, so a kill leaves at most one step open in
 * the journal. Steps choose their targets from the model and fetch the matching record from the
 * vault. On start the model is rebuilt from the journal, an open step is refused, and files the
 * model does not know are cleared away. The folder must have been through init() once before
 * run().
 */
#include "CrashDriver.h"

#include "CrashJournal.h"
#include "CrashModel.h"
#include "CrashSetup.h"
#include "Crypto/ContentDigest.h"
#include "Platform/FileOps.h"
#include "VaultError.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <random>

namespace {

// Spaces, non-ASCII letters and extra dots are what a line-based journal or a file system could
// mangle. A full name joins a part, a number and an extension, as in "a.b.c 17.tar.gz".
const QStringList nameParts{
    QStringLiteral("report"),     QStringLiteral("Ferien Ölberg"), QStringLiteral("scan"),
    QStringLiteral("notes 2024"), QStringLiteral("café menu"),     QStringLiteral("photo"),
    QStringLiteral("日記"),       QStringLiteral("a.b.c"),         QStringLiteral("x")};
const QStringList extensions{QStringLiteral(".txt"), QStringLiteral(".jpg"), QStringLiteral(".pdf"),
                             QString(), QStringLiteral(".tar.gz")};

// One run over an existing vault. The model is derived from the journal and from the steps
// performed, not read back from the vault, which is what makes it a fair measure of the vault's
// contents.
class Driver {
public:
    Driver(QString dir, QString kind, std::uint64_t seed)
        : dir_(std::move(dir)), kind_(std::move(kind)), rng_(seed), journal_(CrashSetup::journalPath(dir_)) {
        model_ = CrashModel::replay(CrashJournal::read(CrashSetup::journalPath(dir_)));
        if (!model_.created)
            throw CrashJournalError("no vault was created in this folder");
        // Refused before anything is appended or opened: until the checker decides whether the
        // step took effect, the model may not match the vault.
        if (model_.pending)
            throw CrashJournalError("step " + std::to_string(model_.pending->seq) +
                                    " is unsettled: run the checker first");
        journal_.append(QStringLiteral("start %1 %2").arg(seed).arg(kind_));
        custodian_ = CrashSetup::custodian(dir_);
        environment_ = CrashSetup::environment(dir_);
        vault_ = Vault::open(CrashSetup::vaultRoot(dir_), custodian_, environment_);
        vault_->unlock(model_.passphrase, std::nullopt, QStringLiteral("Unlock your vault"));
        // Comes last because destroying unfinished restored vaults needs the custodian and the
        // environment.
        clearLeftovers();
    }

    // A limit of 0 means no limit. The count is of calls to step(), so the preparing steps are
    // left out, and an import followed by its thumbnail counts once though it is journalled as two
    // steps.
    void run(std::int64_t maxSteps) {
        prepareFor(kind_);
        std::fputs("ready\n", stdout);
        // Output to a pipe is buffered, so without the flush a process waiting for "ready" might
        // not see it.
        std::fflush(stdout);
        for (std::int64_t done = 0; maxSteps == 0 || done < maxSteps; ++done)
            step(kind_ == u"mix" ? CrashModel::kinds()[pick(CrashModel::kinds().size())] : kind_);
        vault_->lock();
    }

private:
    // What a kill left that the model does not account for: half-written or unrecorded backups, restored
    // vaults that never finished, plaintext sources.
    void clearLeftovers() {
        // Matching is by full path, so filePath() must give the same spelling that backup() and
        // restore() journalled; otherwise recorded files would be removed too.
        QSet<QString> backups;
        for (const CrashBackup& backup : model_.backups)
            backups.insert(backup.path);
        const QDir backupsFolder(CrashSetup::backupsFolder(dir_));
        for (const QString& name : backupsFolder.entryList(QDir::Files | QDir::Hidden))
            if (!backups.contains(backupsFolder.filePath(name)))
                QFile::remove(backupsFolder.filePath(name));
        QSet<QString> restores;
        for (const CrashRestore& restore : model_.restores)
            restores.insert(restore.root);
        const QDir restoresFolder(CrashSetup::restoresFolder(dir_));
        for (const QString& name : restoresFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!restores.contains(restoresFolder.filePath(name)))
                Vault::destroy(restoresFolder.filePath(name), custodian_, environment_);
        // No source outlives its step's need for it, so the folder can go whole and is made again
        // empty.
        QDir(CrashSetup::sourcesFolder(dir_)).removeRecursively();
        QDir().mkpath(CrashSetup::sourcesFolder(dir_));
    }

    // Steps that give the kind something to work on, done before "ready" so that the kill lands in the
    // kind's own steps. They are journalled like any other.
    void prepareFor(const QString& kind) {
        if (kind == u"import" || kind == u"mix")
            return;
        // Each pass adds one live item to the model, so the loop ends. A fresh vault gets ten.
        while (items(false).size() < 10)
            import();
        // Each pass moves one live item to the trash: ten live and none trashed become six and
        // four, still above the three live items that step() asks for.
        if (kind == u"delete")
            while (items(true).size() < 4)
                trashOne(items(false));
        if (kind == u"restore" && model_.backups.isEmpty())
            backup();
    }

    // Gives 0 to count - 1. The count must not be zero, so callers make sure that their list has
    // entries.
    qsizetype pick(qsizetype count) {
        return static_cast<qsizetype>(rng_() % static_cast<std::uint64_t>(count));
    }
    bool chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }

    // Mostly small, some larger, a few over one chunk of the blob format. Imports that only prepare another
    // kind of step stay small, so that the kills land in the steps of that kind.
    QByteArray content(bool small = false) {
        // A small request takes no draw and always lands in the first band. Otherwise 60 rolls in
        // 100 give 16 to 8207 bytes, 34 give 8192 to 212991, and 6 give 1048576 to 2277375.
        const int roll = small ? 0 : static_cast<int>(rng_() % 100);
        qsizetype size = 0;
        if (roll < 60)
            size = 16 + pick(8 * 1024);
        else if (roll < 94)
            size = 8 * 1024 + pick(200 * 1024);
        else
            size = 1024 * 1024 + pick(1200 * 1024);
        QByteArray bytes(size, Qt::Uninitialized);
        // Fills eight bytes per draw. The min() trims the last copy: with 20 bytes, the pass at 16
        // copies 4, where a full word would run past the end. The buffer starts uninitialized, so
        // the loop has to cover all of it.
        for (qsizetype i = 0; i < size; i += 8) {
            const std::uint64_t word = rng_();
            std::memcpy(bytes.data() + i, &word, static_cast<size_t>(std::min<qsizetype>(8, size - i)));
        }
        return bytes;
    }

    QString name() {
        return nameParts[pick(nameParts.size())] + u' ' + QString::number(rng_() % 1000) +
               extensions[pick(extensions.size())];
    }

    // One to six hex digits, which may repeat. Where a value has to be new, the caller adds the
    // step number.
    QString token() { return QString::number(rng_() % 0xFFFFFF, 16); }

    // Returns copies, so the items a step holds by reference stay valid while record() changes the
    // model.
    QList<CrashItem> items(bool trashed) const {
        QList<CrashItem> found;
        for (const CrashItem& item : model_.items)
            if (item.trashed == trashed)
                found.append(item);
        return found;
    }

    // Called inside the steps so that the vault gets its own current record; the model's items
    // carry only hashes and a few fields. An item that the model lists and the vault lacks ends
    // the run.
    VaultItem stored(const QString& id) const {
        for (const VaultItem& item : vault_->items() + vault_->trashedItems())
            if (item.id == id)
                return item;
        throw CrashJournalError("the vault lost item " + id.toStdString());
    }

    // Begins, performs and finishes one step; `perform` returns the "done" arguments.
    template <typename Perform>
    void record(const QString& op, const QStringList& args, Perform perform) {
        CrashStep step{model_.lastSeq + 1, op, args};
        // Must be written before the vault is touched, or a kill could leave a change that no step
        // in the journal explains.
        journal_.append(CrashModel::line(QStringLiteral("begin"), step));
        model_.pending = step;
        model_.lastSeq = step.seq;
        // The result replaces the arguments of the begin line, as an import learns its id only
        // here. If perform() throws, no done line is written and the step stays open for the
        // checker.
        step.args = perform();
        // A kill after the vault's work but before this line leaves the step open though it is
        // complete; the checker then finds it applied.
        journal_.append(CrashModel::line(QStringLiteral("done"), step));
        model_.pending.reset();
        // The model changes only now, so code inside perform() still sees the state before the
        // step.
        model_.apply(step);
    }

    QString writeSource(const QString& fileName, const QByteArray& bytes) {
        // The numbered folder helps keep sources apart, so the file can bear fileName unchanged,
        // the name the journalled import gives the item.
        const QString folder = CrashSetup::sourcesFolder(dir_) + u'/' + QString::number(model_.lastSeq + 1);
        QDir().mkpath(folder);
        const QString path = folder + u'/' + fileName;
        QFile file(path);
        // A short write counts as a failure, since the journalled hash is of all the bytes.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw CrashJournalError("cannot write source " + path.toStdString());
        return path;
    }

    void step(const QString& kind) {
        const QList<CrashItem> live = items(false);
        const QList<CrashItem> trashed = items(true);
        if (kind == u"import") {
            // Keeps the library bounded: 16 live and 7 trashed become 15 and 8, then 15 and 7 by a
            // delete, and the next import brings back 16.
            if (live.size() >= 16)
                return trashOne(live);
            if (trashed.size() >= 8)
                return deleteOne(trashed);
            return import();
        }
        // Also guarantees that the picks from live items below have something to choose from.
        if (live.size() < 3)
            return import();
        if (kind == u"replace") {
            const CrashItem& chosen = live[pick(live.size())];
            // For an item with versions, 20 in 100 restore one, 5 in 100 of the remainder (4
            // overall) discard them, and the other 76 replace. An item without versions is always
            // replaced, as the others would have nothing to act on.
            if (!chosen.versionShas.isEmpty() && chance(20))
                return restoreVersion(chosen, pick(chosen.versionShas.size()));
            if (!chosen.versionShas.isEmpty() && chance(5))
                return discardVersions(chosen);
            return replace(chosen);
        }
        if (kind == u"rename") {
            const QList<CrashItem> any = live + trashed;
            return rename(any[pick(any.size())]);
        }
        if (kind == u"trash") {
            // With an empty trash this always trashes. From six trashed items on it always takes
            // one back, and in between it does so 40 times in 100.
            if (!trashed.isEmpty() && (trashed.size() >= 6 || chance(40)))
                return untrash(trashed[pick(trashed.size())]);
            return trashOne(live);
        }
        if (kind == u"delete") {
            if (trashed.isEmpty())
                return trashOne(live);
            // Asks for two items, so that emptying the trash covers more than a single delete
            // would.
            if (trashed.size() >= 2 && chance(30))
                return emptyTrash(trashed);
            return deleteOne(trashed);
        }
        if (kind == u"passphrase")
            return changePassphrase();
        // The third backup is followed by a drop, then by a new one, so the count swings between
        // two and three.
        if (kind == u"backup")
            return model_.backups.size() >= 3 ? dropBackup() : backup();
        if (kind == u"restore") {
            // A mixed run gets here without a backup having been prepared.
            if (model_.backups.isEmpty())
                return backup();
            return model_.restores.size() >= 2 ? dropRestore() : restore();
        }
        throw CrashJournalError("unknown kind " + kind.toStdString());
    }

    void import() {
        // The bytes and their hash are settled before the step begins, so that the begin line can
        // already name them.
        const QByteArray bytes = content(kind_ != u"import" && kind_ != u"mix");
        const QString sha = ContentDigest::data(bytes);
        const QString fileName = name();
        const bool fromFile = chance(50);
        QString id;
        record(QStringLiteral("import"), {sha, fileName}, [&] {
            const VaultItem item = fromFile
                                       ? vault_->importFile(writeSource(fileName, bytes))
                                       : vault_->importData(bytes, fileName, QStringLiteral("public.data"));
            // Handed out of the step for the thumbnail below, which needs an item the model
            // already holds.
            id = item.id;
            return QStringList{item.id, sha, fileName};
        });
        // The application stores a thumbnail after each import, as a step of its own.
        if (kind_ == u"import" && chance(50))
            thumbnail(id);
    }

    void thumbnail(const QString& id) {
        // Takes at most 4096 bytes; shorter contents are used as they are.
        const QByteArray bytes = content().left(4096);
        const QString sha = ContentDigest::data(bytes);
        record(QStringLiteral("thumbnail"), {id, sha}, [&] {
            vault_->storeThumbnail(bytes, stored(id));
            return QStringList{id, sha};
        });
    }

    void replace(const CrashItem& item) {
        const QByteArray bytes = content();
        const QString sha = ContentDigest::data(bytes);
        // The source gets a random name of its own, while the step names only the id and the hash.
        // The item is therefore expected to keep its name.
        const QString path = writeSource(name(), bytes);
        record(QStringLiteral("replace"), {item.id, sha}, [&] {
            vault_->replaceContents(stored(item.id), path);
            return QStringList{item.id, sha};
        });
    }

    void restoreVersion(const CrashItem& item, qsizetype position) {
        const QString where = QString::number(position);
        record(QStringLiteral("restoreversion"), {item.id, where}, [&] {
            // Fetched once, so that the version and the item passed along come from the same
            // record. The position was chosen in the model's list, so both lists must be in the
            // same order.
            const VaultItem current = stored(item.id);
            vault_->restoreVersion(current.versions[position], current);
            return QStringList{item.id, where};
        });
    }

    void discardVersions(const CrashItem& item) {
        record(QStringLiteral("discardversions"), {item.id}, [&] {
            vault_->discardVersions(stored(item.id));
            return QStringList{item.id};
        });
    }

    void rename(const CrashItem& item) {
        const QString newName = name();
        record(QStringLiteral("rename"), {item.id, newName}, [&] {
            // Starts from the vault's whole record and alters only the name, so the other fields
            // go back as they were. stored() also searches the trash, so trashed items can be
            // renamed.
            VaultItem changed = stored(item.id);
            changed.originalName = newName;
            vault_->updateItem(changed);
            return QStringList{item.id, newName};
        });
    }

    void trashOne(const QList<CrashItem>& live) {
        const QString id = live[pick(live.size())].id;
        record(QStringLiteral("trash"), {id}, [&] {
            vault_->trashItems({stored(id)});
            return QStringList{id};
        });
    }

    void untrash(const CrashItem& item) {
        record(QStringLiteral("untrash"), {item.id}, [&] {
            vault_->restoreItems({stored(item.id)});
            return QStringList{item.id};
        });
    }

    void deleteOne(const QList<CrashItem>& trashed) {
        const QString id = trashed[pick(trashed.size())].id;
        record(QStringLiteral("delete"), {id}, [&] {
            vault_->deleteItemPermanently(stored(id));
            return QStringList{id};
        });
    }

    void emptyTrash(const QList<CrashItem>& trashed) {
        QStringList ids;
        for (const CrashItem& item : trashed)
            ids.append(item.id);
        // The vault call takes no ids, so the journal lists what the model has in the trash.
        // Joining with commas relies on ids having none.
        const QString joined = ids.join(u',');
        record(QStringLiteral("empty"), {joined}, [&] {
            vault_->emptyTrash();
            return QStringList{joined};
        });
    }

    void changePassphrase() {
        // The step number makes each passphrase differ from the one before, which lets the checker
        // tell from the one that opens the vault whether the change took effect.
        const QString next = QStringLiteral("pass phrase %1-%2").arg(model_.lastSeq + 1).arg(token());
        record(QStringLiteral("passphrase"), {next}, [&] {
            // The model still holds the old passphrase here, because record() applies the step
            // only after this returns.
            vault_->changePassphrase(model_.passphrase, next);
            return QStringList{next};
        });
    }

    void backup() {
        // Numbered after the step about to begin, so the path of a dropped backup is not used
        // again.
        const QString path =
            CrashSetup::backupsFolder(dir_) + QStringLiteral("/b-%1.vbk").arg(model_.lastSeq + 1);
        const QString passphrase = QStringLiteral("backup %1").arg(token());
        record(QStringLiteral("backup"), {path, passphrase}, [&] {
            vault_->exportBackup(path, passphrase);
            return QStringList{path, passphrase};
        });
    }

    void dropBackup() {
        // Takes the oldest, so the newest backup stays available to restore from. The path is
        // copied because the entry goes when the step is applied.
        const QString path = model_.backups.first().path;
        record(QStringLiteral("dropbackup"), {path}, [&] {
            const FileOps::Status status = FileOps::remove(path);
            // Thrown before the done line, so a failed removal is not journalled as finished.
            if (!status.ok())
                throw CrashJournalError("cannot remove " + path.toStdString());
            return QStringList{path};
        });
    }

    void restore() {
        // Uses the newest backup; there must be one, which step() sees to.
        const CrashBackup& source = model_.backups.last();
        const QString root =
            CrashSetup::restoresFolder(dir_) + QStringLiteral("/r-%1").arg(model_.lastSeq + 1);
        const QString path = source.path;
        const QString passphrase = source.passphrase;
        record(QStringLiteral("restore"), {root, path, passphrase}, [&] {
            auto restored = Vault::restoreBackup(path, root, passphrase, custodian_, CrashSetup::iterations,
                                                 RecoveryMode::recoveryKey, environment_);
            // Only the restore itself is exercised here. The checker later opens this vault and
            // compares its items.
            restored->lock();
            return QStringList{root, path, passphrase};
        });
    }

    void dropRestore() {
        const QString root = model_.restores.first().root;
        record(QStringLiteral("droprestore"), {root}, [&] {
            Vault::destroy(root, custodian_, environment_);
            return QStringList{root};
        });
    }

    // Members are initialized in this order, and the journal's path is built from dir_, so dir_
    // must stay ahead of journal_.
    const QString dir_;
    const QString kind_;
    std::mt19937_64 rng_;
    CrashJournal journal_;
    CrashModel model_;
    std::shared_ptr<KeyCustodian> custodian_;
    Vault::Environment environment_;
    // Declared last and so destroyed first, while the custodian and the environment it was opened
    // with still exist.
    std::unique_ptr<Vault> vault_;
};

} // namespace

namespace CrashDriver {

void init(const QString& dir) {
    CrashSetup::prepare(dir);
    // A folder is used for one vault only: a second create would put a new vault beside a history
    // that is not its own.
    if (!CrashJournal::read(CrashSetup::journalPath(dir)).isEmpty())
        throw CrashJournalError("the folder already holds a journal");
    const QString passphrase = QStringLiteral("first passphrase");
    VaultConfiguration configuration;
    configuration.versionLimit = CrashModel::versionLimit;
    auto vault =
        Vault::create(CrashSetup::vaultRoot(dir), passphrase, CrashSetup::custodian(dir), configuration,
                      CrashSetup::iterations, RecoveryMode::recoveryKey, CrashSetup::environment(dir));
    vault->lock();
    CrashJournal journal(CrashSetup::journalPath(dir));
    // Written only once the vault exists. A kill before this leaves no create line, and both the
    // checker and a later run then refuse the folder. The passphrase contains a space, so it is
    // encoded to stay one field.
    journal.append(QStringLiteral("create ") + CrashModel::encode(passphrase));
}

// The kind is not checked up front: an unknown one throws from step(), after the preparing imports
// and "ready".
void run(const QString& dir, const QString& kind, std::uint64_t seed, std::int64_t maxSteps) {
    CrashSetup::prepare(dir);
    Driver driver(dir, kind, seed);
    driver.run(maxSteps);
}

} // namespace CrashDriver
