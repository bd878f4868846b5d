/*
 * Converts the manifest to and from JSON, with the byte strings in Base64 on the way out. Both
 * directions must use the same key names, or a written manifest could not be read back.
 */
#include "BackupManifest.h"

#include "Platform/ByteEncoding.h"
#include "Platform/JsonReader.h"

OrderedJson BackupManifest::toJson() const {
    // The order of these calls sets the order of the keys in the output.
    OrderedJson json = OrderedJson::object();
    json.add(QStringLiteral("version"), version);
    json.add(QStringLiteral("kdfSalt"), ByteEncoding::base64(kdfSalt));
    json.add(QStringLiteral("kdfIterations"), kdfIterations);
    json.add(QStringLiteral("wrappedDEK"), ByteEncoding::base64(wrappedDEK));
    return json;
}

BackupManifest BackupManifest::fromJsonData(const QByteArray& json) {
    const JsonReader reader(JsonReader::parseObject(json));
    BackupManifest manifest;
    // The number is handed on as read; it is not compared with currentVersion here.
    manifest.version =
        JsonReader::required(reader.integer(QLatin1StringView("version")), QLatin1StringView("version"));
    manifest.kdfSalt =
        JsonReader::required(reader.bytes(QLatin1StringView("kdfSalt")), QLatin1StringView("kdfSalt"));
    manifest.kdfIterations = JsonReader::required(reader.integer(QLatin1StringView("kdfIterations")),
                                                  QLatin1StringView("kdfIterations"));
    manifest.wrappedDEK =
        JsonReader::required(reader.bytes(QLatin1StringView("wrappedDEK")), QLatin1StringView("wrappedDEK"));
    return manifest;
}
