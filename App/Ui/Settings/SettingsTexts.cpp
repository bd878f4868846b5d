#include "SettingsTexts.h"

#include "DisplayTexts.h"

namespace SettingsTexts {

Choices autoLockChoices() {
    return {{QStringLiteral("Off"), 0},         {QStringLiteral("30 seconds"), 30},
            {QStringLiteral("1 minute"), 60},   {QStringLiteral("2 minutes"), 120},
            {QStringLiteral("5 minutes"), 300}, {QStringLiteral("15 minutes"), 900}};
}

Choices lockWhenLeavingChoices() {
    return {{QStringLiteral("Never"), 0},
            {QStringLiteral("When hidden or minimised"), 1},
            {QStringLiteral("When it loses focus"), 2}};
}

Choices quickUnlockExpiryChoices() {
    return {{QStringLiteral("Never"), 0},
            {QStringLiteral("Every 12 hours"), 12},
            {QStringLiteral("Every day"), 24},
            {QStringLiteral("Every week"), 168}};
}

Choices trashRetentionChoices() {
    return {{QStringLiteral("Until emptied"), 0},
            {QStringLiteral("7 days"), 7},
            {QStringLiteral("30 days"), 30},
            {QStringLiteral("90 days"), 90}};
}

Choices versionLimitChoices() {
    return {{QStringLiteral("None"), 0},
            {QStringLiteral("5"), 5},
            {QStringLiteral("10"), 10},
            {QStringLiteral("25"), 25}};
}

int lockWhenLeaving(bool lockOnBackground, bool lockOnFocusLoss) {
    if (lockOnFocusLoss)
        return 2;
    return lockOnBackground ? 1 : 0;
}

LockFlags lockFlags(int lockWhenLeaving) {
    return {lockWhenLeaving > 0, lockWhenLeaving == 2};
}

QString lockWhenLeavingCaption(int lockWhenLeaving) {
    switch (lockWhenLeaving) {
    case 2:
        return QStringLiteral("Safest. Clicking another app closes the vault, so an unlocked window is never "
                              "left behind you.");
    case 1:
        return QStringLiteral("The vault stays open while you work alongside it, and closes when you hide or "
                              "minimise the window.");
    default:
        return QStringLiteral("Only the inactivity timer and screen lock will close the vault.");
    }
}

QString counted(std::int64_t count, const QString& noun) {
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString indexingLine(std::int64_t backlog) {
    return QStringLiteral("Indexing ") + counted(backlog, QStringLiteral("file")) + QStringLiteral("\u2026");
}

int unlockMode(bool quickUnlockEnabled, bool deviceFactorRequiresBiometrics) {
    if (quickUnlockEnabled)
        return 2;
    return deviceFactorRequiresBiometrics ? 1 : 0;
}

QString unlockModeLabel(int mode, const QString& biometry) {
    switch (mode) {
    case 1:
        return QStringLiteral("Passphrase + ") + biometry;
    case 2:
        return biometry + QStringLiteral(" only");
    default:
        return QStringLiteral("Passphrase only");
    }
}

QString unlockMethodCaption(int mode, const QString& biometry, bool secureHardware) {
    const QString storedBehind = QStringLiteral(
        " unlocks the vault. The passphrase is stored on this computer behind it and is still required "
        "\u2014 you just don't type it. ");
    if (!secureHardware) {
        // The keyring's device key has no check of its own: the biometrics guard the quick unlock alone.
        switch (mode) {
        case 2:
            return biometry + storedBehind + biometry +
                   QStringLiteral(" gates this application; the device key stays in your login keyring.");
        case 1:
            return QStringLiteral("You type the passphrase. The device key combined with it is kept in your "
                                  "login keyring, which ") +
                   biometry + QStringLiteral(" does not guard: no secure hardware holds it.");
        default:
            return QStringLiteral("The passphrase alone unlocks the vault, with no prompt. The device key "
                                  "combined with it is kept in your login keyring.");
        }
    }
    const QString bound =
        biometry +
        QStringLiteral(" gates this application; the TPM binds the key to this computer. Should the "
                       "TPM be cleared, open the vault with your recovery key and passphrase, and "
                       "this computer is enrolled again automatically.");
    switch (mode) {
    case 2:
        return biometry + storedBehind + bound;
    case 1:
        return QStringLiteral("You type the passphrase, and ") + biometry +
               QStringLiteral(" is asked for before this computer's secure hardware (TPM 2.0) uses the key "
                              "it holds. ") +
               bound;
    default:
        return QStringLiteral(
            "The passphrase alone unlocks the vault, with no prompt. It stays tied to this "
            "computer \u2014 the key in its secure hardware (TPM 2.0) cannot leave it, so a "
            "copy of the vault is unreadable elsewhere. Should the TPM be cleared, open the "
            "vault with your recovery key and passphrase.");
    }
}

namespace {

QString trimmedCode(const QString& typed) {
    qsizetype begin = 0;
    qsizetype end = typed.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(typed[begin]))
        ++begin;
    while (end > begin && blank(typed[end - 1]))
        --end;
    QString code = typed.mid(begin, end - begin);
    if (code.endsWith(u'='))
        code.chop(1);
    return code;
}

} // namespace

DecoyCodeStatus decoyCodeStatus(const QString& typed) {
    const QString code = trimmedCode(typed);
    if (code.isEmpty())
        return DecoyCodeStatus::missing;
    for (const QChar c : code)
        if (!(c >= u'0' && c <= u'9') && c != u'.')
            return DecoyCodeStatus::untypeable;
    return DecoyCodeStatus::ready;
}

std::optional<QString> storedDecoyCode(const QString& typed) {
    if (decoyCodeStatus(typed) != DecoyCodeStatus::ready)
        return std::nullopt;
    return trimmedCode(typed);
}

QString decoyCodeHint(DecoyCodeStatus status) {
    switch (status) {
    case DecoyCodeStatus::ready:
        return QStringLiteral("Type this code in the calculator, then press = to reveal the vault.");
    case DecoyCodeStatus::untypeable:
        return QStringLiteral(
            "Use digits and a decimal point only \u2014 the calculator cannot type anything "
            "else, so the disguise stays off until you do.");
    case DecoyCodeStatus::missing:
        break;
    }
    return QStringLiteral("Set a code first \u2014 the disguise stays off until you do.");
}

QStringList integrityLines(const Vault::IntegrityReport& report) {
    QStringList lines;
    if (const qsizetype n = report.orphanedBlobs.size())
        lines << counted(n, QStringLiteral("unreferenced file")) + QStringLiteral(" taking ") +
                     DisplayTexts::byteCount(report.orphanedBytes);
    if (const qsizetype n = report.missingBlobs.size())
        lines << counted(n, QStringLiteral("item")) + QStringLiteral(" whose contents are missing");
    if (const qsizetype n = report.unreadable.size())
        lines << counted(n, QStringLiteral("item")) + QStringLiteral(" that failed to decrypt");
    if (const qsizetype n = report.unreachableFolders.size())
        lines << counted(n, QStringLiteral("folder")) +
                     QStringLiteral(" you can't navigate to \u2014 repairing moves ") +
                     (n == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
                     QStringLiteral(" to the top level");
    return lines;
}

QString integrityClean(const Vault::IntegrityReport& report) {
    return QStringLiteral("Everything is consistent (%1 files checked).").arg(report.checkedItems);
}

} // namespace SettingsTexts
