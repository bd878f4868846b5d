/*
 * Looks for a stored item with a single blocking D-Bus search and reduces the reply to yes or no.
 * False can also mean that no usable answer came.
 */
#include "KeyringItemProbe.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>

namespace KeyringItemProbe {

bool itemExists(const QString& service, const QString& account, const QDBusConnection& bus) {
    if (!bus.isConnected())
        return false;
    using Attributes = QMap<QString, QString>;
    // Qt needs the map type registered before it can put it into a D-Bus message; registering it
    // again on later calls is harmless.
    qDBusRegisterMetaType<Attributes>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    const Attributes attributes{{QStringLiteral("service"), service}, {QStringLiteral("account"), account}};
    call.setArguments({QVariant::fromValue(attributes)});
    // Blocks the calling thread for up to 5 seconds; a timeout comes back as an error message and
    // so counts as false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    // Items of an unlocked collection come first, those of a locked one second; either counts.
    for (const QVariant& list : reply.arguments())
        if (!qdbus_cast<QList<QDBusObjectPath>>(list).isEmpty())
            return true;
    return false;
}

} // namespace KeyringItemProbe
