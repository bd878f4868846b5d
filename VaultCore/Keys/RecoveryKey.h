#pragma once

#include "Platform/SecureBytes.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// What opens a vault's recovery slot: the recovery key together with the passphrase, or the passphrase alone.
enum class RecoveryMode { recoveryKey, passphrase };

inline constexpr std::array<RecoveryMode, 2> allRecoveryModes{RecoveryMode::recoveryKey,
                                                              RecoveryMode::passphrase};

QString rawValue(RecoveryMode mode);
// Exact and case-sensitive: "Passphrase" names no mode.
std::optional<RecoveryMode> recoveryModeFromRawValue(QStringView text);

inline size_t qHash(RecoveryMode mode, size_t seed = 0) {
    return qHash(rawValue(mode), seed);
}

// The second secret of the recovery-key mode: 20 random bytes, shown once to the user as 32 Crockford base-32
// characters in groups of four, and typed back when the device factor is lost. Never written to disk.
class RecoveryKey {
public:
    static constexpr std::size_t byteCount = 20;

    // Throws VaultError::cryptographicFailure("A recovery key is 20 bytes") for any other length.
    explicit RecoveryKey(SecureBytes bytes);
    static RecoveryKey generate();
    // Reads what the user typed or pasted: any case, separators anywhere, I/L for 1, O for 0, U for V.
    // Throws VaultError::cryptographicFailure naming the wrong length or the first foreign character.
    static RecoveryKey parse(const QString& text);

    const SecureBytes& bytes() const { return bytes_; }
    // 8 groups of 4 characters joined by "-": 39 characters.
    QString formatted() const;

    bool operator==(const RecoveryKey& other) const { return bytes_ == other.bytes_; }

private:
    SecureBytes bytes_;
};
