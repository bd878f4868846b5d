/*
 * Runs vault operations on a tiny mounted tmpfs that a filler file has used up, to see that
 * running out of space is reported as a storage failure and damages nothing. Each test builds its
 * own World, takes a snapshot of every file with filesBelow(), fills the disk, provokes the error
 * and compares the files again. It then removes the filler and shows that the same work succeeds
 * and survives a reopen. Mounting needs root, so start() must be asked first, and the test is
 * skipped when it returns false.
 */
#include "Platform/FileOps.h"
#include "VaultTestSupport.h"

#include <QDirIterator>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

// A vault on a small tmpfs that runs full in the middle of an operation: the operation fails with the
// system's "No space left on device", and every file it found stays whole.

namespace {

const QString unlockReason = u"Unlock your vault"_qs;
// Taken from the same describe() the library's messages are compared with, so the tests do not pin
// the system's wording.
const QString noSpace = FileOps::describe(ENOSPC);

// A tmpfs of a few MiB mounted for one test and unmounted when it ends, whatever happens in between.
class SmallDisk {
public:
    // Never throws for a failed mount: it leaves mounted() false and a reason to show. Callers
    // must look at mounted() first, because without the mount filePath() points into the ordinary
    // scratch folder and fill() would eat the space of the real disk.
    explicit SmallDisk(const char* size) {
        point_ = scratch_.filePath(u"disk"_qs);
        QDir().mkpath(point_);
        if (::geteuid() != 0) {
            reason_ = u"mounting a tmpfs needs root"_qs;
            return;
        }
        // For "8m" this gives "size=8m,mode=0700".
        const QByteArray options = QByteArray("size=") + size + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(point_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0) {
            reason_ = u"cannot mount a tmpfs here: "_qs + FileOps::describe(errno);
            return;
        }
        mounted_ = true;
    }
    // A plain unmount fails while something on the disk is still in use; MNT_DETACH then takes it
    // out of the tree at once and finishes when the last use ends. This body runs before scratch_
    // is destroyed, so the mount is gone before its folder.
    ~SmallDisk() {
        if (mounted_ && ::umount2(QFile::encodeName(point_).constData(), 0) != 0)
            ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH);
    }
    // A copy would unmount the same disk a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& unavailableReason() const { return reason_; }
    QString filePath(const QString& name) const { return point_ + u'/' + name; }

    // Takes every free byte but `leave` with a filler file.
    void fill(qint64 leave = 0) {
        const QString filler = filePath(u"filler"_qs);
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        QVERIFY(fd >= 0);
        const QByteArray block(64 * 1024, 'f');
        qint64 written = 0;
        for (;;) {
            // A short write still counts; the loop ends at the first call that writes nothing,
            // which on a full disk is ENOSPC.
            const ssize_t n = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
            if (n <= 0)
                break;
            written += n;
        }
        QVERIFY(written > 0 || leave == 0);
        if (leave > 0) {
            // The real file size is used rather than `written`, since the file is opened for
            // appending and may have had bytes already. With a size of 7,000,000 and leave 262,144
            // it is cut to 6,737,856; a size not above leave is cut to 0.
            const off_t size = ::lseek(fd, 0, SEEK_END);
            QVERIFY(::ftruncate(fd, size > leave ? size - leave : 0) == 0);
        }
        ::close(fd);
    }
    // Needs a fill() before it: with no filler to remove, the check fails.
    void makeRoom() { QVERIFY(QFile::remove(filePath(u"filler"_qs))); }

private:
    ScratchFolder scratch_;
    QString point_;
    QString reason_;
    bool mounted_ = false;
};

// Keeps the contents in memory, so a snapshot takes no room on the disk under test. Files named
// "filler" are left out in any folder, and empty folders are not seen.
std::map<QString, QByteArray> filesBelow(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName() != u"filler")
            files[QDir(folder).relativeFilePath(path)] = TestSupport::readFile(path);
    }
    return files;
}

} // namespace

class FullDiskTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importOnAFullDisk();
    void indexSaveOnAFullDisk();
    void backupExportOnAFullDisk();

private:
    // Member order matters: members are destroyed in reverse, so the vault closes first, then its
    // fixture goes, and the disk is unmounted last.
    struct World {
        SmallDisk disk{"8m"};
        VaultFixture f;
        QString root;
        std::unique_ptr<Vault> vault;

        // Returns false instead of skipping, because QSKIP leaves only the function it stands in
        // and so has to be in the test itself.
        bool start() {
            if (!disk.mounted())
                return false;
            root = disk.filePath(u"PrimaryVault"_qs);
            vault = Vault::create(root, f.passphrase, f.custodian, {}, VaultFixture::iterations,
                                  RecoveryMode::recoveryKey, f.environment);
            vault->importData(TestSupport::pattern(300'000, 1), u"kept.bin"_qs, u"public.data"_qs);
            vault->importData("small", u"small.txt"_qs, u"public.plain-text"_qs);
            return true;
        }
        // Builds a second Vault from what is on disk, so it shows the stored state even while the
        // first object still lives.
        std::unique_ptr<Vault> reopen() const {
            auto reopened = Vault::open(root, f.custodian, f.environment);
            reopened->unlock(f.passphrase, std::nullopt, unlockReason);
            return reopened;
        }
        // Every file as it was, and nothing new but what `allowedNew` names.
        void requireUnchanged(const std::map<QString, QByteArray>& before,
                              const QStringList& allowedNew = {}) {
            const auto after = filesBelow(disk.filePath({}));
            for (const auto& [path, bytes] : before) {
                QVERIFY2(after.count(path), qPrintable(path + u" is gone"_qs));
                QVERIFY2(after.at(path) == bytes, qPrintable(path + u" changed"_qs));
            }
            // New files are allowed by file name alone, in whatever folder they appear.
            for (const auto& [path, bytes] : after)
                QVERIFY2(before.count(path) || allowedNew.contains(QFileInfo(path).fileName()),
                         qPrintable(path + u" is new"_qs));
        }
    };
};

void FullDiskTest::importOnAFullDisk() {
    World w;
    if (!w.start())
        QSKIP(qPrintable(w.disk.unavailableReason()));
    const QList<VaultItem> items = w.vault->items();
    const auto before = filesBelow(w.disk.filePath({}));
    // Leaves 262,144 bytes for an import of 1,500,000, so the disk runs full partway through the
    // blob and not before its first byte.
    w.disk.fill(256 * 1024);

    const auto error = TestSupport::vaultErrorFrom(
        [&] { w.vault->importData(TestSupport::pattern(1'500'000, 2), u"large.bin"_qs, u"public.data"_qs); });
    QVERIFY(error);
    QCOMPARE(error->kind(), VaultError::Case::storageFailure);
    QVERIFY2(error->text().contains(noSpace), qPrintable(error->text()));
    w.requireUnchanged(before);
    QCOMPARE(w.vault->items(), items);

    w.disk.makeRoom();
    // The same Vault object goes on after the failure; it must not need a reopen to work again.
    w.vault->importData(TestSupport::pattern(1'500'000, 2), u"large.bin"_qs, u"public.data"_qs);
    w.vault.reset();
    const auto reopened = w.reopen();
    QCOMPARE(reopened->itemCount(), std::int64_t(3));
    QVERIFY(reopened->checkIntegrity(true).isClean());
}

void FullDiskTest::indexSaveOnAFullDisk() {
    World w;
    if (!w.start())
        QSKIP(qPrintable(w.disk.unavailableReason()));
    const QList<VaultItem> items = w.vault->items();
    const auto before = filesBelow(w.disk.filePath({}));
    // Not a byte is left, so even the small index cannot be written.
    w.disk.fill();

    const auto error = TestSupport::vaultErrorFrom([&] { w.vault->trashItems({items.first()}); });
    QVERIFY(error);
    QCOMPARE(error->kind(), VaultError::Case::storageFailure);
    QVERIFY2(error->text().startsWith(u"Could not write index.vef: "_qs + noSpace),
             qPrintable(error->text()));
    w.requireUnchanged(before); // the old index byte for byte, and no empty file in its place
    {
        const auto stale = w.reopen(); // what a crash now would find
        QCOMPARE(stale->items(), items);
    }

    // With room again, the lock stores the change that waited in memory.
    w.disk.makeRoom();
    w.vault->lock();
    w.vault.reset();
    const auto reopened = w.reopen();
    // Two items went in and the first was trashed, leaving one in the library and one in the
    // trash.
    QCOMPARE(reopened->items(), items.mid(1));
    QCOMPARE(reopened->trashedItems().size(), 1);
}

void FullDiskTest::backupExportOnAFullDisk() {
    World w;
    if (!w.start())
        QSKIP(qPrintable(w.disk.unavailableReason()));
    w.vault->importData(TestSupport::pattern(1'500'000, 3), u"large.bin"_qs, u"public.data"_qs);
    const QString backup = w.disk.filePath(u"vault.backup"_qs);
    TestSupport::writeFile(backup, "an earlier backup");
    const QList<VaultItem> items = w.vault->items();
    w.vault->saveIndex(); // the export saves the index first; that save is not what this test fills up
    const auto before = filesBelow(w.disk.filePath({}));
    // 524,288 bytes are enough for the export's own index save but not for the 1,500,000-byte blob
    // that follows.
    w.disk.fill(512 * 1024);

    const auto error = TestSupport::vaultErrorFrom([&] { w.vault->exportBackup(backup, u"backup"_qs); });
    QVERIFY(error);
    QCOMPARE(error->kind(), VaultError::Case::storageFailure);
    QVERIFY2(error->text().contains(noSpace), qPrintable(error->text()));
    // The index is sealed anew by the export's own save: the same library in other bytes.
    auto unchanged = before;
    for (const QString& index :
         {u"PrimaryVault/blobs.noindex/index.vef"_qs, u"PrimaryVault/blobs.noindex/index.bak.vef"_qs}) {
        // Once erased from the snapshot both files would count as new, hence the two names allowed
        // below. The size check makes sure that neither has vanished or been left empty, since a
        // missing file has size 0.
        unchanged.erase(index);
        QVERIFY(QFileInfo(w.disk.filePath(index)).size() > 0);
    }
    w.requireUnchanged(unchanged, {u"index.vef"_qs, u"index.bak.vef"_qs});
    QCOMPARE(TestSupport::readFile(backup), QByteArray("an earlier backup"));

    w.disk.makeRoom();
    w.vault.reset();
    const auto reopened = w.reopen();
    QCOMPARE(reopened->items(), items);
    QVERIFY(reopened->checkIntegrity(true).isClean());
    reopened->exportBackup(backup, u"backup"_qs);
    Vault::checkBackup(backup, u"backup"_qs);
}

QTEST_GUILESS_MAIN(FullDiskTest)
#include "tst_fulldisk.moc"
