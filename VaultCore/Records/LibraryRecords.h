#pragma once

#include "Platform/JsonWriter.h"
#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// The records of a vault's library, kept in the sealed index. Ids are upper-case UUID texts drawn when a
// record is made. A record with a deletedAt date is in the trash. Texts compare by canonical equivalence.
//
// JSON: writeJson() emits the members in the record's fixed order, leaving out optionals that are none;
// toJson() is the same as one compact text. fromJson() reads the members in any order, ignores unknown
// members, treats null as absent and throws JsonDecodeError for a missing required member or a value of the
// wrong form. The index decodes its records in bulk through RecordDecoding.

// An earlier content of an item, kept as a blob of its own named by the version's id.
struct VaultItemVersion {
    QString id;
    QByteArray fileSalt;
    std::int64_t byteSize = 0;
    std::optional<QString> contentHash;
    Timestamp supersededAt;

    void writeJson(JsonWriter& writer) const;
    QByteArray toJson() const;
    static VaultItemVersion fromJson(const QByteArray& json);
    bool operator==(const VaultItemVersion& other) const;
};

// One stored file.
struct VaultItem {
    QString id;
    QString originalName;
    QString typeIdentifier;
    std::int64_t byteSize = 0;
    QByteArray fileSalt;
    Timestamp createdAt;
    Timestamp modifiedAt;
    QStringList tags;
    std::optional<QString> contentHash;
    bool hasThumbnail = false;
    QList<VaultItemVersion> versions;
    std::optional<QString> folderID;
    std::optional<Timestamp> deletedAt;

    VaultItem() = default;
    // Every field; versions last, as the JSON form writes them.
    VaultItem(QString id, QString originalName, QString typeIdentifier, std::int64_t byteSize,
              QByteArray fileSalt, Timestamp createdAt, Timestamp modifiedAt, QStringList tags,
              std::optional<QString> contentHash, bool hasThumbnail, std::optional<QString> folderID,
              std::optional<Timestamp> deletedAt, QList<VaultItemVersion> versions);

    bool isDeleted() const { return deletedAt.has_value(); }
    // The tags joined with ", ", in list order.
    QString joinedTags() const;

    // The tag text a user edits, split at commas (empty pieces dropped), then normalised.
    static QStringList parseTags(const QString& text);
    // Trimmed, empty ones dropped, and each tag kept only at its first appearance compared without regard to
    // case; the kept spelling is the first one.
    static QStringList normalizeTags(const QStringList& tags);

    void writeJson(JsonWriter& writer) const;
    QByteArray toJson() const;
    static VaultItem fromJson(const QByteArray& json);
    bool operator==(const VaultItem& other) const;
};

// A folder that items and other folders can be placed in.
struct VaultFolder {
    using Clock = std::function<Timestamp()>;

    QString id;
    QString name;
    std::optional<QString> parentID;
    Timestamp createdAt;
    Timestamp modifiedAt;
    std::optional<Timestamp> deletedAt;

    bool isDeleted() const { return deletedAt.has_value(); }

    // The name trimmed, with "/" and ":" turned into "-"; none when nothing usable is left ("", "." or
    // "..").
    static std::optional<QString> normalizedName(const QString& name);

    void writeJson(JsonWriter& writer) const;
    QByteArray toJson() const;
    // A folder written without dates gets the clock's time for each, createdAt read first.
    static VaultFolder fromJson(const QByteArray& json, const Clock& clock = Timestamp::now);
    bool operator==(const VaultFolder& other) const;
};
