#pragma once

#include "Keys/RecoveryKey.h"
#include "Platform/Timestamp.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// The vault's key record, stored unencrypted as "header.json": the salts and iteration count of the key
// derivations, the custodian's enrolment and the data key wrapped in the main slot and, optionally, in the
// recovery slot. Nothing in it is secret on its own.
struct VaultHeader {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    QByteArray kdfSalt;
    std::int64_t kdfIterations = 0;
    QByteArray custodianEnrollment;
    bool hardwareBacked = false;
    QByteArray kekSalt;
    QByteArray wrappedDEK;
    std::optional<QByteArray> recoverySalt;
    std::optional<QByteArray> recoveryWrappedDEK;
    std::optional<RecoveryMode> recoveryMode;
    Timestamp createdAt;
    Timestamp modifiedAt;

    // Both halves of the recovery slot are present.
    bool hasRecoverySlot() const { return recoverySalt.has_value() && recoveryWrappedDEK.has_value(); }
    // A header written before the mode was recorded opens its recovery slot with the passphrase alone.
    RecoveryMode effectiveRecoveryMode() const { return recoveryMode.value_or(RecoveryMode::passphrase); }

    // One line of JSON, members sorted by key, dates as ISO-8601 whole seconds, byte strings as Base64.
    QByteArray serialized() const;
    // Throws VaultError::storageFailure("Could not read vault header: ...") for anything that is not a
    // header, and VaultError::unsupportedVaultVersion for a header of version 2 or later.
    static VaultHeader fromSerialized(const QByteArray& bytes);

    bool operator==(const VaultHeader&) const = default;
};
