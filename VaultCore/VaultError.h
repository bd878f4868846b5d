#pragma once

#include <QString>

#include <cstdint>
#include <exception>

// The one error of the engine. Each case carries the sentence the user is shown; the payload-carrying cases
// come first, in the order the application lists them.
class VaultError : public std::exception {
public:
    enum class Case {
        lockedOut,
        unsupportedVaultVersion,
        passphraseTooShortForUnaidedRecovery,
        itemNotFound,
        duplicateItem,
        duplicateFolderName,
        folderNotFound,
        cryptographicFailure,
        storageFailure,
        diskImageFailure,
        authenticationFailed,
        vaultLocked,
        vaultAlreadyExists,
        vaultNotFound,
        integrityCheckFailed,
        secureEnclaveUnavailable,
        deviceFactorUnavailable,
        deviceFactorCancelled,
        recoveryKeyRequired,
        invalidFolderMove,
        invalidFolderName,
    };
    static constexpr int caseCount = 21;

    static VaultError lockedOut(double retryAfter);
    static VaultError unsupportedVaultVersion(std::int64_t found, std::int64_t supported);
    static VaultError passphraseTooShortForUnaidedRecovery(std::int64_t minimum);
    static VaultError itemNotFound(const QString& id);
    static VaultError duplicateItem(const QString& existingName);
    static VaultError duplicateFolderName(const QString& name);
    static VaultError folderNotFound(const QString& id);
    static VaultError cryptographicFailure(const QString& reason);
    static VaultError storageFailure(const QString& reason);
    static VaultError diskImageFailure(const QString& reason);
    // The payload-free cases.
    explicit VaultError(Case c);

    Case kind() const { return case_; }
    double retryAfter() const { return number_; }
    std::int64_t found() const { return first_; }
    std::int64_t supported() const { return second_; }
    std::int64_t minimum() const { return first_; }
    // The text payload: an id, a name or a reason, by case.
    const QString& text() const { return text_; }

    // The sentence shown to the user.
    QString errorDescription() const;
    // Case name and payload for diagnostics, e.g. storageFailure("Could not open blob x").
    QString plainForm() const;
    static QString caseName(Case c);

    const char* what() const noexcept override { return what_.constData(); }

    bool operator==(const VaultError& other) const;

private:
    VaultError(Case c, QString text, double number, std::int64_t first, std::int64_t second);

    Case case_;
    QString text_;
    double number_ = 0;
    std::int64_t first_ = 0;
    std::int64_t second_ = 0;
    QByteArray what_;
};
