#pragma once

#include <QSettings>
#include <QString>

#include <cstdint>
#include <memory>

// The values the application keeps outside the vault because it needs them while the vault is locked: the
// quick unlock's expiry in hours, the time of the last unlock with a typed passphrase, and where the window
// was. When the user last unlocked is nobody else's business: the file is the user's alone (0600) in a folder
// of the user's alone (0700).
class UserDefaults {
public:
    // Keys: the application identifier, a dot and the name.
    static QString quickUnlockExpiryHoursKey();
    static QString lastTypedUnlockKey();
    static QString windowGeometryKey();

    // Reads and writes `settings` (tests pass one on a file of their own); its folder is made private.
    explicit UserDefaults(std::unique_ptr<QSettings> settings);
    // The user's settings file, ~/.config/org.dovevar.Dovevar/Dovevar.conf.
    static std::shared_ptr<UserDefaults> standard();

    // 0 when absent or not a number.
    std::int64_t quickUnlockExpiryHours() const;
    void setQuickUnlockExpiryHours(std::int64_t hours);
    // Seconds since 1970-01-01; 0 when absent or not a number.
    double lastTypedUnlock() const;
    void setLastTypedUnlock(double unixSeconds);
    void removeLastTypedUnlock();
    // The main window's size and position as QWidget::saveGeometry() gives them; empty when absent.
    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry);
    bool contains(const QString& key) const;

private:
    // Writes the changes out and keeps the file private.
    void store();

    std::unique_ptr<QSettings> settings_;
};
