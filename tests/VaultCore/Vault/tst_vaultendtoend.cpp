/*
 * Checks that an encrypted backup alone is enough to rebuild a vault. One test slot runs the steps
 * in a fixed order: it writes source files and imports them, adds a thumbnail and a replaced item,
 * exports, destroys the vault and restores into another folder. The map of original contents,
 * keyed by relative path, is the yardstick for the final comparison. Each step relies on the one
 * before it, so a failed check ends the run there.
 */
#include "Keys/SoftwareKeyCustodian.h"
#include "VaultTestSupport.h"

#include <QDir>

// One user's road through the engine: a vault filled from files and a folder, a thumbnail, a replaced item,
// an encrypted backup, the vault destroyed, the backup restored elsewhere. Everything must come back.
class VaultEndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void backupCarriesEverythingAcrossADestroyedVault();
};

void VaultEndToEndTest::backupCarriesEverythingAcrossADestroyedVault() {
    VaultFixture f;
    const QString sources = f.scratch.filePath(u"sources"_qs);
    // Creates Trip on the way to Day 1, so both exist before the files are written into them.
    QDir().mkpath(sources + u"/Trip/Day 1"_qs);
    QMap<QString, QByteArray> originals{
        {u"notes.txt"_qs, "first notes"},
        {u"photo.jpg"_qs, TestSupport::pattern(3 << 20, 7)}, // several chunks
        {u"Trip/plan.txt"_qs, "go north"},
        {u"Trip/Day 1/beach.jpg"_qs, TestSupport::pattern(70000, 8)},
    };
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        TestSupport::writeFile(sources + u'/' + it.key(), it.value());

    auto vault = f.create();
    const VaultItem notes = vault->importFile(sources + u"/notes.txt"_qs);
    const VaultItem photo = vault->importFile(sources + u"/photo.jpg"_qs);
    const Vault::TransferSummary imported = vault->importFolder(sources + u"/Trip"_qs);
    // Two files, plan.txt and beach.jpg, and two folders: Trip itself counts as well as Day 1
    // below it.
    QCOMPARE(imported.files, 2);
    QCOMPARE(imported.folders, 2);
    const QByteArray thumbnail = TestSupport::pattern(5000, 9);
    vault->storeThumbnail(thumbnail, photo);

    const QString newNotes = f.scratch.filePath(u"notes-v2.txt"_qs);
    TestSupport::writeFile(newNotes, "second notes, longer than the first");
    const VaultItem replaced = vault->replaceContents(notes, newNotes);
    QCOMPARE(replaced.versions.size(), 1);

    const QString backup = f.scratch.filePath(u"Vault.vaultbackup"_qs);
    vault->exportBackup(backup, u"backup words"_qs);
    // The vault object is released before its root is deleted; the restore below has only the
    // backup file and the words to work from.
    vault.reset();
    Vault::destroy(f.root(), f.custodian, f.environment);
    QVERIFY(!QFileInfo::exists(f.root()));

    Vault::checkBackup(backup, u"backup words"_qs);
    const QString elsewhere = f.scratch.filePath(u"Restored"_qs);
    // A new key custodian takes the place of the fixture's, so the restore cannot lean on keys the
    // old one held.
    auto restored =
        Vault::restoreBackup(backup, elsewhere, u"backup words"_qs, std::make_shared<SoftwareKeyCustodian>(),
                             VaultFixture::iterations, RecoveryMode::recoveryKey, f.environment);
    QVERIFY(restored->isUnlocked());
    QVERIFY(restored->unsavedRecoveryKey());

    QMap<QString, QByteArray> expected = originals;
    expected[u"notes.txt"_qs] = "second notes, longer than the first";
    QCOMPARE(restored->itemCount(), 4);
    for (const VaultItem& item : restored->items()) {
        // Folder names are joined from the top down, so beach.jpg becomes "Trip/Day 1/beach.jpg";
        // a top-level item has an empty folder path and keeps its bare name.
        const QString path = restored->folderPath(item.folderID).isEmpty() ? item.originalName : [&] {
            QStringList parts;
            for (const VaultFolder& folder : restored->folderPath(item.folderID))
                parts.append(folder.name);
            return parts.join(u'/') + u'/' + item.originalName;
        }();
        QVERIFY2(expected.contains(path), qPrintable(path));
        QCOMPARE(restored->contents(item), expected.value(path));
    }
    // The earlier version and the thumbnail came along too.
    const auto byName = [&](const QString& name) {
        for (const VaultItem& item : restored->items())
            if (item.originalName == name)
                return item;
        return VaultItem();
    };
    const VaultItem restoredNotes = byName(u"notes.txt"_qs);
    // The size is checked before first() is called, since byName returns an empty item when
    // nothing matches.
    QCOMPARE(restoredNotes.versions.size(), 1);
    QCOMPARE(restored->contents(restoredNotes.versions.first()), QByteArray("first notes"));
    QCOMPARE(restored->thumbnail(byName(u"photo.jpg"_qs)), std::optional(thumbnail));

    const Vault::IntegrityReport report = restored->checkIntegrity(true);
    QVERIFY(report.isClean());
    QCOMPARE(report.checkedItems, 4);
}

// The Q_OBJECT class is declared in this .cpp file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(VaultEndToEndTest)
#include "tst_vaultendtoend.moc"
