#pragma once

#include <QString>

#include <exception>

// How a passphrase check before a security change ended, for the settings screen to word next to its field.
struct PassphraseCheckOutcome {
    enum class Kind { confirmed, wrongPassphrase, biometricsCancelled, failed };

    Kind kind = Kind::confirmed;
    // The text of `failed`.
    QString message;

    static PassphraseCheckOutcome confirmed() { return {}; }
    static PassphraseCheckOutcome failed(QString message) { return {Kind::failed, std::move(message)}; }
    // A wrong passphrase and a dismissed biometric prompt have kinds of their own; any other vault error
    // gives its sentence, any other error the system's description.
    static PassphraseCheckOutcome fromError(const std::exception_ptr& error);

    // The line the settings screen shows; empty for `confirmed`.
    QString text(const QString& biometryName) const;

    bool operator==(const PassphraseCheckOutcome&) const = default;
};
