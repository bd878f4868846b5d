#include "OnboardingRules.h"

#include "PassphraseStrength.h"
#include "Platform/UnicodeText.h"

int OnboardingRules::minimumLength() const {
    return hardwareBacked ? PassphraseStrength::hardwareMinimumLength : PassphraseStrength::minimumLength;
}

qsizetype OnboardingRules::length() const {
    return UnicodeText::graphemeCount(passphrase);
}

bool OnboardingRules::passphrasesMatch() const {
    return !passphrase.isEmpty() && passphrase == confirm;
}

bool OnboardingRules::tooShort() const {
    return !passphrase.isEmpty() && length() < minimumLength();
}

bool OnboardingRules::isVeryWeak() const {
    return PassphraseStrength::score(passphrase) == PassphraseStrength::Level::veryWeak;
}

bool OnboardingRules::canCreate() const {
    return passphrasesMatch() && length() >= minimumLength() && !isVeryWeak() && acknowledgedNoRecovery &&
           !busy;
}

QString OnboardingRules::lengthHint() const {
    if (!tooShort())
        return {};
    const QString start = QStringLiteral("At least ") + QString::number(minimumLength());
    if (hardwareBacked)
        return start + QStringLiteral(" characters.");
    return start + QStringLiteral(" characters. This computer has no secure ") +
           QStringLiteral("hardware, so your passphrase is doing the work a PIN could ") +
           QStringLiteral("leave to the hardware.");
}

bool OnboardingRules::showsWeakHint() const {
    return length() >= minimumLength() && !passphrase.isEmpty() && isVeryWeak();
}

bool OnboardingRules::showsMismatch() const {
    return !confirm.isEmpty() && !passphrasesMatch();
}
