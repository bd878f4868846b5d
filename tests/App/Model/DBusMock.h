#pragma once

#include "Platform/ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QtTest>

// A fake D-Bus service run by python3-dbusmock for the length of a test, on the private buses that the
// test's launcher (with-private-buses.sh) provides.
class DBusMock {
public:
    // `arguments` go to "python3 -m dbusmock"; waits until `name` is owned on `bus`.
    DBusMock(const QStringList& arguments, const QString& name, const QDBusConnection& bus) : bus_(bus) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The fake lives for the whole test: a socket it inherited (a TPM connection being used on another
        // thread) would stay open with it.
        process_.setChildProcessModifier([] { ChildProcess::inheritOnlyStandardDescriptors(); });
        // The system's Python, where Debian's python3-dbusmock lives (not whichever python3 comes first).
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
        ready_ = process_.waitForStarted() &&
                 QTest::qWaitFor(
                     [&] {
                         return process_.state() != QProcess::Running ||
                                bus_.interface()->isServiceRegistered(name).value();
                     },
                     15000) &&
                 process_.state() == QProcess::Running;
        service_ = name;
    }
    ~DBusMock() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished();
    }

    bool isReady() const { return ready_; }

    // Calls a method of the fake; the mock's own interface by default.
    QDBusMessage call(const QString& path, const QString& method, const QVariantList& arguments = {},
                      const QString& interface = QStringLiteral("org.freedesktop.DBus.Mock")) {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 10000);
    }
    // The number of calls the fake received of `method` on `path`.
    int callCount(const QString& path, const QString& method) {
        const QDBusMessage reply = call(path, QStringLiteral("GetMethodCalls"), {method});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return -1;
        const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
        int count = 0;
        // a(tav): the time of each call and its arguments.
        calls.beginArray();
        while (!calls.atEnd()) {
            calls.beginStructure();
            qulonglong time = 0;
            calls >> time;
            calls.beginArray();
            while (!calls.atEnd()) {
                QDBusVariant argument;
                calls >> argument;
            }
            calls.endArray();
            calls.endStructure();
            ++count;
        }
        calls.endArray();
        return count;
    }

private:
    QDBusConnection bus_;
    QProcess process_;
    QString service_;
    bool ready_ = false;
};
