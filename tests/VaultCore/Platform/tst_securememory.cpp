// Memory for secrets, as the kernel sees it: locked in RAM and left out of core dumps, small and large
// blocks alike; wiped when given back; still handed out, unlocked, when the locking limit is spent.

#include "Platform/SecureBytes.h"
#include "TestSupport.h"

#include <QtTest>

#include <linux/capability.h>
#include <sys/resource.h>

class SecureMemoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secretsAreLockedAndLeftOutOfDumps_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("a key") << 32;
        QTest::newRow("an odd size") << 100;
        QTest::newRow("the largest shared block") << 2048;
        QTest::newRow("pages of its own") << 20000;
    }

    void secretsAreLockedAndLeftOutOfDumps() {
        QFETCH(int, size);
        SecureBytes secret{std::size_t(size)};
        for (std::size_t i = 0; i < secret.size(); ++i)
            QCOMPARE(secret[i], std::uint8_t(0));
        const QStringList flags = TestSupport::mappingFlags(secret.data());
        QVERIFY2(flags.contains(u"dd"_qs), qPrintable(flags.join(u' ')));
        QVERIFY2(flags.contains(u"lo"_qs), qPrintable(flags.join(u' ')));
    }

    void givenBackSecretsAreWiped() {
        const std::uint8_t* where = nullptr;
        {
            SecureBytes secret{48};
            std::memset(secret.data(), 0xA5, secret.size());
            where = secret.data();
        }
        // The same block comes back first, as the secret left it.
        const SecureBytes next{48};
        QCOMPARE(next.data(), where);
        for (std::size_t i = 0; i < next.size(); ++i)
            QCOMPARE(next[i], std::uint8_t(0));
    }

    // With no locked memory left, secrets still work: in pages that are merely kept out of dumps.
    void aSpentLockingLimitStillHandsOutMemory() {
        QVERIFY(TestSupport::setCapabilityEffective(CAP_IPC_LOCK, false));
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_MEMLOCK, &before), 0);
        rlimit none = before;
        none.rlim_cur = 0;
        QCOMPARE(::setrlimit(RLIMIT_MEMLOCK, &none), 0);
        SecureBytes secret{100000};
        secret[99999] = 7;
        const QStringList flags = TestSupport::mappingFlags(secret.data());
        ::setrlimit(RLIMIT_MEMLOCK, &before);
        TestSupport::setCapabilityEffective(CAP_IPC_LOCK, true);
        QVERIFY2(flags.contains(u"dd"_qs), qPrintable(flags.join(u' ')));
        QVERIFY2(!flags.contains(u"lo"_qs), qPrintable(flags.join(u' ')));
        QCOMPARE(secret[99999], std::uint8_t(7));
    }
};

QTEST_GUILESS_MAIN(SecureMemoryTest)
#include "tst_securememory.moc"
