// The quick-unlock store's rules on an in-memory keyring: one item, replaced in one step; nothing handed back
// without a successful biometric check; and the expiry.

#include "QuickUnlockStore.h"
#include "StandInBiometrics.h"

#include "Platform/InMemoryKeychain.h"
#include "TestSupport.h"

#include <QtTest>

namespace {

using Kind = InMemoryKeychain::Kind;
using Operation = InMemoryKeychain::Operation;

} // namespace

// Qt Test calls init() before every test function, and before each row of the data-driven ones, so
// no test sees an item, a scripted answer or a setting left by an earlier one.
class TestQuickUnlockStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void theItemAndItsQuery();
    void storingTwiceLeavesOneItemWithTheSecond();
    void aFailedStoreKeepsTheEarlierItem();
    void retrieval_data();
    void retrieval();
    void expiry_data();
    void expiry();

private:
    // Runs one retrieval to its end and gives its result; nullopt means that the store handed
    // nothing back.
    std::optional<QString> retrieved();

    std::unique_ptr<ScratchFolder> scratch_;
    // The test keeps its own handles to the keyring, the biometrics and the settings that the
    // store uses, so it can script their answers and look at what the store did to them.
    std::shared_ptr<InMemoryKeychain> keychain_;
    std::shared_ptr<StandInBiometrics> biometrics_;
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<QuickUnlockStore> store_;
};

// The settings go to an INI file in the scratch folder, which keeps the user's real settings out
// of the test. The store and its probe share one keyring, so both see the same items.
void TestQuickUnlockStore::init() {
    scratch_ = std::make_unique<ScratchFolder>();
    keychain_ = std::make_shared<InMemoryKeychain>();
    biometrics_ = std::make_shared<StandInBiometrics>();
    defaults_ = std::make_shared<UserDefaults>(std::make_unique<QSettings>(
        scratch_->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    store_ = std::make_unique<QuickUnlockStore>(keychain_, biometrics_, defaults_,
                                                QuickUnlockStore::probeByReading(keychain_));
}

// The retrieval is asynchronous, so the event loop has to run until the future finishes. A timeout
// gives a text instead of nullopt: otherwise a retrieval that hangs would pass in the rows that
// expect no passphrase.
std::optional<QString> TestQuickUnlockStore::retrieved() {
    QFuture<std::optional<QString>> future =
        store_->retrievePassphrase(AuthenticationContext::forReason(QStringLiteral("Unlock your vault")));
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        return QStringLiteral("(no answer)");
    return future.result();
}

void TestQuickUnlockStore::theItemAndItsQuery() {
    // The names are spelled out here because items are found by service and account: a changed
    // name would leave passphrases that are already stored out of reach.
    const KeychainQuery query = QuickUnlockStore::quickUnlockQuery();
    QCOMPARE(query.service, QStringLiteral("org.dovevar.Dovevar.quickunlock"));
    QCOMPARE(query.account, QStringLiteral("primary"));
    QVERIFY(query.useDataProtectionKeychain);
    QVERIFY(!store_->hasQuickUnlockPassphrase());
    QVERIFY(store_->storeQuickUnlockPassphrase(QStringLiteral("pässword")));
    // Read straight from the keyring, past the biometric check. The "ä" takes two bytes in UTF-8,
    // so the 8 characters must be stored as 9 bytes; another encoding would show here.
    QCOMPARE(keychain_->item(Kind::dataProtection, query.service, query.account)->toByteArray(),
             QStringLiteral("pässword").toUtf8());
    QVERIFY(store_->hasQuickUnlockPassphrase());
    store_->deleteQuickUnlockPassphrase();
    QVERIFY(!store_->hasQuickUnlockPassphrase());
    store_->deleteQuickUnlockPassphrase(); // nothing left: no error
}

void TestQuickUnlockStore::storingTwiceLeavesOneItemWithTheSecond() {
    QVERIFY(store_->storeQuickUnlockPassphrase(QStringLiteral("first")));
    QVERIFY(store_->storeQuickUnlockPassphrase(QStringLiteral("second")));
    // The count catches a second item beside the first, which reading the passphrase back might
    // not reveal.
    QCOMPARE(keychain_->itemCount(Kind::dataProtection), 1);
    QCOMPARE(retrieved(), std::optional<QString>(QStringLiteral("second")));
}

void TestQuickUnlockStore::aFailedStoreKeepsTheEarlierItem() {
    QVERIFY(store_->storeQuickUnlockPassphrase(QStringLiteral("earlier")));
    // An item exists by now, so the second store goes through update, and that is the operation to
    // refuse. If the store deleted the item and then added a new one, "earlier" would be lost when
    // the second step failed.
    keychain_->answer(Operation::update, Kind::dataProtection, KeychainStatus::interactionNotAllowed);
    QVERIFY(!store_->storeQuickUnlockPassphrase(QStringLiteral("later")));
    keychain_->answer(Operation::update, Kind::dataProtection, KeychainStatus::success);
    QVERIFY(store_->hasQuickUnlockPassphrase());
    QCOMPARE(retrieved(), std::optional<QString>(QStringLiteral("earlier")));
    // A first store that the keyring refuses leaves nothing.
    store_->deleteQuickUnlockPassphrase();
    // With the item deleted, the next store has nothing to update and goes through add, so the
    // refusal moves to that operation.
    keychain_->answer(Operation::add, Kind::dataProtection, KeychainStatus::notAvailable);
    QVERIFY(!store_->storeQuickUnlockPassphrase(QStringLiteral("refused")));
    QVERIFY(!store_->hasQuickUnlockPassphrase());
}

// "stored" holds the raw bytes put in the keyring, "present" says whether they are put there, and
// "expected" whether a passphrase comes back.
void TestQuickUnlockStore::retrieval_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("expected");
    const int success = int(Biometrics::Outcome::success);
    QTest::newRow("check passed") << success << QByteArray("passphrase") << true << true;
    QTest::newRow("check cancelled") << int(Biometrics::Outcome::cancelled) << QByteArray("passphrase")
                                     << true << false;
    QTest::newRow("check failed") << int(Biometrics::Outcome::failed) << QByteArray("passphrase") << true
                                  << false;
    // The check passes and the keyring is read, but there is nothing to find; the result is the
    // same nullopt as for a refused check.
    QTest::newRow("no item") << success << QByteArray() << false << false;
    // The byte 0xff cannot occur in UTF-8. The store must give nothing here, not a text with
    // replacement characters that could not be the passphrase.
    QTest::newRow("not UTF-8") << success << QByteArray("\xff\xfe broken") << true << false;
}

void TestQuickUnlockStore::retrieval() {
    QFETCH(int, outcome);
    QFETCH(QByteArray, stored);
    QFETCH(bool, present);
    QFETCH(bool, expected);
    const KeychainQuery query = QuickUnlockStore::quickUnlockQuery();
    // Inserted directly, since storing through the store encodes a QString and could not produce
    // the broken bytes.
    if (present)
        keychain_->insert(Kind::dataProtection, query.service, query.account,
                          SecureBytes::fromByteArray(stored));
    biometrics_->setAnswer(Biometrics::Outcome(outcome));
    // The insertion above must not count, so that the calls looked at below come from the
    // retrieval.
    keychain_->clearCalls();
    const std::optional<QString> passphrase = retrieved();
    QCOMPARE(passphrase.has_value(), expected);
    if (expected)
        QCOMPARE(*passphrase, QString::fromUtf8(stored));
    // One prompt for each retrieval, also when there turns out to be no item: the check comes
    // before the keyring is asked.
    QCOMPARE(biometrics_->evaluations, 1);
    QCOMPARE(biometrics_->lastReason, QStringLiteral("Unlock your vault"));
    // The keyring is read only after a passed check.
    QCOMPARE(keychain_->calls().empty(), outcome != int(Biometrics::Outcome::success));
}

void TestQuickUnlockStore::expiry_data() {
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<double>("lastTypedBefore"); // seconds before now; NaN: none recorded
    QTest::addColumn<bool>("within");
    // NaN is unequal even to itself, so expiry() has to recognise it with std::isnan, not with a
    // comparison.
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("no limit") << qint64(0) << none << true;
    // A billion seconds is far beyond any limit of a few hours, so the row passes because a limit
    // below zero counts as none.
    QTest::newRow("negative: no limit") << qint64(-3) << 1e9 << true;
    QTest::newRow("limit, nothing recorded") << qint64(1) << none << false;
    QTest::newRow("3599 s of 1 h") << qint64(1) << 3599.0 << true;
    // The limit itself is already too late: 1 h is 3600 s, so 3599 s is within it and 3600 s is
    // not.
    QTest::newRow("3600 s of 1 h") << qint64(1) << 3600.0 << false;
    // The last typed unlock lies 500 s in the future. The elapsed time is then -500 s, which is
    // below 3600 s and counts as within.
    QTest::newRow("clock set back") << qint64(1) << -500.0 << true;
}

void TestQuickUnlockStore::expiry() {
    QFETCH(qint64, hours);
    QFETCH(double, lastTypedBefore);
    // A fixed time makes the boundary rows exact. Whole seconds of this size have no rounding
    // error in a double: 1800000000 - 3600 is 1799996400, and the difference is 3600 again.
    const Timestamp now = Timestamp::fromUnixSeconds(1.8e9);
    if (!std::isnan(lastTypedBefore))
        defaults_->setLastTypedUnlock(now.unixSeconds() - lastTypedBefore);
    QFETCH(bool, within);
    QCOMPARE(store_->isQuickUnlockWithinExpiry(hours, now), within);
}

QTEST_GUILESS_MAIN(TestQuickUnlockStore)
#include "tst_quickunlockstore.moc"
