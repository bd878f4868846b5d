/*
 * Derives each hint and the permission to create from the five plain fields, keeping no state
 * between calls. The hints stay quiet while the first field is empty, whereas canCreate() demands
 * everything at once.
 */
#include "OnboardingRules.h"

#include "PassphraseStrength.h"
#include "Platform/UnicodeText.h"

#include <QCoreApplication>

int OnboardingRules::minimumLength() const {
    // The minimum follows hardwareBacked, so the same passphrase can become too short or long
    // enough when that flag changes.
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
    if (hardwareBacked)
        return QCoreApplication::translate("OnboardingRules", "At least %n character(s).", nullptr,
                                           minimumLength());
    return QCoreApplication::translate(
        "OnboardingRules",
        "At least %n character(s). This computer has no secure hardware, so your "
        "passphrase is doing the work a PIN could leave to the hardware.",
        nullptr, minimumLength());
}

bool OnboardingRules::showsWeakHint() const {
    // Needs the full length, where lengthHint() needs less than it, so the two hints never show
    // together.
    return length() >= minimumLength() && !passphrase.isEmpty() && isVeryWeak();
}

bool OnboardingRules::showsMismatch() const {
    // Shows during typing too: "abcd" against a confirmation of "ab" is already a mismatch.
    return !confirm.isEmpty() && !passphrasesMatch();
}
