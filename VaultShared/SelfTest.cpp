/*
 * Exercises the vault, backup, calculator, search and keyring code with made-up data and reports
 * the outcome of each check as a line. runChecks calls the checks in turn and gathers their
 * results. The vault checks go through step, which gives each a folder of its own, turns an
 * exception into a FAIL line and clears up; a wrong result is thrown as Failure there, so it takes
 * the same path as an error from the code under test. The hardware probe reports without affecting
 * the verdict. run sends the lines to standard error and ends the process with the status.
 */
#include "SelfTest.h"

#include "CalculatorEngine.h"
#include "Keys/KeychainKeyCustodian.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/AppIdentifier.h"
#include "Platform/HardwareKeyAgreement.h"
#include "Platform/PrivateFolders.h"
#include "Platform/Uuid.h"
#include "TextExtractor.h"
#include "Vault/Vault.h"
#include "VaultError.h"

#include <QDir>
#include <QtGlobal>

#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace SelfTest {

namespace {

// A check that found a wrong result.
struct Failure : std::exception {
    // utf8 is built from description, which is declared first and so already holds the message. It
    // is stored because what returns a bare pointer that must stay valid as long as the exception.
    explicit Failure(QString message) : description(std::move(message)), utf8(description.toUtf8()) {}
    const char* what() const noexcept override { return utf8.constData(); }
    QString description;
    QByteArray utf8;
};

constexpr std::int64_t iterations = 1000;
const QString firstPassphrase = QStringLiteral("checkrun-word");
const QString backupVaultPassphrase = QStringLiteral("b");
const QString backupPassphrase = QStringLiteral("bk");
const QString searchPassphrase = QStringLiteral("sq");
const QString unlockCode = QStringLiteral("7305");
// The digits of unlockCode in another order, so that a comparison of length or of the set of
// digits alone would show up as a false reveal.
const QString wrongCode = QStringLiteral("5073");

// Rethrows to pick the text by type, so it needs a non-null error; its callers pass the one they
// are handling. Failure derives from std::exception and must be caught before it.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.description;
    } catch (const VaultError& vaultError) {
        return vaultError.plainForm();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The configuration every test vault gets: the defaults, spelled out so that a change of defaults cannot
// change what the self-test exercises.
VaultConfiguration testConfiguration() {
    VaultConfiguration c;
    c.autoLockSeconds = 120;
    c.lockOnBackground = true;
    c.lockOnFocusLoss = true;
    c.confirmPassphraseForSensitiveActions = true;
    c.quickUnlockExpiryHours = 0;
    c.deviceFactorRequiresBiometrics = true;
    c.lastBackupAt.reset();
    c.disguiseMode = DisguiseMode::discreet;
    c.storageModel = StorageModel::perFile;
    c.decoyUnlockCode.reset();
    c.deleteOriginalAfterImport = false;
    c.trashRetentionDays = 30;
    c.versionLimit = 10;
    c.listSortOrder.reset();
    c.browseLayout.reset();
    c.contentSearchEnabled = true;
    c.imageTextSearchEnabled = false;
    return c;
}

// Picks a name and creates nothing. The UUID keeps overlapping runs, or the leftovers of an
// earlier one, from sharing a folder.
QString workingFolder(const QString& prefix) {
    const std::optional<QString> temporary = PrivateFolders::temporary();
    if (!temporary)
        throw Failure(QStringLiteral("no private temporary folder"));
    return QDir(*temporary).filePath(prefix + Uuid::make());
}

void removeFolder(const QString& path) {
    QDir(path).removeRecursively();
}

std::unique_ptr<Vault> createVault(const QString& root, const QString& passphrase,
                                   std::shared_ptr<KeyCustodian> custodian) {
    return Vault::create(root, passphrase, std::move(custodian), testConfiguration(), iterations,
                         RecoveryMode::recoveryKey);
}

// Runs one step in its own folder; the folder is gone afterwards whatever happened.
bool step(const LineSink& sink, const QString& prefix, const QString& folderPrefix, const QString& passLine,
          const std::function<void(const QString& folder)>& body) {
    QString folder;
    try {
        folder = workingFolder(folderPrefix);
        // The vaults a check opens are local to its body, so they are destroyed, on return or by
        // the exception, before the folder is removed.
        body(folder);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        // Empty when workingFolder itself threw. QDir takes an empty path as the current
        // directory, which removeFolder would then erase.
        if (!folder.isEmpty())
            removeFolder(folder);
        sink(prefix + QStringLiteral(": FAIL \u2014 ") + text);
        return false;
    }
    sink(passLine);
    removeFolder(folder);
    return true;
}

bool plumbing(const LineSink& sink) {
    return step(
        sink, QStringLiteral("PLUMBING"), QStringLiteral("VaultSelfTest-"), QStringLiteral("PLUMBING: PASS"),
        [](const QString& root) {
            const QString store = root + QStringLiteral("/custodian.store");
            const QString vaultFolder = root + QStringLiteral("/V");
            const QByteArray bytes = QStringLiteral("self-test bytes \u2705").toUtf8();
            auto vault =
                createVault(vaultFolder, firstPassphrase, std::make_shared<SoftwareKeyCustodian>(store));
            const VaultItem item = vault->importData(
                bytes, QStringLiteral("a.txt"), QStringLiteral("public.plain-text"), std::nullopt, false);
            if (vault->contents(item) != bytes)
                throw Failure(QStringLiteral("read mismatch"));
            vault->lock();
            // A second custodian on the same store path takes the first one's place, so unlocking
            // has to work from what was stored and not from an object still in memory.
            auto reopened = Vault::open(vaultFolder, std::make_shared<SoftwareKeyCustodian>(store));
            reopened->unlock(firstPassphrase, std::nullopt, QStringLiteral("Unlock your vault"));
            const QList<VaultItem> items = reopened->items();
            // isEmpty is tested before first, which must not be called on an empty list.
            if (reopened->itemCount() != 1 || items.isEmpty() || reopened->contents(items.first()) != bytes)
                throw Failure(QStringLiteral("reopen mismatch"));
        });
}

bool backup(const LineSink& sink) {
    return step(
        sink, QStringLiteral("BACKUP"), QStringLiteral("VaultSelfTestBackup-"),
        QStringLiteral("BACKUP: PASS (restored item + tags across a fresh custodian)"),
        [](const QString& root) {
            auto vault =
                createVault(root + QStringLiteral("/A"), backupVaultPassphrase,
                            std::make_shared<SoftwareKeyCustodian>(root + QStringLiteral("/a.store")));
            VaultItem item = vault->importData(QByteArray("backup payload"), QStringLiteral("b.bin"),
                                               QStringLiteral("public.data"), std::nullopt, false);
            // The repeated tag is part of the check: the restored item must carry alpha and beta
            // once each, in that order.
            item.tags = VaultItem::parseTags(QStringLiteral("alpha, beta, alpha"));
            // Has to come before the export, or the backup would lack the tags.
            vault->updateItem(item);
            const QString file = root + QStringLiteral("/bk");
            vault->exportBackup(file, backupPassphrase);
            // The new custodian shares no store with the one that made the vault, so the restore
            // has to work from the file and the backup passphrase.
            auto restored = Vault::restoreBackup(file, root + QStringLiteral("/B"), backupPassphrase,
                                                 std::make_shared<SoftwareKeyCustodian>(), iterations,
                                                 RecoveryMode::recoveryKey);
            const QList<VaultItem> items = restored->items();
            if (items.isEmpty() || restored->contents(items.first()) != QByteArray("backup payload") ||
                items.first().tags != QStringList{QStringLiteral("alpha"), QStringLiteral("beta")})
                throw Failure(QStringLiteral("backup/tag mismatch"));
        });
}

// Returns nothing: where the hardware is absent or refuses, the keyring holds the device factor
// instead, so neither case fails the self-test.
void secureHardwareProbe(const LineSink& sink) {
    const auto hardware = HardwareKeyAgreement::system();
    const bool available = hardware->isAvailable();
    sink(QStringLiteral("SecureEnclave.isAvailable = ") +
         (available ? QStringLiteral("true") : QStringLiteral("false")));
    if (!available)
        return;
    try {
        SecureEnclaveCustodian custodian(SecureEnclaveCustodian::BiometricGate::required, hardware);
        const QByteArray enrollment = custodian.enroll();
        sink(QStringLiteral("SE_ENROLL: PASS (") + QString::number(enrollment.size()) +
             QStringLiteral(" bytes) \u2014 Enclave usable under this signature"));
    } catch (...) {
        sink(QStringLiteral("SE_ENROLL: FALLBACK \u2014 Enclave blocked (") +
             errorText(std::current_exception()) + QStringLiteral("); keychain fallback will be used"));
    }
}

// Each of the three parts gets a fresh engine, so no digits or pending operator carry over.
bool calculator(const LineSink& sink) {
    auto typeDigits = [](CalculatorEngine& engine, const QString& digits) {
        for (const QChar digit : digits)
            engine.inputDigit(QString(digit));
    };
    CalculatorEngine sum;
    sum.inputDigit(QStringLiteral("1"));
    sum.setOperator(CalculatorEngine::plus.toString());
    sum.inputDigit(QStringLiteral("2"));
    sum.equals(std::nullopt);

    CalculatorEngine code;
    typeDigits(code, unlockCode);
    const bool revealed = code.equals(unlockCode);

    CalculatorEngine probe;
    typeDigits(probe, wrongCode);
    // equals reports a reveal through its return value, which must be false for the reordered
    // digits.
    const bool noFalseReveal = !probe.equals(unlockCode);

    if (sum.display == u"3" && revealed && noFalseReveal) {
        sink(QStringLiteral("CALC: PASS (1+2=") + sum.display +
             QStringLiteral(", reveal on code, no false reveal)"));
        return true;
    }
    sink(QStringLiteral("CALC: FAIL (1+2=") + sum.display + QStringLiteral(", reveal=") +
         (revealed ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral(", noFalsePositive=") +
         (noFalseReveal ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
    return false;
}

bool search(const LineSink& sink) {
    return step(sink, QStringLiteral("SEARCH"), QStringLiteral("selftest-search-"),
                QStringLiteral("SEARCH: PASS (indexed, found, and forgotten on delete)"),
                [](const QString& root) {
                    auto vault = createVault(root + QStringLiteral("/V"), searchPassphrase,
                                             std::make_shared<SoftwareKeyCustodian>());
                    const VaultItem item = vault->importData(
                        QStringLiteral("Quarterly report for the Kalamazoo office").toUtf8(),
                        QStringLiteral("q3.txt"), QStringLiteral("public.plain-text"), std::nullopt, false);
                    // Works on the contents read back from the vault, so the stored bytes and type
                    // are part of what is checked.
                    const auto text = TextExtractor::extract(vault->contents(item), item.typeIdentifier);
                    if (!text)
                        throw Failure(QStringLiteral("extractor returned no text"));
                    vault->indexText(item.id, *text);
                    // The text has a capital K, so this also checks that case is ignored. The list
                    // must hold this item and nothing else.
                    if (vault->contentMatches(QStringLiteral("kalamazoo")) != QStringList{item.id})
                        throw Failure(QStringLiteral("content search did not find the item"));
                    vault->deleteItemPermanently(item);
                    // No call touches the index in between, so deleting the item must itself have
                    // removed its text.
                    if (!vault->contentMatches(QStringLiteral("kalamazoo")).isEmpty())
                        throw Failure(QStringLiteral("deleted item still findable by contents"));
                });
}

bool keyring(const LineSink& sink) {
    // A name of its own, apart from the ".device-factor" one of ResilientCustodian, keeps the
    // check away from the real enrolments.
    KeychainKeyCustodian custodian(appIdentifier() + QStringLiteral(".selftest"));
    std::optional<QByteArray> enrollment;
    try {
        enrollment = custodian.enroll();
        const QString reason = QStringLiteral("self-test");
        const SecureBytes first = custodian.deviceFactor(*enrollment, reason, std::nullopt);
        const SecureBytes second = custodian.deviceFactor(*enrollment, reason, std::nullopt);
        // Two reads must agree and give 32 bytes; equality alone would also accept two empty
        // results.
        if (!(first == second) || first.size() != 32)
            throw Failure(QStringLiteral("device factor is not stable (") + QString::number(first.size()) +
                          QStringLiteral(" bytes)"));
        custodian.discard(*enrollment);
        bool stillReadable = false;
        // Here an exception is the right outcome. The flag lets the Failure be thrown outside this
        // inner try, whose catch would otherwise swallow it.
        try {
            (void)custodian.deviceFactor(*enrollment, reason, std::nullopt);
            stillReadable = true;
        } catch (...) {
        }
        if (stillReadable)
            throw Failure(QStringLiteral("discarded key material is still readable"));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        // Empty if enroll threw, and then there is nothing to discard. An error in this clean-up
        // is swallowed so that the first one gets reported.
        if (enrollment) {
            try {
                custodian.discard(*enrollment);
            } catch (...) {
            }
        }
        sink(QStringLiteral("KEYCHAIN: FAIL \u2014 ") + text);
        return false;
    }
    sink(QStringLiteral("KEYCHAIN: PASS (enrolled, stable, and gone after discard)"));
    try {
        custodian.discard(*enrollment); // already gone; harmless
    } catch (...) {
    }
    return true;
}

} // namespace

int runChecks(const LineSink& sink) {
    bool passed = plumbing(sink);
    // The call stands left of && so that it runs even after an earlier failure; the other way
    // round, short-circuiting would skip it.
    passed = backup(sink) && passed;
    secureHardwareProbe(sink);
    passed = calculator(sink) && passed;
    passed = search(sink) && passed;
    if (!keyring(sink)) {
        sink(QStringLiteral("SELFTEST: FAIL"));
        return 1;
    }
    sink(passed ? QStringLiteral("SELFTEST: PASS") : QStringLiteral("SELFTEST: FAIL"));
    return passed ? 0 : 1;
}

// Does not return: std::exit ends the process without destroying the local objects of the callers.
void run() {
    // Standard error carries the check lines and nothing else: what the layers below log (a TPM that may not
    // be opened, say) stays out of it.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int status = runChecks([](const QString& line) {
        const QByteArray bytes = (QStringLiteral("[selftest] ") + line + QLatin1Char('\n')).toUtf8();
        // write goes straight to the descriptor without buffering in the process, so lines already
        // reported survive a crash in a later check.
        const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
        (void)written; // nowhere left to report a failed write to standard error
    });
    std::exit(status);
}

} // namespace SelfTest
