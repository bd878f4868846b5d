#include "Platform/PrivateFolders.h"
#include "TestSupport.h"
#include "VaultLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <system_error>

namespace {

int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class VaultLocationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void folders();
    void previewFolderIsMadeAgain();
    void existingFoldersAreTightened();
    void privateTemporaryFolder();
    void purge();
    void purgeOfMissingFolderMakesIt();
    void unwritableParentThrows();

private:
    std::unique_ptr<ScratchFolder> home_;
};

void VaultLocationTest::init() {
    home_ = std::make_unique<ScratchFolder>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_->filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home_->filePath(QStringLiteral("cache"))));
}

void VaultLocationTest::folders() {
    const QString app = VaultLocation::applicationSupportFolder();
    QCOMPARE(app, home_->filePath(QStringLiteral("data/org.dovevar.Dovevar")));
    QCOMPARE(VaultLocation::applicationSupportFolder(), app); // an existing folder is no error
    QCOMPARE(modeOf(app), 0700);

    const QString vault = VaultLocation::primaryVaultFolder();
    QCOMPARE(vault, app + QStringLiteral("/PrimaryVault"));
    QVERIFY(!QFileInfo::exists(vault));

    const QString preview = VaultLocation::previewFolder();
    QCOMPARE(preview, app + QStringLiteral("/preview.noindex"));
    QCOMPARE(modeOf(preview), 0700);

    const QString backup = VaultLocation::backupExportFolder();
    QCOMPARE(backup, home_->filePath(QStringLiteral("cache/org.dovevar.Dovevar/backup-export")));
    QCOMPARE(modeOf(backup), 0700);
}

void VaultLocationTest::previewFolderIsMadeAgain() {
    const QString preview = VaultLocation::previewFolder();
    QVERIFY(QDir(preview).removeRecursively());
    QCOMPARE(VaultLocation::previewFolder(), preview);
    QVERIFY(QFileInfo(preview).isDir());
}

// Folders an earlier run, another tool or a copied home folder left open to others hold plaintext again as
// soon as they are used: each is made private when it is asked for. One that cannot be is refused.
void VaultLocationTest::existingFoldersAreTightened() {
    const QString app = home_->filePath(QStringLiteral("data/org.dovevar.Dovevar"));
    const QString preview = app + QStringLiteral("/preview.noindex");
    const QString backup = home_->filePath(QStringLiteral("cache/org.dovevar.Dovevar/backup-export"));
    for (const QString& folder : {preview, backup}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    }
    QCOMPARE(VaultLocation::previewFolder(), preview);
    QCOMPARE(VaultLocation::backupExportFolder(), backup);
    QCOMPARE(modeOf(preview), 0700);
    QCOMPARE(modeOf(backup), 0700);

    // A preview folder that is a link to somewhere else is not used.
    QVERIFY(QDir(preview).removeRecursively());
    const QString shared = home_->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QFile::link(shared, preview));
    try {
        VaultLocation::previewFolder();
        QFAIL("expected a file-system error");
    } catch (const std::system_error& error) {
        QCOMPARE(error.code().value(), ELOOP);
    }
}

void VaultLocationTest::privateTemporaryFolder() {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home_->filePath(QStringLiteral("runtime"))));
    const QString runtime = home_->filePath(QStringLiteral("runtime/org.dovevar.Dovevar"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0755) == 0);
    QCOMPARE(PrivateFolders::temporary(), std::optional<QString>(runtime));
    QCOMPARE(modeOf(runtime), 0700);

    // Neither the runtime folder nor the fall-back in the cache can be made private: no folder at all,
    // rather than one that others can read.
    const QString fallback = home_->filePath(QStringLiteral("cache/org.dovevar.Dovevar/tmp"));
    QVERIFY(QDir(runtime).removeRecursively());
    TestSupport::writeFile(runtime, "a file in the way");
    QVERIFY(QDir().mkpath(QFileInfo(fallback).path()));
    QVERIFY(QFile::link(home_->filePath(QStringLiteral("shared")), fallback));
    QCOMPARE(PrivateFolders::temporary(), std::optional<QString>());
    QVERIFY(QFile::remove(fallback));
    QCOMPARE(PrivateFolders::temporary(), std::optional<QString>(fallback));
    QCOMPARE(modeOf(fallback), 0700);
    qunsetenv("XDG_RUNTIME_DIR");
}

void VaultLocationTest::purge() {
    const QString folder = VaultLocation::backupExportFolder();
    TestSupport::writeFile(folder + QStringLiteral("/Vault.vaultbackup"), "backup");
    TestSupport::writeFile(folder + QStringLiteral("/.hidden"), "hidden");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/nested/deeper")));
    TestSupport::writeFile(folder + QStringLiteral("/nested/deeper/file"), "x");
    // A link to a folder outside is removed, and what it points at is left alone.
    const QString outside = home_->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    TestSupport::writeFile(outside + QStringLiteral("/keep"), "keep");
    QVERIFY(QFile::link(outside, folder + QStringLiteral("/link")));

    VaultLocation::purgeBackupExportFolder();

    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep")));
}

void VaultLocationTest::purgeOfMissingFolderMakesIt() {
    VaultLocation::purgeBackupExportFolder();
    QVERIFY(QFileInfo(home_->filePath(QStringLiteral("cache/org.dovevar.Dovevar/backup-export"))).isDir());
}

void VaultLocationTest::unwritableParentThrows() {
    // A file where the data folder should be cannot be made into a folder.
    TestSupport::writeFile(home_->filePath(QStringLiteral("data")), "not a folder");
    try {
        VaultLocation::applicationSupportFolder();
        QFAIL("expected a file-system error");
    } catch (const std::system_error& error) {
        QCOMPARE(error.code().value(), ENOTDIR);
    }
}

QTEST_GUILESS_MAIN(VaultLocationTest)
#include "tst_vaultlocation.moc"
