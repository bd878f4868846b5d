#include "UserDefaults.h"

#include "Platform/AppIdentifier.h"

QString UserDefaults::quickUnlockExpiryHoursKey() {
    return appIdentifier() + QStringLiteral(".quickUnlockExpiryHours");
}

QString UserDefaults::lastTypedUnlockKey() {
    return appIdentifier() + QStringLiteral(".lastTypedUnlock");
}

QString UserDefaults::windowGeometryKey() {
    return appIdentifier() + QStringLiteral(".windowGeometry");
}

UserDefaults::UserDefaults(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return std::make_shared<UserDefaults>(std::make_unique<QSettings>(
        QSettings::NativeFormat, QSettings::UserScope, appIdentifier(), QStringLiteral("Dovevar")));
}

std::int64_t UserDefaults::quickUnlockExpiryHours() const {
    bool ok = false;
    const qlonglong hours = settings_->value(quickUnlockExpiryHoursKey()).toLongLong(&ok);
    return ok ? hours : 0;
}

void UserDefaults::setQuickUnlockExpiryHours(std::int64_t hours) {
    settings_->setValue(quickUnlockExpiryHoursKey(), qlonglong(hours));
    settings_->sync();
}

double UserDefaults::lastTypedUnlock() const {
    bool ok = false;
    const double seconds = settings_->value(lastTypedUnlockKey()).toDouble(&ok);
    return ok ? seconds : 0;
}

void UserDefaults::setLastTypedUnlock(double unixSeconds) {
    settings_->setValue(lastTypedUnlockKey(), unixSeconds);
    settings_->sync();
}

void UserDefaults::removeLastTypedUnlock() {
    settings_->remove(lastTypedUnlockKey());
    settings_->sync();
}

QByteArray UserDefaults::windowGeometry() const {
    return settings_->value(windowGeometryKey()).toByteArray();
}

void UserDefaults::setWindowGeometry(const QByteArray& geometry) {
    settings_->setValue(windowGeometryKey(), geometry);
    settings_->sync();
}

bool UserDefaults::contains(const QString& key) const {
    return settings_->contains(key);
}
