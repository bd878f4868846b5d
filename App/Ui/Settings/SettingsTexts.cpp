/*
 * Turns settings and reports into the words and choices the settings form shows, and the user's
 * input back into values to store. The functions keep no state: each result depends on the
 * arguments and the installed translation. Several settings are folded into one small number for a
 * picker, and that number is what the label and caption functions take, so the numbering must
 * agree between them. A decoy code is cleaned in one helper, which both its status and its stored
 * form rely on.
 */
#include "SettingsTexts.h"

#include "DisplayTexts.h"

#include <QCoreApplication>

namespace SettingsTexts {

// Values are seconds, so 5 minutes is 300, and 0 stands for off. A new choice must keep the unit,
// because the number is what the picker returns.
Choices autoLockChoices() {
    return {{QCoreApplication::translate("SettingsTexts", "Off"), 0},
            {QCoreApplication::translate("SettingsTexts", "30 seconds"), 30},
            {QCoreApplication::translate("SettingsTexts", "1 minute"), 60},
            {QCoreApplication::translate("SettingsTexts", "2 minutes"), 120},
            {QCoreApplication::translate("SettingsTexts", "5 minutes"), 300},
            {QCoreApplication::translate("SettingsTexts", "15 minutes"), 900}};
}

// The numbers are the modes that lockWhenLeaving() produces and lockFlags() takes apart; they are
// not durations.
Choices lockWhenLeavingChoices() {
    return {{QCoreApplication::translate("SettingsTexts", "Never"), 0},
            {QCoreApplication::translate("SettingsTexts", "When hidden or minimised"), 1},
            {QCoreApplication::translate("SettingsTexts", "When it loses focus"), 2}};
}

// Values are hours: a day is 24 and a week 7 × 24 = 168.
Choices quickUnlockExpiryChoices() {
    return {{QCoreApplication::translate("SettingsTexts", "Never"), 0},
            {QCoreApplication::translate("SettingsTexts", "Every 12 hours"), 12},
            {QCoreApplication::translate("SettingsTexts", "Every day"), 24},
            {QCoreApplication::translate("SettingsTexts", "Every week"), 168}};
}

// Values are days, with 0 for keeping items until the trash is emptied.
Choices trashRetentionChoices() {
    return {{QCoreApplication::translate("SettingsTexts", "Until emptied"), 0},
            {QCoreApplication::translate("SettingsTexts", "7 days"), 7},
            {QCoreApplication::translate("SettingsTexts", "30 days"), 30},
            {QCoreApplication::translate("SettingsTexts", "90 days"), 90}};
}

// Plain counts, whose titles are bare digits and so need no translation.
Choices versionLimitChoices() {
    return {{QCoreApplication::translate("SettingsTexts", "None"), 0},
            {QStringLiteral("5"), 5},
            {QStringLiteral("10"), 10},
            {QStringLiteral("25"), 25}};
}

// Folds two flags into one picker value. Focus loss is tested first because it is the stricter
// mode: with both flags set the result is 2, with only the background flag 1, with neither 0.
int lockWhenLeaving(bool lockOnBackground, bool lockOnFocusLoss) {
    if (lockOnFocusLoss)
        return 2;
    return lockOnBackground ? 1 : 0;
}

// The way back from the picker value: 0 gives false and false, 1 gives true and false, 2 gives
// true and true. A configuration that had only the focus flag set reads as 2 and therefore comes
// back with both flags on.
LockFlags lockFlags(int lockWhenLeaving) {
    return {lockWhenLeaving > 0, lockWhenLeaving == 2};
}

QString lockWhenLeavingCaption(int lockWhenLeaving) {
    switch (lockWhenLeaving) {
    case 2:
        return QCoreApplication::translate(
            "SettingsTexts", "Safest. Clicking another app closes the vault, so an unlocked window is never "
                             "left behind you.");
    case 1:
        return QCoreApplication::translate(
            "SettingsTexts", "The vault stays open while you work alongside it, and closes when you hide or "
                             "minimise the window.");
    default:
        return QCoreApplication::translate("SettingsTexts",
                                           "Only the inactivity timer and screen lock will close the vault.");
    }
}

// The count is passed as the plural argument, which fills %n and lets a translation choose its
// plural form.
QString indexingLine(std::int64_t backlog) {
    return QCoreApplication::translate("SettingsTexts", "Indexing %n file(s)\u2026", nullptr, int(backlog));
}

// Quick unlock wins over the device factor: with both on the mode is 2, and the biometric
// requirement decides between 1 and 0 only when quick unlock is off.
int unlockMode(bool quickUnlockEnabled, bool deviceFactorRequiresBiometrics) {
    if (quickUnlockEnabled)
        return 2;
    return deviceFactorRequiresBiometrics ? 1 : 0;
}

QString unlockModeLabel(int mode, const QString& biometry) {
    switch (mode) {
    case 1:
        return QCoreApplication::translate("SettingsTexts", "Passphrase + %1").arg(biometry);
    case 2:
        return QCoreApplication::translate("SettingsTexts", "%1 only").arg(biometry);
    default:
        return QCoreApplication::translate("SettingsTexts", "Passphrase only");
    }
}

// The same three modes are described twice, because what the biometrics protect differs with where
// the device key is kept. Any mode other than 1 or 2 gets the passphrase-only text. Where %1
// occurs twice, a single arg() fills both places.
QString unlockMethodCaption(int mode, const QString& biometry, bool secureHardware) {
    if (!secureHardware) {
        // The keyring's device key has no check of its own: the biometrics guard the quick unlock alone.
        switch (mode) {
        case 2:
            return QCoreApplication::translate("SettingsTexts",
                                               "%1 unlocks the vault. The passphrase is stored on this "
                                               "computer behind it and is still "
                                               "required \u2014 you just don't type it. %1 gates this "
                                               "application; the device key stays in "
                                               "your login keyring.")
                .arg(biometry);
        case 1:
            return QCoreApplication::translate("SettingsTexts",
                                               "You type the passphrase. The device key combined with it is "
                                               "kept in your login keyring, "
                                               "which %1 does not guard: no secure hardware holds it.")
                .arg(biometry);
        default:
            return QCoreApplication::translate(
                "SettingsTexts", "The passphrase alone unlocks the vault, with no prompt. The device "
                                 "key combined with it is kept in your login keyring.");
        }
    }
    switch (mode) {
    case 2:
        return QCoreApplication::translate(
                   "SettingsTexts",
                   "%1 unlocks the vault. The passphrase is stored on this computer behind it and is still "
                   "required \u2014 you just don't type it. %1 gates this application; the TPM binds the key "
                   "to "
                   "this computer. Should the TPM be cleared, open the vault with your recovery key and "
                   "passphrase, and this computer is enrolled again automatically.")
            .arg(biometry);
    case 1:
        return QCoreApplication::translate("SettingsTexts",
                                           "You type the passphrase, and %1 is asked for before this "
                                           "computer's secure hardware (TPM 2.0) "
                                           "uses the key it holds. %1 gates this application; the TPM binds "
                                           "the key to this computer. "
                                           "Should the TPM be cleared, open the vault with your recovery key "
                                           "and passphrase, and this "
                                           "computer is enrolled again automatically.")
            .arg(biometry);
    default:
        return QCoreApplication::translate(
            "SettingsTexts",
            "The passphrase alone unlocks the vault, with no prompt. It stays tied to this computer \u2014 "
            "the key "
            "in its secure hardware (TPM 2.0) cannot leave it, so a copy of the vault is unreadable "
            "elsewhere. "
            "Should the TPM be cleared, open the vault with your recovery key and passphrase.");
    }
}

namespace {

// Strips spaces and tabs from both ends, then one closing equals sign. " 12.5=" with a tab after
// it becomes "12.5=" after trimming and "12.5" at the end. Input of blanks alone ends with begin
// equal to end and gives an empty code; the begin < end tests also keep the index inside the text.
QString trimmedCode(const QString& typed) {
    qsizetype begin = 0;
    qsizetype end = typed.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(typed[begin]))
        ++begin;
    while (end > begin && blank(typed[end - 1]))
        --end;
    QString code = typed.mid(begin, end - begin);
    // In the calculator = is the key pressed after the code, so a user who types it here as well
    // still gets the code alone.
    if (code.endsWith(u'='))
        code.chop(1);
    return code;
}

} // namespace

// Judges the cleaned code, so "=" alone counts as missing, not as untypeable. "12a" and "1 2" are
// untypeable, as only the ends are trimmed.
DecoyCodeStatus decoyCodeStatus(const QString& typed) {
    const QString code = trimmedCode(typed);
    if (code.isEmpty())
        return DecoyCodeStatus::missing;
    for (const QChar c : code)
        if (!(c >= u'0' && c <= u'9') && c != u'.')
            return DecoyCodeStatus::untypeable;
    return DecoyCodeStatus::ready;
}

// Yields a code only when the status is ready, and then the cleaned text, so what is stored is
// exactly what was judged.
std::optional<QString> storedDecoyCode(const QString& typed) {
    if (decoyCodeStatus(typed) != DecoyCodeStatus::ready)
        return std::nullopt;
    return trimmedCode(typed);
}

QString decoyCodeHint(DecoyCodeStatus status) {
    switch (status) {
    case DecoyCodeStatus::ready:
        return QCoreApplication::translate(
            "SettingsTexts", "Type this code in the calculator, then press = to reveal the vault.");
    case DecoyCodeStatus::untypeable:
        return QCoreApplication::translate(
            "SettingsTexts", "Use digits and a decimal point only \u2014 the calculator cannot type anything "
                             "else, so the disguise stays off until you do.");
    // Leaves the switch for the text below it, which also serves a value outside the enum. With no
    // default label, a compiler can warn when a new status is not handled.
    case DecoyCodeStatus::missing:
        break;
    }
    return QCoreApplication::translate("SettingsTexts",
                                       "Set a code first \u2014 the disguise stays off until you do.");
}

// One line per kind of finding, in a fixed order, and none for a kind with a count of zero. A
// check stopped after 40 files with 2 missing blobs gives two lines, first the one about stopping,
// so that the findings are read as partial.
QStringList integrityLines(const Vault::IntegrityReport& report) {
    QStringList lines;
    if (report.stopped)
        lines << QCoreApplication::translate(
            "SettingsTexts", "The check was stopped after %n file(s) — what it found so far:", nullptr,
            static_cast<int>(report.checkedItems));
    // The translation fills %n with the count and leaves %1, which arg() then replaces with the
    // formatted size.
    if (const qsizetype n = report.orphanedBlobs.size())
        lines << QCoreApplication::translate("SettingsTexts", "%n unreferenced file(s) taking %1", nullptr,
                                             int(n))
                     .arg(DisplayTexts::byteCount(report.orphanedBytes));
    if (const qsizetype n = report.missingBlobs.size())
        lines << QCoreApplication::translate("SettingsTexts", "%n item(s) whose contents are missing",
                                             nullptr, int(n));
    if (const qsizetype n = report.unreadable.size())
        lines << QCoreApplication::translate("SettingsTexts", "%n item(s) that failed to decrypt", nullptr,
                                             int(n));
    // One folder has a sentence of its own because "moves it" changes to "moves them" too, which
    // the count alone could not express in the untranslated text.
    if (const qsizetype n = report.unreachableFolders.size())
        lines << (n == 1 ? QCoreApplication::translate(
                               "SettingsTexts", "1 folder you can't navigate to \u2014 repairing moves it to "
                                                "the top level")
                         : QCoreApplication::translate(
                               "SettingsTexts",
                               "%n folders you can't navigate to \u2014 repairing moves them "
                               "to the top level",
                               nullptr, int(n)));
    return lines;
}

// Gives the number of checked files, for a report that MaintenanceSection has already found clean;
// nothing is tested here.
QString integrityClean(const Vault::IntegrityReport& report) {
    return QCoreApplication::translate("SettingsTexts", "Everything is consistent (%n file(s) checked).",
                                       nullptr, int(report.checkedItems));
}

} // namespace SettingsTexts
