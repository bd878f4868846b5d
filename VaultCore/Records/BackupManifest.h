#pragma once

#include "Platform/OrderedJson.h"

#include <QByteArray>

#include <cstdint>

// The first entry of an encrypted backup: how to turn the backup passphrase into the key that opens the
// vault's data key carried in `wrappedDEK`.
struct BackupManifest {
    static constexpr std::int64_t currentVersion = 2;

    std::int64_t version = currentVersion;
    QByteArray kdfSalt;             // 16 random bytes, new for every backup
    std::int64_t kdfIterations = 0; // PBKDF2-HMAC-SHA256 iterations of the backup key
    QByteArray wrappedDEK;          // the data key sealed under the backup key

    // Compact, in the order version, kdfSalt, kdfIterations, wrappedDEK; byte strings in Base64.
    OrderedJson toJson() const;
    // All four keys are required, in any order; unknown keys are ignored. Throws JsonDecodeError.
    static BackupManifest fromJsonData(const QByteArray& json);

    bool operator==(const BackupManifest&) const = default;
};
