/*
 * Turns an error case and its payload into a user sentence, a diagnostic form and an equality
 * test. Every public way to build an error ends in the private five-argument constructor, which
 * also stores the sentence as UTF-8 for what(). One text, one double and two integers serve all
 * cases, so the case decides what a slot means, and errorDescription, plainForm and the comparison
 * each switch on it. A new case therefore has to be placed in those switches, in the name table
 * and in caseCount together.
 */
#include "VaultError.h"

#include <cmath>
#include <limits>

namespace {

// The cast picks one exact QString::number overload, since std::int64_t may be a different
// built-in type from qlonglong on some platforms.
QString integerText(std::int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

// Rounded up to whole seconds. Values no lock-out can produce (not finite, or beyond a 64-bit count) still
// give a sentence: the largest count, or 0 for a value that is not a number.
std::int64_t wholeSecondsUp(double seconds) {
    // This test comes first because a NaN fails both range comparisons below and would reach the
    // cast, where converting it is undefined.
    if (std::isnan(seconds))
        return 0;
    const double up = std::ceil(seconds);
    // As a double this literal rounds to 2^63, one above the largest 64-bit count, so the test has
    // to be >= to keep 2^63 itself away from the cast.
    if (up >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (up <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(up);
}

} // namespace

// what_ is declared last in the class and so initialised last, which lets errorDescription() read
// the finished case and payload here. Moving it above the other members would build the sentence
// from uninitialised fields. Storing the bytes is also what lets the noexcept what() return a
// pointer that lives as long as the error.
VaultError::VaultError(Case c, QString text, double number, std::int64_t first, std::int64_t second)
    : case_(c), text_(std::move(text)), number_(number), first_(first), second_(second),
      what_(errorDescription().toUtf8()) {}

// Leaves the text empty and the numbers zero, so it suits the cases whose sentence uses no
// payload; the others go through the named functions below.
VaultError::VaultError(Case c) : VaultError(c, {}, 0, 0, 0) {}

// Keeps the wait unrounded; only the sentence rounds it, while plainForm and the comparison use
// the value as given.
VaultError VaultError::lockedOut(double retryAfter) {
    return {Case::lockedOut, {}, retryAfter, 0, 0};
}
// The order matters: found goes into the first integer and supported into the second, which is how
// the accessors and the sentence read them back.
VaultError VaultError::unsupportedVaultVersion(std::int64_t found, std::int64_t supported) {
    return {Case::unsupportedVaultVersion, {}, 0, found, supported};
}
// Shares the first integer slot with the found version, so minimum() and found() read the same
// field and only kind() tells which meaning applies.
VaultError VaultError::passphraseTooShortForUnaidedRecovery(std::int64_t minimum) {
    return {Case::passphraseTooShortForUnaidedRecovery, {}, 0, minimum, 0};
}
VaultError VaultError::itemNotFound(const QString& id) {
    return {Case::itemNotFound, id, 0, 0, 0};
}
VaultError VaultError::duplicateItem(const QString& existingName) {
    return {Case::duplicateItem, existingName, 0, 0, 0};
}
VaultError VaultError::duplicateFolderName(const QString& name) {
    return {Case::duplicateFolderName, name, 0, 0, 0};
}
VaultError VaultError::folderNotFound(const QString& id) {
    return {Case::folderNotFound, id, 0, 0, 0};
}
// The reason is appended unchanged to the end of the user's sentence, so it should read as a
// complete phrase there.
VaultError VaultError::cryptographicFailure(const QString& reason) {
    return {Case::cryptographicFailure, reason, 0, 0, 0};
}
VaultError VaultError::storageFailure(const QString& reason) {
    return {Case::storageFailure, reason, 0, 0, 0};
}
VaultError VaultError::diskImageFailure(const QString& reason) {
    return {Case::diskImageFailure, reason, 0, 0, 0};
}

// Has no default branch, so a compiler that checks enum switches can point out a case without a
// sentence. The constructor calls this, so it may depend only on the case and payload fields, not
// on what_.
QString VaultError::errorDescription() const {
    switch (case_) {
    case Case::lockedOut: {
        // The singular is chosen after rounding, so a wait of 0.4 reads "1 second." and one of 1.2
        // reads "2 seconds."
        const std::int64_t n = wholeSecondsUp(number_);
        return QStringLiteral("Too many failed attempts. Try again in ") + integerText(n) +
               (n == 1 ? QStringLiteral(" second.") : QStringLiteral(" seconds."));
    }
    case Case::unsupportedVaultVersion:
        return QStringLiteral("This vault (format v") + integerText(first_) +
               QStringLiteral(") is newer than this app supports (v") + integerText(second_) +
               QStringLiteral(").");
    case Case::passphraseTooShortForUnaidedRecovery:
        return QStringLiteral(
                   "Passphrase-only recovery would make your passphrase the only thing protecting a copy "
                   "of this vault, so it must be at least ") +
               integerText(first_) +
               QStringLiteral(" characters. Change the passphrase first, or keep your recovery key.");
    case Case::itemNotFound:
        return QStringLiteral("Item ") + text_ + QStringLiteral(" was not found.");
    case Case::duplicateItem:
        return QStringLiteral("This file is already in your vault as \u201C") + text_ +
               QStringLiteral("\u201D.");
    case Case::duplicateFolderName:
        return QStringLiteral("A folder named \u201C") + text_ +
               QStringLiteral("\u201D already exists here.");
    case Case::folderNotFound:
        return QStringLiteral("Folder ") + text_ + QStringLiteral(" was not found.");
    case Case::cryptographicFailure:
        return QStringLiteral("A cryptographic operation failed: ") + text_;
    case Case::storageFailure:
        return QStringLiteral("A storage operation failed: ") + text_;
    case Case::diskImageFailure:
        return QStringLiteral("A disk-image operation failed: ") + text_;
    case Case::authenticationFailed:
        return QStringLiteral("Could not unlock the vault. Check your passphrase or biometrics.");
    case Case::vaultLocked:
        return QStringLiteral("The vault is locked.");
    case Case::vaultAlreadyExists:
        return QStringLiteral("A vault already exists at this location.");
    case Case::vaultNotFound:
        return QStringLiteral("No vault was found at this location.");
    case Case::integrityCheckFailed:
        return QStringLiteral("The data failed its integrity check and may have been tampered with.");
    case Case::secureEnclaveUnavailable:
        return QStringLiteral("The secure hardware is not available on this device.");
    case Case::deviceFactorUnavailable:
        return QStringLiteral(
            "This computer can no longer prove the vault belongs to it. That happens when the fingerprints "
            "or face "
            "enrolled on the device change after a vault is created: the key the vault was tied to is "
            "destroyed by "
            "the system, and the passphrase alone cannot open it. Restore from an encrypted backup.");
    case Case::deviceFactorCancelled:
        return QStringLiteral(
            "The unlock prompt was dismissed, so this device did not confirm it is yours. Try again.");
    case Case::recoveryKeyRequired:
        return QStringLiteral(
            "This device can no longer prove the vault belongs to it \u2014 changing the "
            "fingerprints or face enrolled on it destroys the key the vault was tied to. Enter "
            "your recovery key to open the vault and re-enrol this device.");
    case Case::invalidFolderMove:
        return QStringLiteral("A folder can't be moved inside itself.");
    case Case::invalidFolderName:
        return QStringLiteral("That folder name isn't allowed.");
    }
    // Reached only when the value matches no enumerator; the sentence is then a null string.
    return {};
}

// Looks the name up by the enumerator's number, so the table must follow the enum's order exactly:
// lockedOut is 0 and invalidFolderName is 20. Swapping two entries would still compile and
// silently mislabel errors. The argument must be a real enumerator, because the index is not
// range-checked.
QString VaultError::caseName(Case c) {
    static const char* const names[caseCount] = {
        "lockedOut",
        "unsupportedVaultVersion",
        "passphraseTooShortForUnaidedRecovery",
        "itemNotFound",
        "duplicateItem",
        "duplicateFolderName",
        "folderNotFound",
        "cryptographicFailure",
        "storageFailure",
        "diskImageFailure",
        "authenticationFailed",
        "vaultLocked",
        "vaultAlreadyExists",
        "vaultNotFound",
        "integrityCheckFailed",
        "secureEnclaveUnavailable",
        "deviceFactorUnavailable",
        "deviceFactorCancelled",
        "recoveryKeyRequired",
        "invalidFolderMove",
        "invalidFolderName",
    };
    return QString::fromLatin1(names[static_cast<int>(c)]);
}

// Starts with the case name and adds the payload with its label. Quotes inside the text are not
// escaped, so the result is for reading, not for parsing back.
QString VaultError::plainForm() const {
    const QString name = caseName(case_);
    auto quoted = [](const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); };
    switch (case_) {
    case Case::lockedOut:
        // QString::number writes a double with six significant digits by default, so 29.5 stays
        // "29.5" here while the user's sentence says 30.
        return name + QStringLiteral("(retryAfter: ") + QString::number(number_) + QLatin1Char(')');
    case Case::unsupportedVaultVersion:
        return name + QStringLiteral("(found: ") + integerText(first_) + QStringLiteral(", supported: ") +
               integerText(second_) + QLatin1Char(')');
    case Case::passphraseTooShortForUnaidedRecovery:
        return name + QStringLiteral("(minimum: ") + integerText(first_) + QLatin1Char(')');
    case Case::itemNotFound:
    case Case::folderNotFound:
        return name + QStringLiteral("(id: ") + quoted(text_) + QLatin1Char(')');
    case Case::duplicateItem:
        return name + QStringLiteral("(existingName: ") + quoted(text_) + QLatin1Char(')');
    case Case::duplicateFolderName:
        return name + QStringLiteral("(name: ") + quoted(text_) + QLatin1Char(')');
    case Case::cryptographicFailure:
    case Case::storageFailure:
    case Case::diskImageFailure:
        return name + QLatin1Char('(') + quoted(text_) + QLatin1Char(')');
    // Cases without a payload are just their name, with no parentheses.
    default:
        return name;
    }
}

// Compares only the payload the case uses. Waits are compared unrounded, so 29.2 and 29.8 differ
// although both sentences say 30 seconds, and a NaN wait is unequal even to itself.
bool VaultError::operator==(const VaultError& other) const {
    if (case_ != other.case_)
        return false;
    switch (case_) {
    case Case::lockedOut:
        return number_ == other.number_;
    case Case::unsupportedVaultVersion:
        return first_ == other.first_ && second_ == other.second_;
    case Case::passphraseTooShortForUnaidedRecovery:
        return first_ == other.first_;
    case Case::itemNotFound:
    case Case::duplicateItem:
    case Case::duplicateFolderName:
    case Case::folderNotFound:
    case Case::cryptographicFailure:
    case Case::storageFailure:
    case Case::diskImageFailure:
        return text_ == other.text_;
    default:
        return true;
    }
}
