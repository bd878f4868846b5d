#pragma once

#include "Platform/OrderedJson.h"
#include "Platform/Timestamp.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// How the locked application presents itself.
enum class DisguiseMode { discreet, calculatorDecoy };
// Where the encrypted blobs live; fixed when the vault is created.
enum class StorageModel { perFile, encryptedDiskImage };
// The distribution channel of the application build.
enum class BuildChannel { appStore, developerID };

inline constexpr std::array<DisguiseMode, 2> allDisguiseModes{DisguiseMode::discreet,
                                                              DisguiseMode::calculatorDecoy};
inline constexpr std::array<StorageModel, 2> allStorageModels{StorageModel::perFile,
                                                              StorageModel::encryptedDiskImage};

// Raw values are the case names; making a case from text is exact and case-sensitive.
QString rawValue(DisguiseMode mode);
QString rawValue(StorageModel model);
QString rawValue(BuildChannel channel);
std::optional<DisguiseMode> disguiseModeFromRawValue(QStringView text);
std::optional<StorageModel> storageModelFromRawValue(QStringView text);
std::optional<BuildChannel> buildChannelFromRawValue(QStringView text);

inline size_t qHash(DisguiseMode mode, size_t seed = 0) {
    return qHash(rawValue(mode), seed);
}
inline size_t qHash(StorageModel model, size_t seed = 0) {
    return qHash(rawValue(model), seed);
}
inline size_t qHash(BuildChannel channel, size_t seed = 0) {
    return qHash(rawValue(channel), seed);
}

// The settings of one vault, stored as "config.json" and carried sealed in backups. The engine reads only
// storageModel, trashRetentionDays and versionLimit; the other fields belong to the application.
struct VaultConfiguration {
    std::int64_t autoLockSeconds = 120;
    bool lockOnBackground = true;
    bool lockOnFocusLoss = true;
    bool confirmPassphraseForSensitiveActions = true;
    std::int64_t quickUnlockExpiryHours = 0;
    bool deviceFactorRequiresBiometrics = true;
    std::optional<Timestamp> lastBackupAt;
    DisguiseMode disguiseMode = DisguiseMode::discreet;
    StorageModel storageModel = StorageModel::perFile;
    std::optional<QString> decoyUnlockCode;
    bool deleteOriginalAfterImport = false;
    std::int64_t trashRetentionDays = 30;
    std::int64_t versionLimit = 10;
    std::optional<QString> listSortOrder;
    std::optional<QString> browseLayout;
    bool contentSearchEnabled = true;
    bool imageTextSearchEnabled = false;

    // A corrected copy: a negative quick-unlock expiry becomes 0, a calculator disguise without a code
    // becomes discreet, and the App Store channel allows neither the disguise nor the disk image.
    VaultConfiguration sanitized(BuildChannel channel) const;
    bool isDecoyActive() const;

    // Members in the record's fixed order; optional fields that are none are left out. Whether the keys
    // are sorted and indented is the writer's choice (serialize()).
    OrderedJson toJson() const;
    // Absent or null keys take their defaults; unknown keys are ignored. Throws JsonDecodeError on a
    // non-object or a value of the wrong form.
    static VaultConfiguration fromJson(const QJsonValue& value);
    static VaultConfiguration fromJsonData(const QByteArray& json);

    bool operator==(const VaultConfiguration&) const = default;
};
