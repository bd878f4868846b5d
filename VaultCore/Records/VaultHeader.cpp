/*
 * Writes the vault's key record as JSON and reads it back, with byte strings as Base64 and dates
 * as ISO-8601 text. Reading first decodes the members, turning a decoding error into a VaultError,
 * and only then compares the version. The three recovery members may be absent in both directions;
 * the others are required.
 */
#include "VaultHeader.h"

#include "Platform/ByteEncoding.h"
#include "Platform/JsonReader.h"
#include "Platform/OrderedJson.h"
#include "VaultError.h"

QByteArray VaultHeader::serialized() const {
    OrderedJson json = OrderedJson::object();
    json.add(QStringLiteral("version"), version);
    json.add(QStringLiteral("kdfSalt"), ByteEncoding::base64(kdfSalt));
    json.add(QStringLiteral("kdfIterations"), kdfIterations);
    json.add(QStringLiteral("custodianEnrollment"), ByteEncoding::base64(custodianEnrollment));
    json.add(QStringLiteral("hardwareBacked"), hardwareBacked);
    json.add(QStringLiteral("kekSalt"), ByteEncoding::base64(kekSalt));
    json.add(QStringLiteral("wrappedDEK"), ByteEncoding::base64(wrappedDEK));
    // The recovery members are written independently of each other, and one that is none leaves no
    // key behind, so it reads back as none. hasRecoverySlot() needs both the salt and the wrapped
    // key.
    if (recoverySalt)
        json.add(QStringLiteral("recoverySalt"), ByteEncoding::base64(*recoverySalt));
    if (recoveryWrappedDEK)
        json.add(QStringLiteral("recoveryWrappedDEK"), ByteEncoding::base64(*recoveryWrappedDEK));
    if (recoveryMode)
        json.add(QStringLiteral("recoveryMode"), rawValue(*recoveryMode));
    // Text in whole seconds drops any fraction, so a header holding a finer time does not compare
    // equal to itself after a round trip.
    json.add(QStringLiteral("createdAt"), createdAt.iso8601());
    json.add(QStringLiteral("modifiedAt"), modifiedAt.iso8601());
    return json.serialize(OrderedJson::Style::Compact, true);
}

VaultHeader VaultHeader::fromSerialized(const QByteArray& bytes) {
    VaultHeader header;
    try {
        const JsonReader reader(JsonReader::parseObject(bytes));
        using L = QLatin1StringView;
        auto need = [](auto value, L key) { return JsonReader::required(std::move(value), key); };
        header.version = need(reader.integer(L("version")), L("version"));
        header.kdfSalt = need(reader.bytes(L("kdfSalt")), L("kdfSalt"));
        header.kdfIterations = need(reader.integer(L("kdfIterations")), L("kdfIterations"));
        header.custodianEnrollment = need(reader.bytes(L("custodianEnrollment")), L("custodianEnrollment"));
        header.hardwareBacked = need(reader.boolean(L("hardwareBacked")), L("hardwareBacked"));
        header.kekSalt = need(reader.bytes(L("kekSalt")), L("kekSalt"));
        header.wrappedDEK = need(reader.bytes(L("wrappedDEK")), L("wrappedDEK"));
        header.recoverySalt = reader.bytes(L("recoverySalt"));
        header.recoveryWrappedDEK = reader.bytes(L("recoveryWrappedDEK"));
        if (const auto mode = reader.string(L("recoveryMode"))) {
            header.recoveryMode = recoveryModeFromRawValue(*mode);
            // An unknown mode must fail here: left as none, it would make effectiveRecoveryMode()
            // answer passphrase, as for a header that records no mode.
            if (!header.recoveryMode) {
                throw JsonDecodeError(QStringLiteral("Cannot initialize RecoveryMode from invalid value \"") +
                                      *mode + QLatin1Char('"'));
            }
        }
        header.createdAt = need(reader.isoDate(L("createdAt")), L("createdAt"));
        header.modifiedAt = need(reader.isoDate(L("modifiedAt")), L("modifiedAt"));
    } catch (const JsonDecodeError& error) {
        // Callers get a VaultError for malformed content, with the decoder's description kept in
        // the message. The version error is thrown after this block and so keeps its own kind.
        throw VaultError::storageFailure(QStringLiteral("Could not read vault header: ") +
                                         error.description());
    }
    // Only a header that decoded is judged by its version, so a newer format that also lacks a member of
    // this one reads as damaged rather than as too new.
    if (header.version > currentVersion)
        throw VaultError::unsupportedVaultVersion(header.version, currentVersion);
    return header;
}
