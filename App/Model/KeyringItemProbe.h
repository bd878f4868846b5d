#pragma once

#include <QDBusConnection>
#include <QString>

// Asks the Secret Service whether an item with these service and account attributes exists, locked or not,
// without unlocking anything: a search never shows a prompt. False without a session bus or a Secret Service.
namespace KeyringItemProbe {
bool itemExists(const QString& service, const QString& account,
                const QDBusConnection& bus = QDBusConnection::sessionBus());
} // namespace KeyringItemProbe
