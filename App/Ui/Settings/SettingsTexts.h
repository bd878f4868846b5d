#pragma once

#include "Vault/Vault.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The settings screen's composed texts and the rules behind its choices, apart from any widget.
namespace SettingsTexts {

// (label, value) choices of a picker, in the order shown.
using Choices = QList<QPair<QString, int>>;
Choices autoLockChoices();
Choices lockWhenLeavingChoices();
Choices quickUnlockExpiryChoices();
Choices trashRetentionChoices();
Choices versionLimitChoices();

// "When it loses focus" (2) whenever focus loss locks; else "When hidden or minimised" (1) when hiding does;
// else "Never" (0).
int lockWhenLeaving(bool lockOnBackground, bool lockOnFocusLoss);
struct LockFlags {
    bool lockOnBackground;
    bool lockOnFocusLoss;
};
LockFlags lockFlags(int lockWhenLeaving);
QString lockWhenLeavingCaption(int lockWhenLeaving);

QString indexingLine(std::int64_t backlog);

// The unlock method: 0 passphrase only, 1 passphrase and biometrics, 2 biometrics only (quick unlock).
int unlockMode(bool quickUnlockEnabled, bool deviceFactorRequiresBiometrics);
QString unlockModeLabel(int mode, const QString& biometry);
// `secureHardware`: the open vault's device factor is held by this computer's TPM, not the keyring.
QString unlockMethodCaption(int mode, const QString& biometry, bool secureHardware);

// The calculator types digits and a decimal point before its "=", so a disguise code is only ever those: one
// trailing "=" (as the field's example shows it) is dropped, and spaces and tabs around it do not count.
enum class DecoyCodeStatus { missing, untypeable, ready };
DecoyCodeStatus decoyCodeStatus(const QString& typed);
// What a save stores for the typed code: none unless the calculator can type it.
std::optional<QString> storedDecoyCode(const QString& typed);
QString decoyCodeHint(DecoyCodeStatus status);

// The report lines of an integrity check with findings, in the order shown.
QStringList integrityLines(const Vault::IntegrityReport& report);
QString integrityClean(const Vault::IntegrityReport& report);

} // namespace SettingsTexts
