/*
 * Converts vault settings to JSON and back, and corrects combinations that a build channel does
 * not allow. Enum values travel as text: rawValue gives the text, and decoding searches a list of
 * cases for the one whose rawValue matches, so both directions share one spelling. Decoding fills
 * gaps with the defaults from the struct but takes stored numbers as they are. Correcting them is
 * a separate call to sanitized(), which also needs to know the build channel.
 */
#include "VaultConfiguration.h"

#include "Platform/JsonReader.h"

namespace {

// Compares the text with the rawValue of the listed cases, so a case missing from the list is not
// recognised even if rawValue knows it. "perFile" gives StorageModel::perFile, while "perfile"
// gives none.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(QStringView text, const std::array<Enum, N>& cases) {
    for (const Enum c : cases) {
        if (rawValue(c) == text)
            return c;
    }
    return std::nullopt;
}

// Keeps absent and unknown apart: no text gives none, which lets fromJson fall back to its
// default, while text that names no case throws. A misspelt storage model is thus reported instead
// of quietly becoming perFile.
template <typename Enum, std::size_t N>
std::optional<Enum> readEnum(const JsonReader& reader, QLatin1StringView key,
                             const std::array<Enum, N>& cases) {
    const auto text = reader.string(key);
    if (!text)
        return std::nullopt;
    auto value = fromRaw(*text, cases);
    if (!value) {
        throw JsonDecodeError(QStringLiteral("Cannot initialize the value of \"") + key +
                              QStringLiteral("\" from invalid value \"") + *text + QLatin1Char('"'));
    }
    return value;
}

constexpr std::array<BuildChannel, 2> buildChannels{BuildChannel::appStore, BuildChannel::developerID};

} // namespace

// toJson stores this text and readEnum looks for it, so changing a word here makes configurations
// stored with the old word throw when they are decoded.
QString rawValue(DisguiseMode mode) {
    switch (mode) {
    case DisguiseMode::discreet:
        return QStringLiteral("discreet");
    case DisguiseMode::calculatorDecoy:
        return QStringLiteral("calculatorDecoy");
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast; the
    // result is then a null string.
    return {};
}

QString rawValue(StorageModel model) {
    switch (model) {
    case StorageModel::perFile:
        return QStringLiteral("perFile");
    case StorageModel::encryptedDiskImage:
        return QStringLiteral("encryptedDiskImage");
    }
    return {};
}

QString rawValue(BuildChannel channel) {
    switch (channel) {
    case BuildChannel::appStore:
        return QStringLiteral("appStore");
    case BuildChannel::developerID:
        return QStringLiteral("developerID");
    }
    return {};
}

std::optional<DisguiseMode> disguiseModeFromRawValue(QStringView text) {
    return fromRaw(text, allDisguiseModes);
}

std::optional<StorageModel> storageModelFromRawValue(QStringView text) {
    return fromRaw(text, allStorageModels);
}

std::optional<BuildChannel> buildChannelFromRawValue(QStringView text) {
    return fromRaw(text, buildChannels);
}

VaultConfiguration VaultConfiguration::sanitized(BuildChannel channel) const {
    VaultConfiguration copy = *this;
    if (copy.quickUnlockExpiryHours < 0)
        copy.quickUnlockExpiryHours = 0;
    // A code of spaces is still a code: only a missing or empty one would leave no way back to the unlock
    // screen.
    if (copy.disguiseMode == DisguiseMode::calculatorDecoy &&
        (!copy.decoyUnlockCode || copy.decoyUnlockCode->isEmpty()))
        copy.disguiseMode = DisguiseMode::discreet;
    // Overrides whatever the fields asked for. A calculatorDecoy with the code "1234" becomes
    // discreet here while decoyUnlockCode stays "1234" in the copy; isDecoyActive() is then false,
    // because it tests the mode as well as the code.
    if (channel == BuildChannel::appStore) {
        copy.disguiseMode = DisguiseMode::discreet;
        copy.storageModel = StorageModel::perFile;
    }
    return copy;
}

// Tests the code as sanitized() does, so a configuration that was decoded but not sanitized does
// not count as a decoy when it has no code.
bool VaultConfiguration::isDecoyActive() const {
    return disguiseMode == DisguiseMode::calculatorDecoy && decoyUnlockCode && !decoyUnlockCode->isEmpty();
}

// A new field must be added both here and in fromJson; left out of either, it returns to its
// default after a save and a load.
OrderedJson VaultConfiguration::toJson() const {
    OrderedJson json = OrderedJson::object();
    json.add(QStringLiteral("autoLockSeconds"), autoLockSeconds);
    json.add(QStringLiteral("lockOnBackground"), lockOnBackground);
    json.add(QStringLiteral("lockOnFocusLoss"), lockOnFocusLoss);
    json.add(QStringLiteral("confirmPassphraseForSensitiveActions"), confirmPassphraseForSensitiveActions);
    json.add(QStringLiteral("quickUnlockExpiryHours"), quickUnlockExpiryHours);
    json.add(QStringLiteral("deviceFactorRequiresBiometrics"), deviceFactorRequiresBiometrics);
    if (lastBackupAt)
        json.add(QStringLiteral("lastBackupAt"), lastBackupAt->referenceSeconds());
    json.add(QStringLiteral("disguiseMode"), rawValue(disguiseMode));
    json.add(QStringLiteral("storageModel"), rawValue(storageModel));
    json.addIfPresent(QStringLiteral("decoyUnlockCode"), decoyUnlockCode);
    json.add(QStringLiteral("deleteOriginalAfterImport"), deleteOriginalAfterImport);
    json.add(QStringLiteral("trashRetentionDays"), trashRetentionDays);
    json.add(QStringLiteral("versionLimit"), versionLimit);
    json.addIfPresent(QStringLiteral("listSortOrder"), listSortOrder);
    json.add(QStringLiteral("contentSearchEnabled"), contentSearchEnabled);
    json.addIfPresent(QStringLiteral("browseLayout"), browseLayout);
    json.add(QStringLiteral("imageTextSearchEnabled"), imageTextSearchEnabled);
    return json;
}

VaultConfiguration VaultConfiguration::fromJson(const QJsonValue& value) {
    const JsonReader reader(value, QStringLiteral("the vault configuration"));
    using L = QLatin1StringView;
    VaultConfiguration c;
    // The fallback is the member's own initial value in c, so the defaults are stated once, in the
    // struct: a record without "versionLimit" yields 10.
    c.autoLockSeconds = reader.integer(L("autoLockSeconds")).value_or(c.autoLockSeconds);
    c.lockOnBackground = reader.boolean(L("lockOnBackground")).value_or(c.lockOnBackground);
    c.lockOnFocusLoss = reader.boolean(L("lockOnFocusLoss")).value_or(c.lockOnFocusLoss);
    c.confirmPassphraseForSensitiveActions = reader.boolean(L("confirmPassphraseForSensitiveActions"))
                                                 .value_or(c.confirmPassphraseForSensitiveActions);
    c.quickUnlockExpiryHours = reader.integer(L("quickUnlockExpiryHours")).value_or(c.quickUnlockExpiryHours);
    c.deviceFactorRequiresBiometrics =
        reader.boolean(L("deviceFactorRequiresBiometrics")).value_or(c.deviceFactorRequiresBiometrics);
    // An optional field takes the reader's result directly, since none is a valid state for it and
    // there is no default to restore.
    c.lastBackupAt = reader.date(L("lastBackupAt"));
    c.disguiseMode = readEnum(reader, L("disguiseMode"), allDisguiseModes).value_or(c.disguiseMode);
    c.storageModel = readEnum(reader, L("storageModel"), allStorageModels).value_or(c.storageModel);
    c.decoyUnlockCode = reader.string(L("decoyUnlockCode"));
    c.deleteOriginalAfterImport =
        reader.boolean(L("deleteOriginalAfterImport")).value_or(c.deleteOriginalAfterImport);
    c.trashRetentionDays = reader.integer(L("trashRetentionDays")).value_or(c.trashRetentionDays);
    c.versionLimit = reader.integer(L("versionLimit")).value_or(c.versionLimit);
    c.listSortOrder = reader.string(L("listSortOrder"));
    c.browseLayout = reader.string(L("browseLayout"));
    c.contentSearchEnabled = reader.boolean(L("contentSearchEnabled")).value_or(c.contentSearchEnabled);
    c.imageTextSearchEnabled = reader.boolean(L("imageTextSearchEnabled")).value_or(c.imageTextSearchEnabled);
    return c;
}

VaultConfiguration VaultConfiguration::fromJsonData(const QByteArray& json) {
    return fromJson(QJsonValue(JsonReader::parseObject(json)));
}
