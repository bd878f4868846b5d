/*
 * Tests the lock-out that follows repeated failed unlocks. UnlockThrottle counts failures, hands
 * its encoded state to a ThrottleStore after each one, and throws lockedOut from check() while a
 * lock-out runs. ManualClock replaces time and MemoryStore the disk, so that exact seconds and the
 * number of saves can be compared; later tests put the file, keychain and combined stores in its
 * place. A second throttle on the same store plays the part of a restart. The last test covers
 * Locked, a guarded value, under several threads.
 */
#include "Keys/DurableThrottleStore.h"
#include "Keys/UnlockThrottle.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Locked.h"
#include "TestSupport.h"

#include <QFile>

#include <cmath>
#include <limits>
#include <thread>

using Kind = InMemoryKeychain::Kind;
using Operation = InMemoryKeychain::Operation;

namespace {

// A double holds this whole number exactly, and also start + 30 or start + 0.25, so the
// differences checked below come out without rounding.
const Timestamp start = Timestamp::fromReferenceSeconds(760'000'000);

// A clock the test moves by hand; `step` is added after every reading.
struct ManualClock {
    // Both values are shared pointers, so a clock() already handed to a throttle sees every later
    // change made through this struct, and advance() can be const.
    std::shared_ptr<double> now = std::make_shared<double>(start.referenceSeconds());
    std::shared_ptr<double> step = std::make_shared<double>(0);
    UnlockThrottle::Clock clock() const {
        // The closure captures the two pointers and not this, so it may outlive the struct:
        // durableStoreKeychainWins() takes one from a temporary ManualClock.
        return [now = now, step = step] {
            const double reading = *now;
            *now += *step;
            return Timestamp::fromReferenceSeconds(reading);
        };
    }
    void advance(double seconds) const { *now += seconds; }
};

// Holds the stored bytes where a test can plant or inspect them. An empty optional means that
// nothing is stored, which differs from the stored but empty array in one row of
// storedStates_data(). The saves counter lets a test show that loading writes nothing.
class MemoryStore : public ThrottleStore {
public:
    std::optional<QByteArray> bytes;
    int saves = 0;
    std::optional<QByteArray> load() const override { return bytes; }
    void save(const QByteArray& b) override {
        bytes = b;
        ++saves;
    }
    void clear() override { bytes.reset(); }
};

// The lock-out now running, or nullopt when check() passes.
std::optional<double> lockOut(const UnlockThrottle& throttle) {
    try {
        throttle.check();
        return std::nullopt;
    } catch (const VaultError& error) {
        // Another kind of vault error is passed on, so that it fails the test and is not taken for
        // a lock-out or for none.
        if (error.kind() != VaultError::Case::lockedOut)
            throw;
        return error.retryAfter();
    }
}

// The rows built here follow the throttle's own encoder; encodedForm() pins that encoding with
// literal text.
QByteArray stateJson(std::int64_t failures, std::optional<double> lockedUntil) {
    UnlockThrottle::State state{failures, std::nullopt};
    if (lockedUntil)
        state.lockedUntil = Timestamp::fromReferenceSeconds(*lockedUntil);
    return state.encoded();
}

} // namespace

class UnlockThrottleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void schedule_data();
    void schedule();
    void retryAfterIsMeasuredFromTheSecondReading();
    void countGoesOnAfterALockOut();
    void resetClearsTheStore();
    void restartsFromTheStore();
    void storedStates_data();
    void storedStates();
    void countSaturates();
    void encodedForm();
    void fileStore();
    void keychainStoreAddsThenUpdates();
    void durableStoreKeychainWins_data();
    void durableStoreKeychainWins();
    void lockedValue();
};

// The first four failures cost nothing. From the fifth on, the lock-out is 30 seconds doubled for
// each further failure, with a ceiling of an hour: 11 failures give 30 * 2^6 = 1920, and 12 would
// give 30 * 2^7 = 3840, which is cut to 3600.
void UnlockThrottleTest::schedule_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<double>("lockOut"); // 0: none
    QTest::newRow("1") << 1 << 0.0;
    QTest::newRow("4") << 4 << 0.0;
    QTest::newRow("5") << 5 << 30.0;
    QTest::newRow("6") << 6 << 60.0;
    QTest::newRow("7") << 7 << 120.0;
    QTest::newRow("8") << 8 << 240.0;
    QTest::newRow("9") << 9 << 480.0;
    QTest::newRow("10") << 10 << 960.0;
    QTest::newRow("11") << 11 << 1920.0;
    QTest::newRow("12") << 12 << 3600.0;
    QTest::newRow("40") << 40 << 3600.0;
    // Uncapped, this row would be 30 * 2^95 seconds, beyond a 64-bit integer, so the ceiling has
    // to hold without working that number out in one.
    QTest::newRow("100") << 100 << 3600.0;
}

void UnlockThrottleTest::schedule() {
    QFETCH(int, failures);
    QFETCH(double, lockOut);
    ManualClock clock;
    auto store = std::make_shared<MemoryStore>();
    UnlockThrottle throttle(store, clock.clock());
    // The clock stands still and check() is not called in between, so failures recorded during a
    // running lock-out still count.
    for (int i = 0; i < failures; ++i)
        throttle.recordFailure();
    QCOMPARE(throttle.state().failedAttempts, failures);
    // Each failure is saved, also the first four that bring no lock-out; otherwise a restart would
    // forget them. The leading :: below reaches the helper, since the local lockOut hides its
    // name.
    QCOMPARE(store->saves, failures);
    if (lockOut == 0)
        QCOMPARE(::lockOut(throttle), std::nullopt);
    else
        QCOMPARE(::lockOut(throttle), std::optional(lockOut));
}

// check() decides on one clock reading and measures retryAfter from the next. The lock-out ends at
// start + 30, so the second reading leaves 30 - 0.25 = 29.75, where the first would leave 30. The
// step is set after the fifth failure so that the failures themselves all fall at start.
void UnlockThrottleTest::retryAfterIsMeasuredFromTheSecondReading() {
    ManualClock clock;
    UnlockThrottle throttle(std::make_shared<MemoryStore>(), clock.clock());
    for (int i = 0; i < 5; ++i)
        throttle.recordFailure();
    *clock.step = 0.25;
    // First reading: start; second: start + 0.25.
    QCOMPARE(lockOut(throttle), std::optional(29.75));
}

void UnlockThrottleTest::countGoesOnAfterALockOut() {
    ManualClock clock;
    UnlockThrottle throttle(std::make_shared<MemoryStore>(), clock.clock());
    for (int i = 0; i < 5; ++i)
        throttle.recordFailure();
    clock.advance(29.999);
    QVERIFY(lockOut(throttle));
    // The two advances add up to exactly start + 30, and there check() passes: the end of the
    // lock-out is no longer part of it.
    clock.advance(0.001);
    QCOMPARE(lockOut(throttle), std::nullopt);
    // The expired lock-out stays in the state, and the count is not lowered by time.
    QVERIFY(throttle.state().lockedUntil);
    // This is the sixth failure, so it brings 60 seconds, not the 30 of a new series.
    throttle.recordFailure();
    QCOMPARE(lockOut(throttle), std::optional(60.0));
}

void UnlockThrottleTest::resetClearsTheStore() {
    ManualClock clock;
    auto store = std::make_shared<MemoryStore>();
    UnlockThrottle throttle(store, clock.clock());
    for (int i = 0; i < 7; ++i)
        throttle.recordFailure();
    throttle.reset();
    QCOMPARE(lockOut(throttle), std::nullopt);
    QVERIFY(throttle.state() == UnlockThrottle::State{});
    // reset() removes the stored bytes and does not save a zero state, so a new throttle on this
    // store begins with the default State.
    QVERIFY(!store->bytes);
    QVERIFY(UnlockThrottle(store, clock.clock()).state() == UnlockThrottle::State{});
}

void UnlockThrottleTest::restartsFromTheStore() {
    ScratchFolder scratch;
    ManualClock clock;
    auto keychain = std::make_shared<InMemoryKeychain>();
    const QString file = scratch.filePath(u"security.json"_qs);
    {
        UnlockThrottle throttle(std::make_shared<DurableThrottleStore>(scratch.path(), file, keychain),
                                clock.clock());
        for (int i = 0; i < 6; ++i)
            throttle.recordFailure();
    }
    // The sixth failure locked until start + 60. That end is stored as a point in time and not as
    // a duration, so the ten seconds between the two throttles count and 50 remain.
    clock.advance(10);
    UnlockThrottle restarted(std::make_shared<DurableThrottleStore>(scratch.path(), file, keychain),
                             clock.clock());
    QCOMPARE(restarted.state().failedAttempts, 6);
    QCOMPARE(lockOut(restarted), std::optional(50.0));
    // Both copies hold the state.
    QCOMPARE(TestSupport::readFile(file), stateJson(6, start.referenceSeconds() + 60));
    // The vault's folder path serves as the keychain account, which keeps the states of different
    // vaults apart under one service name.
    QCOMPARE(keychain->item(Kind::dataProtection, KeychainThrottleStore::serviceName(), scratch.path())
                 ->toByteArray(),
             TestSupport::readFile(file));
}

void UnlockThrottleTest::storedStates_data() {
    const double now = start.referenceSeconds();
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<qint64>("failures");
    QTest::addColumn<double>("lockOut");     // now; 0: none
    QTest::addColumn<double>("nextLockOut"); // after one more failure; 0: none
    // A next lock-out of -1 tells storedStates() to stop before it records another failure.
    QTest::newRow("locked an hour ahead") << stateJson(5, now + 3600) << qint64(5) << 3600.0 << -1.0;
    // No end time means no lock-out now, yet the count still works: the eighth failure gives 30 *
    // 2^3 = 240.
    QTest::newRow("7 without lockedUntil") << stateJson(7, std::nullopt) << qint64(7) << 0.0 << 240.0;
    QTest::newRow("lockedUntil null")
        << QByteArray(R"({"failedAttempts":2,"lockedUntil":null})") << qint64(2) << 0.0 << 0.0;
    // Unknown members are skipped and the order is free. The end time of 1.5 lies long before
    // start, so nothing runs until the fifth failure brings 30 seconds.
    QTest::newRow("unknown member, other order")
        << QByteArray(R"({"x":[1],"lockedUntil":1.5,"failedAttempts":4})") << qint64(4) << 0.0 << 30.0;
    // The ceiling of an hour applies to lock-outs the throttle sets itself; a stored end further
    // ahead is kept as it is.
    QTest::newRow("far future lock-out") << stateJson(5, now + 1e9) << qint64(5) << 1e9 << -1.0;
    QTest::newRow("invalid JSON") << QByteArray("{\"failedAttempts\":") << qint64(0) << 0.0 << 0.0;
    // Without a count the whole state is dropped, including an end time that lies far ahead of the
    // clock and would otherwise lock.
    QTest::newRow("no failedAttempts") << QByteArray(R"({"lockedUntil":1e12})") << qint64(0) << 0.0 << 0.0;
    QTest::newRow("failedAttempts as text")
        << QByteArray(R"({"failedAttempts":"9"})") << qint64(0) << 0.0 << 0.0;
    QTest::newRow("failedAttempts fractional")
        << QByteArray(R"({"failedAttempts":5.5})") << qint64(0) << 0.0 << 0.0;
    // One member of the wrong type drops the good count of 9 too: the next failure is the first,
    // with no lock-out, where a tenth would bring 960 seconds.
    QTest::newRow("lockedUntil as text")
        << QByteArray(R"({"failedAttempts":9,"lockedUntil":"soon"})") << qint64(0) << 0.0 << 0.0;
    QTest::newRow("empty") << QByteArray() << qint64(0) << 0.0 << 0.0;
    // Taken as it stands, this count would allow 1004 failures before one brings a lock-out.
    QTest::newRow("negative count reads as 0")
        << QByteArray(R"({"failedAttempts":-1000})") << qint64(0) << 0.0 << 0.0;
}

void UnlockThrottleTest::storedStates() {
    QFETCH(QByteArray, stored);
    QFETCH(qint64, failures);
    QFETCH(double, lockOut);
    QFETCH(double, nextLockOut);
    ManualClock clock;
    auto store = std::make_shared<MemoryStore>();
    store->bytes = stored;
    UnlockThrottle throttle(store, clock.clock());
    QCOMPARE(throttle.state().failedAttempts, failures);
    // Reading the state must not write to the store, even when the stored bytes cannot be used.
    QCOMPARE(store->saves, 0);
    const auto running = ::lockOut(throttle);
    if (lockOut == 0)
        QCOMPARE(running, std::nullopt);
    else
        QVERIFY(running && std::abs(*running - lockOut) < 1e-3);
    if (nextLockOut < 0)
        return;
    throttle.recordFailure();
    // The first failure replaces the stored bytes with the encoding of the new state, so an
    // unknown member such as x is not carried over.
    QCOMPARE(store->bytes, std::optional(throttle.state().encoded()));
    if (nextLockOut == 0)
        QCOMPARE(::lockOut(throttle), std::nullopt);
    else
        QCOMPARE(::lockOut(throttle), std::optional(nextLockOut));
}

void UnlockThrottleTest::countSaturates() {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    ManualClock clock;
    auto store = std::make_shared<MemoryStore>();
    // This is the largest 64-bit integer. A double cannot hold it and would round it up out of
    // range, so the count has to be read as an integer.
    store->bytes = QByteArrayLiteral("{\"failedAttempts\":9223372036854775807}");
    UnlockThrottle throttle(store, clock.clock());
    QCOMPARE(throttle.state().failedAttempts, top);
    // One more failure leaves the count at the top. Wrapping round would make it negative and end
    // the lock-outs.
    throttle.recordFailure();
    QCOMPARE(throttle.state().failedAttempts, top);
    QCOMPARE(lockOut(throttle), std::optional(3600.0));
    QCOMPARE(UnlockThrottle(store, clock.clock()).state().failedAttempts, top);
}

void UnlockThrottleTest::encodedForm() {
    // An absent lock-out leaves the member out and does not write null. The extra parentheses keep
    // the comma inside the braces from splitting the macro's arguments.
    QCOMPARE((UnlockThrottle::State{3, std::nullopt}.encoded()), QByteArray(R"({"failedAttempts":3})"));
    QCOMPARE((UnlockThrottle::State{5, Timestamp::fromReferenceSeconds(760000030.5)}.encoded()),
             QByteArray(R"({"failedAttempts":5,"lockedUntil":760000030.5})"));
}

void UnlockThrottleTest::fileStore() {
    ScratchFolder scratch;
    const QString path = scratch.filePath(u"security.json"_qs);
    TestSupport::writeFile(path, "not json");
    ManualClock clock;
    auto store = std::make_shared<FileThrottleStore>(path);
    UnlockThrottle throttle(store, clock.clock());
    QCOMPARE(throttle.state().failedAttempts, 0);
    // The damaged file is overwritten on the next failure.
    throttle.recordFailure();
    QCOMPARE(TestSupport::readFile(path), QByteArray(R"({"failedAttempts":1})"));
    throttle.reset();
    // reset() deletes the file, so the clear() that follows meets a missing one.
    QVERIFY(!QFile::exists(path));
    store->clear(); // a missing file is no error
    QCOMPARE(store->load(), std::nullopt);
    // A folder that cannot take the file: the throttle goes on in memory.
    UnlockThrottle homeless(std::make_shared<FileThrottleStore>(scratch.filePath(u"gone/security.json"_qs)),
                            clock.clock());
    // None of these failures lets a storage error out, and the count still reaches five, which
    // brings the usual 30 seconds.
    for (int i = 0; i < 5; ++i)
        homeless.recordFailure();
    QCOMPARE(lockOut(homeless), std::optional(30.0));
}

void UnlockThrottleTest::keychainStoreAddsThenUpdates() {
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainThrottleStore store(u"/home/u/vault"_qs, keychain);
    QCOMPARE(store.service(), u"org.dovevar.Dovevar.unlock-throttle"_qs);
    QCOMPARE(store.load(), std::nullopt);
    // save() tries an update first and adds an item when the update finds none, so the first save
    // makes two calls and the second makes one. The expected list below shows this between the two
    // loads.
    store.save("one");
    store.save("two");
    QCOMPARE(store.load(), std::optional(QByteArray("two")));
    QCOMPARE(keychain->accessibility(Kind::dataProtection, store.service(), store.account()),
             KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
    QCOMPARE(keychain->itemCount(Kind::legacy), 0);
    std::vector<std::pair<Operation, int>> seen;
    for (const auto& call : keychain->calls()) {
        QCOMPARE(call.kind, Kind::dataProtection);
        seen.emplace_back(call.operation, call.status);
    }
    const std::vector<std::pair<Operation, int>> expected{
        {Operation::copyMatching, KeychainStatus::itemNotFound},
        {Operation::update, KeychainStatus::itemNotFound},
        {Operation::add, 0},
        {Operation::update, 0},
        {Operation::copyMatching, 0}};
    QVERIFY(seen == expected);

    // An update that fails otherwise is dropped, not turned into an add.
    keychain->answerOnce(Operation::update, Kind::dataProtection, KeychainStatus::interactionNotAllowed);
    store.save("three");
    QCOMPARE(store.load(), std::optional(QByteArray("two")));
    store.clear();
    QCOMPARE(store.load(), std::nullopt);
}

void UnlockThrottleTest::durableStoreKeychainWins_data() {
    QTest::addColumn<QByteArray>("inKeychain"); // empty: no item
    QTest::addColumn<int>("keychainRead");      // scripted copy status; 0: normal
    QTest::addColumn<qint64>("failures");
    QTest::newRow("keychain copy wins") << stateJson(2, std::nullopt) << 0 << qint64(2);
    // What counts is whether the keychain copy could be read, not whether it decodes: garbage
    // gives a count of 0 although the file says 6.
    QTest::newRow("undecodable keychain copy hides the file") << QByteArray("garbage") << 0 << qint64(0);
    QTest::newRow("no keychain item: the file") << QByteArray() << 0 << qint64(6);
    QTest::newRow("keychain unreadable: the file")
        << stateJson(2, std::nullopt) << KeychainStatus::interactionNotAllowed << qint64(6);
}

void UnlockThrottleTest::durableStoreKeychainWins() {
    QFETCH(QByteArray, inKeychain);
    QFETCH(int, keychainRead);
    QFETCH(qint64, failures);
    ScratchFolder scratch;
    const QString file = scratch.filePath(u"security.json"_qs);
    // The file holds 6 in every row, so the count tells which copy was used: 2 for the keychain, 6
    // for the file, 0 for keychain bytes that did not decode.
    TestSupport::writeFile(file, stateJson(6, std::nullopt));
    auto keychain = std::make_shared<InMemoryKeychain>();
    if (!inKeychain.isEmpty())
        keychain->insert(Kind::dataProtection, KeychainThrottleStore::serviceName(), scratch.path(),
                         SecureBytes::fromByteArray(inKeychain));
    keychain->answer(Operation::copyMatching, Kind::dataProtection, keychainRead);

    auto store = std::make_shared<DurableThrottleStore>(scratch.path(), file, keychain);
    UnlockThrottle throttle(store, ManualClock().clock());
    QCOMPARE(throttle.state().failedAttempts, failures);
    // Both copies must go, or the one left behind would bring the old count back at the next
    // start. This holds too in the row where the keychain refused to be read.
    throttle.reset();
    QVERIFY(!QFile::exists(file));
    QCOMPARE(keychain->itemCount(Kind::dataProtection), 0);
}

void UnlockThrottleTest::lockedValue() {
    using Factory = std::function<std::shared_ptr<ThrottleStore>(const QString&)>;
    Locked<Factory> factory(Factory([](const QString& folder) {
        return std::make_shared<FileThrottleStore>(folder + u"/security.json"_qs);
    }));
    std::vector<std::thread> threads;
    // All eight threads add to this counter, so it has to be atomic; a get() that yields a usable
    // factory each time brings it to 8 * 100 = 800.
    std::atomic<int> made = 0;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j)
                if (factory.get()(u"/v"_qs))
                    ++made;
        });
    // The threads use factory and made by reference, so they must have ended before made is read
    // and the factory is replaced.
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(made.load(), 800);
    factory.set(Factory([](const QString&) { return std::make_shared<MemoryStore>(); }));
    QVERIFY(std::dynamic_pointer_cast<MemoryStore>(factory.get()(u"/v"_qs)));
    QCOMPARE(factory.withLock([](Factory& f) { return bool(f); }), true);
}

QTEST_GUILESS_MAIN(UnlockThrottleTest)
#include "tst_unlockthrottle.moc"
