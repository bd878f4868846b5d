// Backups, exports, the integrity check and its repair, and the settings save, against the real engine: the
// record of a backup, the folder-export notices, a report that never outlives the vault state it describes,
// and configuration writes that always leave the newest configuration in the file.

#include "ModelFixture.h"

#include "Platform/FileOps.h"

#include <QBuffer>
#include <QImage>

namespace {

// An item's id doubles as the name of its blob file, so a test can delete, damage or plant a blob
// behind the engine's back, knowing nothing but the id.
QString blobFile(const ModelFixture& f, const QString& id) {
    return f.vaultFolder() + QStringLiteral("/blobs.noindex/") + id + QStringLiteral(".vef");
}

// A vault with one note at the top level and one in a subfolder of "Letters"; the model is unlocked.
bool unlockedWithNotes(ModelFixture& f, VaultViewModel& model) {
    if (!f.createUnlocked(model))
        return false;
    // The notes go in through the engine while the model is locked; the unlock at the end is what
    // makes the model list them.
    model.lock();
    f.withEngine([&](Vault& vault) {
        f.importText(vault, QStringLiteral("top.txt"), "at the top");
        const VaultFolder letters = vault.createFolder(QStringLiteral("Letters"));
        const VaultFolder old = vault.createFolder(QStringLiteral("Old"), letters.id);
        vault.importData("an old letter", QStringLiteral("letter.txt"), QStringLiteral("public.plain-text"),
                         old.id);
    });
    // Name order fixes the positions the tests rely on: "letter.txt" sorts before "top.txt", so
    // items().first() is the letter and items().last() is the top-level note.
    model.setSortOrder(VaultViewModel::SortOrder::nameAZ);
    // The model's list counts the note inside "Old" as well as the one at the top level, hence 2.
    return f.unlock(model) && model.items().size() == 2;
}

} // namespace

// Each test builds its own ModelFixture and model, so vault, clock, timer and settings start
// afresh and the tests may run in any order.
class TestMaintenanceOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupExportRecordsItsDate();
    void backupExportRefusedOrFailedChangesNothing();
    void folderExportNotice_data();
    void folderExportNotice();
    void folderExportWritesTheFolder();
    void integrityReportNeverOutlivesItsVaultState();
    void aThumbnailLeavesTheReportToRepair();
    void staleReportCannotDriveARepair();
    void repairKeepsReportingUnreadableBlobs();
    void settingsSave();
    void settingsSaveThatFailsIsUndone();
    void savesQueuedBehindWorkWriteTheNewestConfiguration();
};

void TestMaintenanceOperations::backupExportRecordsItsDate() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(unlockedWithNotes(f, *model));
    const int starts = f.timer->starts;
    *f.clockSeconds += 500;
    const QString backup = f.scratch.filePath(QStringLiteral("out/vault.vaultbackup"));
    // The export does not make the parent folder itself: the next test relies on a path in a
    // missing folder to make it fail. So "out" has to exist first.
    QDir().mkpath(QFileInfo(backup).path());
    QFuture<bool> exported = model->exportBackup(backup, QStringLiteral("backup passphrase"));
    // Read straight after the call, before any event is processed: the model must count as busy
    // from the moment the export is asked for.
    QVERIFY(model->busy());
    QVERIFY(ModelFixture::finished(exported));
    QVERIFY(exported.result());
    QVERIFY(!model->busy());
    Vault::checkBackup(backup, QStringLiteral("backup passphrase"));
    const Timestamp now = Timestamp::fromUnixSeconds(*f.clockSeconds);
    // The model's own copy must hold the date as soon as the export's future has ended. The
    // configuration file may be written a little later, so that check polls.
    QCOMPARE(model->configuration().lastBackupAt, std::optional(now));
    QTRY_COMPARE(f.storedConfiguration().lastBackupAt, std::optional(now));
    // The encrypted-backup export does not restart the auto-lock timer.
    QCOMPARE(f.timer->starts, starts);
}

// Both ways of ending with false are covered: refused because the model is busy, and failed while
// running. Neither may move the backup date, in the model or in the file.
void TestMaintenanceOperations::backupExportRefusedOrFailedChangesNothing() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(unlockedWithNotes(f, *model));
    const std::optional<Timestamp> before = model->configuration().lastBackupAt;
    const QString backup = f.scratch.filePath(QStringLiteral("vault.vaultbackup"));

    // Setting the busy state by hand stands for another operation in progress. The refused call
    // must come back already finished, which shows that it did not wait its turn.
    model->beginBusy();
    QFuture<bool> refused = model->exportBackup(backup, QStringLiteral("backup passphrase"));
    QVERIFY(refused.isFinished() && !refused.result());
    model->endBusy();
    QVERIFY(!QFileInfo::exists(backup));

    // The missing parent folder makes the export fail only once it runs. Here the future ends
    // later and the user gets an error message.
    QFuture<bool> failed =
        model->exportBackup(f.scratch.filePath(QStringLiteral("missing/folder/b.vaultbackup")),
                            QStringLiteral("backup passphrase"));
    QVERIFY(ModelFixture::finished(failed));
    QVERIFY(!failed.result());
    QVERIFY(model->errorMessage().has_value());
    QCOMPARE(model->configuration().lastBackupAt, before);
    QCOMPARE(f.storedConfiguration().lastBackupAt, before);
    // A failure has to release the busy state too, or the operations that are refused while busy
    // would stay refused.
    QVERIFY(!model->busy());
}

void TestMaintenanceOperations::folderExportNotice_data() {
    QTest::addColumn<qint64>("files");
    QTest::addColumn<qint64>("folders");
    QTest::addColumn<qint64>("failures");
    QTest::addColumn<QString>("notice");
    QTest::newRow("one file") << 1ll << 0ll << 0ll << "Exported 1 file.";
    // Zero takes the plural "files", and a folder count of zero drops the "in ... folders" part
    // altogether.
    QTest::newRow("nothing") << 0ll << 0ll << 0ll << "Exported 0 files.";
    QTest::newRow("files in folders") << 12ll << 3ll << 0ll << "Exported 12 files in 3 folders.";
    QTest::newRow("one folder, failures")
        << 5ll << 1ll << 2ll << "Exported 5 files in 1 folder. 2 could not be written.";
    QTest::newRow("failures, no folder") << 3ll << 0ll << 1ll << "Exported 3 files. 1 could not be written.";
}

void TestMaintenanceOperations::folderExportNotice() {
    QFETCH(qint64, files);
    QFETCH(qint64, folders);
    QFETCH(qint64, failures);
    QFETCH(QString, notice);
    // The aggregate takes folders before files, the reverse of the column order: the row with 12
    // files and 3 folders goes in as {3, 12, 0, 0}. Swapping the two would still compile.
    QCOMPARE(VaultViewModel::exportNotice({folders, files, 0, failures}), notice);
}

void TestMaintenanceOperations::folderExportWritesTheFolder() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(unlockedWithNotes(f, *model));
    // Cleared so that the later check for an absent notice shows that the refused export set none.
    model->setNotice(std::nullopt);
    // The vault has two folders, "Letters" and "Old"; choosing by name keeps the test independent
    // of the order in which the model lists them.
    const QString letters = model->folders().first().name == u"Letters" ? model->folders().first().id
                                                                        : model->folders().last().id;
    const QString destination = f.scratch.filePath(QStringLiteral("export/Letters"));
    const int starts = f.timer->starts;

    model->beginBusy();
    QVERIFY(model->exportFolder(letters, destination).isFinished());
    model->endBusy();
    // Gives anything the refused export might have posted time to run; without it, the two checks
    // for absence could pass merely by being early.
    QVERIFY(ModelFixture::settle());
    QVERIFY(!QFileInfo::exists(destination));
    QVERIFY(!model->notice().has_value());

    QVERIFY(ModelFixture::finished(model->exportFolder(letters, destination)));
    // "Letters" holds no file of its own: the one file is letter.txt, and the one folder is "Old".
    // The exported folder itself becomes the destination and is not counted.
    QCOMPARE(*model->notice(), QStringLiteral("Exported 1 file in 1 folder."));
    QCOMPARE(TestSupport::readFile(destination + QStringLiteral("/Old/letter.txt")),
             QByteArray("an old letter"));
    // Unlike the encrypted backup, a folder export restarts the auto-lock timer. The count was
    // taken before the refused attempt, so exactly one more start also shows that the refusal
    // added none.
    QCOMPARE(f.timer->starts, starts + 1);
    QVERIFY(!model->busy());

    QVERIFY(
        ModelFixture::finished(model->exportFolder(std::nullopt, f.scratch.filePath(QStringLiteral("all")))));
    // With no folder given the whole vault goes out: top.txt and letter.txt, with "Letters" now
    // counted beside "Old".
    QCOMPARE(*model->notice(), QStringLiteral("Exported 2 files in 2 folders."));
}

void TestMaintenanceOperations::integrityReportNeverOutlivesItsVaultState() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(unlockedWithNotes(f, *model));
    QVERIFY(ModelFixture::finished(model->repair(false)));
    QVERIFY(!model->integrityReport().has_value()); // no check yet: nothing to repair

    // A failing QVERIFY inside this lambda leaves only the lambda: the failure is recorded, but
    // the test carries on after the call.
    const auto check = [&] {
        QFuture<void> checking = model->checkIntegrity(false);
        QVERIFY(model->checkingIntegrity());
        QVERIFY(ModelFixture::finished(checking));
        QVERIFY(!model->checkingIntegrity());
        QVERIFY(model->integrityReport().has_value());
        QCOMPARE(model->integrityReport()->checkedItems, 2);
    };
    check();
    // A change to the library (every one is followed by a refresh).
    QVERIFY(ModelFixture::finished(model->refresh()));
    QVERIFY(!model->integrityReport().has_value());
    check();
    // Re-sorting changes nothing in the vault.
    model->setSortOrder(VaultViewModel::SortOrder::sizeLargest);
    // The empty job runs behind whatever the re-sort put on the queue, and settling lets its
    // follow-up steps finish. Only then does a report that is still there mean that the re-sort
    // left it alone.
    QVERIFY(ModelFixture::finished(f.queue->run([] {})) && ModelFixture::settle());
    QVERIFY(model->integrityReport().has_value());
    model->lock();
    // Checked without waiting for the lock to end: the report must be gone by the time lock()
    // returns.
    QVERIFY(!model->integrityReport().has_value());

    // A check started while one runs is ignored; a repair is not refused.
    QVERIFY(f.unlock(*model));
    // Holding the queue keeps the first check unfinished, so the second call is certain to arrive
    // while one is running.
    f.holdQueue();
    QFuture<void> first = model->checkIntegrity(false);
    QVERIFY(model->checkIntegrity(true).isFinished());
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(first));
    f.holdQueue();
    QFuture<void> again = model->checkIntegrity(false);
    QFuture<void> repairing = model->repair(false);
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(again));
    // Between the end of the check and the end of the repair the flag must still be up. The second
    // half of the condition allows for a repair that is already over by the time the first future
    // is seen to end.
    QVERIFY(model->checkingIntegrity() || repairing.isFinished());
    QVERIFY(ModelFixture::finished(repairing));
    QVERIFY(!model->checkingIntegrity());
    QCOMPARE(*model->notice(), QStringLiteral("Vault checked \u2014 everything is consistent."));
}

// Storing a thumbnail refreshes the lists but changes no record of the library: the report stays, and Repair
// still has it to act on.
void TestMaintenanceOperations::aThumbnailLeavesTheReportToRepair() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(image.save(&buffer, "PNG"));
    f.withEngine([&](Vault& vault) {
        vault.importData(png, QStringLiteral("pic.png"), QStringLiteral("public.png"));
    });
    QVERIFY(f.unlock(*model));
    // No item has this id, so the file counts as an orphaned blob and gives the repair something
    // to remove.
    const QString stray = blobFile(f, QStringLiteral("00000000-0000-0000-0000-000000000000"));
    TestSupport::writeFile(stray, "left behind");
    QVERIFY(ModelFixture::finished(model->checkIntegrity(false)));
    QCOMPARE(model->integrityReport()->orphanedBlobs.size(), 1);

    // The generation marks which library the model has published. Waiting for a higher one below
    // proves that the refresh after the thumbnail has taken place; otherwise the report could be
    // looked at before anything had a chance to drop it.
    const std::uint64_t published = model->library()->generation;
    QVERIFY(ModelFixture::finished(model->thumbnail(model->items().first())));
    QTRY_VERIFY(model->library()->generation > published);
    QVERIFY(model->integrityReport().has_value());
    QVERIFY(ModelFixture::finished(model->repair(false)));
    QVERIFY(!QFileInfo::exists(stray));
    QCOMPARE(*model->notice(), QStringLiteral("Vault checked \u2014 everything is consistent."));
}

void TestMaintenanceOperations::staleReportCannotDriveARepair() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(unlockedWithNotes(f, *model));
    // A copy, not a reference into the library, because the checks and repairs below may publish a
    // new one while the id is still needed.
    const VaultItem top = *model->library()->item(model->items().last().id);
    const QString blob = blobFile(f, top.id);
    const QByteArray contents = TestSupport::readFile(blob);
    QVERIFY(QFile::remove(blob));
    QVERIFY(ModelFixture::finished(model->checkIntegrity(false)));
    QCOMPARE(model->integrityReport()->missingBlobs, QStringList{top.id});

    // The blob is back before the repair runs: the report no longer describes the vault.
    TestSupport::writeFile(blob, contents);
    // With true, the repair may drop items whose blobs are missing, as the second half shows. It
    // has to look at the vault again instead of acting on the report: obeying the old list would
    // delete an item whose blob is back.
    QVERIFY(ModelFixture::finished(model->repair(true)));
    QVERIFY(model->integrityReport()->isClean());
    QCOMPARE(model->items().size(), 2);
    QCOMPARE(*model->notice(), QStringLiteral("Vault checked \u2014 everything is consistent."));

    // A blob that is really gone is dropped with its item.
    QVERIFY(QFile::remove(blob));
    QVERIFY(ModelFixture::finished(model->checkIntegrity(false)));
    QVERIFY(ModelFixture::finished(model->repair(true)));
    QCOMPARE(model->items().size(), 1);
    QVERIFY(model->integrityReport()->isClean());
}

void TestMaintenanceOperations::repairKeepsReportingUnreadableBlobs() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(unlockedWithNotes(f, *model));
    const QString id = model->items().first().id;
    QByteArray bytes = TestSupport::readFile(blobFile(f, id));
    // Flipping one bit of the last byte leaves the file present and its size unchanged, so neither
    // a missing file nor a wrong length gives the damage away. The check that follows is therefore
    // a deep one.
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
    TestSupport::writeFile(blobFile(f, id), bytes);
    QVERIFY(ModelFixture::finished(model->checkIntegrity(true)));
    QCOMPARE(model->integrityReport()->unreadable, QStringList{id});
    // Planted so that the clearing can be seen: if the repair merely set no notice, this text
    // would still be there.
    model->setNotice(QStringLiteral("earlier"));
    QVERIFY(ModelFixture::finished(model->repair(false)));
    // Still damaged: the vault is not called consistent, and an earlier notice is cleared.
    QCOMPARE(model->integrityReport()->unreadable, QStringList{id});
    QVERIFY(!model->notice().has_value());
}

void TestMaintenanceOperations::settingsSave() {
    ModelFixture f;
    auto model = f.makeModel();
    VaultConfiguration configuration = model->configuration();
    configuration.quickUnlockExpiryHours = 12;
    QFuture<bool> closed = model->saveSettings(configuration);
    // With no vault created yet the save reports false at once, yet the quick-unlock expiry still
    // reaches the defaults, which are kept apart from the vault's configuration.
    QVERIFY(closed.isFinished() && !closed.result());
    QCOMPARE(f.environment.defaults->quickUnlockExpiryHours(), 12);

    QVERIFY(f.createUnlocked(*model));
    configuration = model->configuration();
    configuration.autoLockSeconds = 300;
    configuration.disguiseMode = DisguiseMode::calculatorDecoy; // without a code: sanitised to discreet
    configuration.versionLimit = 3;
    QFuture<bool> saved = model->saveSettings(configuration);
    QVERIFY(ModelFixture::finished(saved));
    QVERIFY(saved.result());
    QCOMPARE(model->configuration().autoLockSeconds, 300);
    QCOMPARE(model->configuration().disguiseMode, DisguiseMode::discreet);
    QCOMPARE(f.storedConfiguration().versionLimit, 3);
    // Storing the new delay is not enough: the running timer has to be armed with it as well.
    QCOMPARE(*f.timer->armedSeconds, 300);
}

void TestMaintenanceOperations::settingsSaveThatFailsIsUndone() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const VaultConfiguration before = model->configuration();
    const int starts = f.timer->starts;
    // Each open of a path containing "config" fails as if the disk were full; returning 0 lets the
    // other steps go ahead.
    FileOps::setFaultHook([](FileOps::Step step, const QString& path) {
        return step == FileOps::Step::Open && path.contains(u"config") ? ENOSPC : 0;
    });
    VaultConfiguration changed = before;
    changed.autoLockSeconds = 30;
    changed.quickUnlockExpiryHours = 5;
    QFuture<bool> saved = model->saveSettings(changed);
    // The outcome is kept instead of verified here, because a failing QVERIFY would return with
    // the fault hook still set, and the tests after this one would run into it.
    const bool ended = ModelFixture::finished(saved);
    FileOps::setFaultHook({});
    QVERIFY(ended);
    QVERIFY(!saved.result());
    QVERIFY(model->errorMessage().has_value());
    QCOMPARE(model->configuration(), before);
    // The shorter delay of 30 must not have reached the timer either.
    QCOMPARE(f.timer->starts, starts);
    // The expiry kept in the defaults is not rolled back with the vault's configuration: the 5
    // stays although the save failed.
    QCOMPARE(f.environment.defaults->quickUnlockExpiryHours(), 5);
    // The vault runs on what it stored: the next write holds the earlier settings.
    VaultConfiguration layout = model->configuration();
    // A later save of an unrelated setting shows what the engine holds: had it kept the failed
    // change, the 30 would reach the file now.
    layout.contentSearchEnabled = false;
    QVERIFY(ModelFixture::finished(model->saveConfiguration(layout)));
    QCOMPARE(f.storedConfiguration().autoLockSeconds, before.autoLockSeconds);
}

void TestMaintenanceOperations::savesQueuedBehindWorkWriteTheNewestConfiguration() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // A search switch's save waits behind long work; the settings save that follows must not be undone by it.
    f.holdQueue();
    VaultConfiguration search = model->configuration();
    search.contentSearchEnabled = false;
    model->persistConfiguration(search);
    // Read after the search change was handed over, with its write still waiting. The model must
    // already show that change, or this copy would carry the old search value and put it back.
    VaultConfiguration settings = model->configuration();
    settings.autoLockSeconds = 77;
    QFuture<bool> saved = model->saveSettings(settings);
    model->setLayout(BrowseLayout::list);
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(saved));
    // The settings save is only the second of three changes. The empty job runs behind the
    // layout's save as well, so the file is read after the last write.
    QVERIFY(ModelFixture::finished(f.queue->run([] {})));
    const VaultConfiguration file = f.storedConfiguration();
    QCOMPARE(file.contentSearchEnabled, false);
    QCOMPARE(file.autoLockSeconds, 77);
    QCOMPARE(file.browseLayout, std::optional(QStringLiteral("list")));
    // Comparing whole configurations also catches a field that an older queued copy would have put
    // back.
    QCOMPARE(file, model->configuration());
}

QTEST_GUILESS_MAIN(TestMaintenanceOperations)
#include "tst_maintenanceoperations.moc"
