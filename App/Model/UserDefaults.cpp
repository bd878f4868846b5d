/*
 * Keeps a few values in a QSettings file under keys that start with the application identifier.
 * Each setter changes the settings and then calls store(), which syncs them to disk and sets the
 * file's mode. The numeric getters turn an absent or unparsable value into 0.
 */
#include "UserDefaults.h"

#include "Platform/AppIdentifier.h"
#include "Platform/FileOps.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

QString UserDefaults::quickUnlockExpiryHoursKey() {
    return appIdentifier() + QStringLiteral(".quickUnlockExpiryHours");
}

QString UserDefaults::lastTypedUnlockKey() {
    return appIdentifier() + QStringLiteral(".lastTypedUnlock");
}

QString UserDefaults::windowGeometryKey() {
    return appIdentifier() + QStringLiteral(".windowGeometry");
}

UserDefaults::UserDefaults(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {
    // Made private before the first write; a folder that cannot be (another user's) is left as it is, and
    // the file in it is still kept to the user.
    FileOps::makePrivateFolder(QFileInfo(settings_->fileName()).path(), FileOps::Links::follow);
}

void UserDefaults::store() {
    // Syncing comes first because QSettings may create or replace the file as it writes, which can
    // give it another mode; the chmod after it sets owner read and write only.
    settings_->sync();
    ::chmod(QFile::encodeName(settings_->fileName()).constData(), 0600);
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return std::make_shared<UserDefaults>(std::make_unique<QSettings>(
        QSettings::NativeFormat, QSettings::UserScope, appIdentifier(), QStringLiteral("Dovevar")));
}

std::int64_t UserDefaults::quickUnlockExpiryHours() const {
    bool ok = false;
    // A missing value clears `ok` just as text like "abc" does, so both read as 0; contains()
    // tells an absent value from a stored 0.
    const qlonglong hours = settings_->value(quickUnlockExpiryHoursKey()).toLongLong(&ok);
    return ok ? hours : 0;
}

void UserDefaults::setQuickUnlockExpiryHours(std::int64_t hours) {
    // On 64-bit Linux std::int64_t is long, which QVariant has no constructor of its own for,
    // hence the cast.
    settings_->setValue(quickUnlockExpiryHoursKey(), qlonglong(hours));
    store();
}

double UserDefaults::lastTypedUnlock() const {
    bool ok = false;
    const double seconds = settings_->value(lastTypedUnlockKey()).toDouble(&ok);
    return ok ? seconds : 0;
}

void UserDefaults::setLastTypedUnlock(double unixSeconds) {
    settings_->setValue(lastTypedUnlockKey(), unixSeconds);
    store();
}

void UserDefaults::removeLastTypedUnlock() {
    settings_->remove(lastTypedUnlockKey());
    store();
}

QByteArray UserDefaults::windowGeometry() const {
    return settings_->value(windowGeometryKey()).toByteArray();
}

void UserDefaults::setWindowGeometry(const QByteArray& geometry) {
    settings_->setValue(windowGeometryKey(), geometry);
    store();
}

bool UserDefaults::contains(const QString& key) const {
    return settings_->contains(key);
}
