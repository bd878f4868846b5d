// The quick-unlock store on a real Secret Service (a private gnome-keyring started by the test's launcher):
// storing, replacing, reading behind the biometric check, and the probe that never prompts, also while the
// keyring is locked.

#include "KeyringItemProbe.h"
#include "MainThreadContinuation.h"
#include "QuickUnlockStore.h"
#include "StandInBiometrics.h"

#include "Platform/SecretServiceKeychain.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QtTest>

namespace {

// Asks for the passphrase and waits up to 20 seconds. A timeout gives a text that is neither an
// expected passphrase nor empty, so a request that hangs cannot pass for a refused one.
std::optional<QString> retrieved(QuickUnlockStore& store) {
    QFuture<std::optional<QString>> future =
        store.retrievePassphrase(AuthenticationContext::forReason(QStringLiteral("Unlock your vault")));
    // qWaitFor keeps the event loop running. Blocking on the future instead would hold up anything
    // that is delivered to this thread.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000))
        return QStringLiteral("(no answer)");
    return future.result();
}

// Talks to the service directly, past the store, so that a test can see what is really in the
// keyring. A failed call comes back as an error message and not as an exception: check the type
// before reading the arguments.
QDBusMessage secretService(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

} // namespace

class TestKeyringQuickUnlock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storeReplaceRetrieveDelete();
    void probeFindsALockedItemWithoutPrompting();

private:
    // Must stay above defaults_, whose initialiser asks it for a path. The three members live as
    // long as the test object, so both test functions share them.
    ScratchFolder scratch_;
    // Shared with the stores, so a test can change the answer or read the last reason while a
    // store is in use.
    std::shared_ptr<StandInBiometrics> biometrics_ = std::make_shared<StandInBiometrics>();
    std::shared_ptr<UserDefaults> defaults_ = std::make_shared<UserDefaults>(
        std::make_unique<QSettings>(scratch_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
};

void TestKeyringQuickUnlock::storeReplaceRetrieveDelete() {
    // Without this registration QtDBus cannot marshal the attribute map that SearchItems takes
    // below.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const auto store = QuickUnlockStore::system(biometrics_, defaults_);
    // Needs a keyring that does not hold the item yet.
    QVERIFY(!store->hasQuickUnlockPassphrase());
    QVERIFY(store->storeQuickUnlockPassphrase(QStringLiteral("first passphrase")));
    // Stored over the first one. The letter outside ASCII also shows that the text comes back
    // unchanged from its stored bytes.
    QVERIFY(store->storeQuickUnlockPassphrase(QStringLiteral("second pässphrase")));
    QVERIFY(store->hasQuickUnlockPassphrase());
    QCOMPARE(retrieved(*store), std::optional<QString>(QStringLiteral("second pässphrase")));
    QCOMPARE(biometrics_->lastReason, QStringLiteral("Unlock your vault"));

    // A cancelled check must give no passphrase although the item exists. The answer is set back
    // afterwards, so that the empty result at the end can only come from the deletion.
    biometrics_->setAnswer(Biometrics::Outcome::cancelled);
    QCOMPARE(retrieved(*store), std::optional<QString>());
    biometrics_->setAnswer(Biometrics::Outcome::success);

    // Exactly one item, whoever asks.
    const QDBusMessage found =
        secretService(QStringLiteral("SearchItems"),
                      {QVariant::fromValue(QMap<QString, QString>{
                          {QStringLiteral("service"), QStringLiteral("org.dovevar.Dovevar.quickunlock")},
                          {QStringLiteral("account"), QStringLiteral("primary")}})});
    QCOMPARE(found.type(), QDBusMessage::ReplyMessage);
    // The first argument of the reply lists the unlocked matches. Two stores must have left one
    // item; a second would mean that storing adds instead of replacing.
    QCOMPARE(qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0)).size(), 1);

    store->deleteQuickUnlockPassphrase();
    QVERIFY(!store->hasQuickUnlockPassphrase());
    QCOMPARE(retrieved(*store), std::optional<QString>());
}

// Runs after the other test, as slots run in the order they are declared, and leaves the
// collection locked. A test added below it would start with a locked keyring.
void TestKeyringQuickUnlock::probeFindsALockedItemWithoutPrompting() {
    const auto store = QuickUnlockStore::system(biometrics_, defaults_);
    QVERIFY(store->storeQuickUnlockPassphrase(QStringLiteral("passphrase")));
    // The alias gives the object path of the default collection, which Lock needs.
    const QDBusMessage alias = secretService(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    QCOMPARE(alias.type(), QDBusMessage::ReplyMessage);
    const QDBusObjectPath collection = alias.arguments().constFirst().value<QDBusObjectPath>();
    const QDBusMessage locked =
        secretService(QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{collection})});
    QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);
    // The reply lists what was locked without a prompt. One entry shows that the collection is
    // locked now, so the probe below really meets a locked item.
    QCOMPARE(qdbus_cast<QList<QDBusObjectPath>>(locked.arguments().at(0)).size(), 1);
    // Reading would need the keyring's password now; the probe still answers at once.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(store->hasQuickUnlockPassphrase());
    // The limit is generous for a call on the bus but would run out if the probe waited for
    // someone to answer a prompt.
    QVERIFY(timer.elapsed() < 5000);
    // Same service, another account: a probe that matched on the service alone would find the item
    // stored above.
    QVERIFY(!KeyringItemProbe::itemExists(QStringLiteral("org.dovevar.Dovevar.quickunlock"),
                                          QStringLiteral("other")));
}

QTEST_GUILESS_MAIN(TestKeyringQuickUnlock)
#include "tst_keyringquickunlock.moc"
