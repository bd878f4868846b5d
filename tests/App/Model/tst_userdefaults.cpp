// The settings file kept outside the vault (the time of the last unlock among its values): written where
// and how only its user may read it.

#include "UserDefaults.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

namespace {

int modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

class UserDefaultsTest : public QObject {
    Q_OBJECT

private:
    ScratchFolder scratch_;

private Q_SLOTS:
    // Before the process's first QSettings, which fixes the settings folder for good.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch_.filePath(u"config"_qs))); }

    void settingsFileIsTheUsersAlone() {
        const QString folder = scratch_.filePath(u"config/org.dovevar.Dovevar"_qs);
        // As an earlier version left it: open to everyone.
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        ::umask(022);
        UserDefaults::standard()->setLastTypedUnlock(1.8e9);
        const QString file = folder + u"/Dovevar.conf"_qs;
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(UserDefaults::standard()->lastTypedUnlock(), 1.8e9);
        // Every later write keeps it so.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        UserDefaults::standard()->setQuickUnlockExpiryHours(24);
        QCOMPARE(modeOf(file), 0600);
    }
};

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_userdefaults.moc"
