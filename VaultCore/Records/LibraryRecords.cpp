/*
 * Turns the library's records into JSON and back, compares them, and normalises the tags and
 * folder names that users type. Writing runs through one JsonWriter: an item passes its own writer
 * on to its versions, so the nested records land in the same text. Reading goes the other way,
 * from a simdjson parse to RecordDecoding, which builds the record. The member order written here
 * also matters to IndexRangeDecoder, which looks for the start of an item in the text.
 */
#include "LibraryRecords.h"

#include "Platform/SimdJsonReader.h"
#include "Platform/UnicodeText.h"
#include "Records/RecordDecoding.h"

#include <QSet>

namespace {

using L = QLatin1StringView;

bool sameText(const QString& a, const QString& b) {
    return UnicodeText::canonicallyEqual(a, b);
}

// Two absent texts are equal, but an absent text differs from a present empty one.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value())
        return false;
    // Both have a value or neither has, so once a is known to hold one, b can be dereferenced too.
    return !a || sameText(*a, *b);
}

// Compares position by position, so the same tags in another order count as different.
bool sameTexts(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameText(a[i], b[i]))
            return false;
    }
    return true;
}

template <typename Record>
QByteArray compact(const Record& record) {
    return JsonWriter::compact([&](JsonWriter& writer) { record.writeJson(writer); });
}

} // namespace

void VaultItemVersion::writeJson(JsonWriter& w) const {
    w.beginObject();
    // The salt must stay behind the id: IndexRangeDecoder tells a version from an item by what
    // follows the id, and a cut between two versions would split an item.
    w.key(L("id")).value(id);
    w.key(L("fileSalt")).base64(fileSalt);
    w.key(L("byteSize")).value(byteSize);
    if (contentHash)
        w.key(L("contentHash")).value(*contentHash);
    w.key(L("supersededAt")).value(supersededAt.referenceSeconds());
    w.endObject();
}

QByteArray VaultItemVersion::toJson() const {
    return compact(*this);
}

VaultItemVersion VaultItemVersion::fromJson(const QByteArray& json) {
    // The parsed elements point into the parser's memory, so the parser has to live until the
    // record is built; as a local it outlasts the return expression.
    simdjson::dom::parser parser;
    return RecordDecoding::version(SimdJsonReader::parseObject(parser, json));
}

bool VaultItemVersion::operator==(const VaultItemVersion& other) const {
    return sameText(id, other.id) && fileSalt == other.fileSalt && byteSize == other.byteSize &&
           sameText(contentHash, other.contentHash) && supersededAt == other.supersededAt;
}

// The initialisers follow the order in which the fields are declared, which is why versions comes
// before folderID here although it is the last parameter.
VaultItem::VaultItem(QString id, QString originalName, QString typeIdentifier, std::int64_t byteSize,
                     QByteArray fileSalt, Timestamp createdAt, Timestamp modifiedAt, QStringList tags,
                     std::optional<QString> contentHash, bool hasThumbnail, std::optional<QString> folderID,
                     std::optional<Timestamp> deletedAt, QList<VaultItemVersion> versions)
    : id(std::move(id)), originalName(std::move(originalName)), typeIdentifier(std::move(typeIdentifier)),
      byteSize(byteSize), fileSalt(std::move(fileSalt)), createdAt(createdAt), modifiedAt(modifiedAt),
      tags(std::move(tags)), contentHash(std::move(contentHash)), hasThumbnail(hasThumbnail),
      versions(std::move(versions)), folderID(std::move(folderID)), deletedAt(deletedAt) {}

QString VaultItem::joinedTags() const {
    return tags.join(QStringLiteral(", "));
}

// For example, "Work, work ,,Home" is cut into "Work", " work " and "Home", and normalising leaves
// "Work" and "Home".
QStringList VaultItem::parseTags(const QString& text) {
    // Split at whole characters equal to a comma: a comma carrying a combining mark is not a separator.
    QStringList pieces;
    QString piece;
    for (const QStringView character : UnicodeText::graphemes(text)) {
        if (character == u",") {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece += character;
        }
    }
    // The last piece has no comma behind it, so the loop has not stored it yet.
    if (!piece.isEmpty())
        pieces.append(piece);
    return normalizeTags(pieces);
}

QStringList VaultItem::normalizeTags(const QStringList& tags) {
    QStringList kept;
    QSet<QString> keys;
    for (const QString& tag : tags) {
        const QString trimmed = tag.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The key serves only to find duplicates; the list receives the trimmed spelling.
        const QString key = UnicodeText::canonicalKey(trimmed.toLower());
        if (keys.contains(key))
            continue;
        keys.insert(key);
        kept.append(trimmed);
    }
    return kept;
}

void VaultItem::writeJson(JsonWriter& w) const {
    w.beginObject();
    // IndexRangeDecoder cuts the index where an id of 36 characters is followed directly by
    // originalName. With another member between them it would find no cut and parse all the items
    // as one range.
    w.key(L("id")).value(id);
    w.key(L("originalName")).value(originalName);
    w.key(L("typeIdentifier")).value(typeIdentifier);
    w.key(L("byteSize")).value(byteSize);
    w.key(L("fileSalt")).base64(fileSalt);
    w.key(L("createdAt")).value(createdAt.referenceSeconds());
    w.key(L("modifiedAt")).value(modifiedAt.referenceSeconds());
    w.key(L("tags")).beginArray();
    for (const QString& tag : tags)
        w.value(tag);
    w.endArray();
    if (contentHash)
        w.key(L("contentHash")).value(*contentHash);
    w.key(L("hasThumbnail")).value(hasThumbnail);
    if (folderID)
        w.key(L("folderID")).value(*folderID);
    if (deletedAt)
        w.key(L("deletedAt")).value(deletedAt->referenceSeconds());
    // An item without versions still gets an empty list, unlike the optional members, which are
    // left out.
    w.key(L("versions")).beginArray();
    for (const VaultItemVersion& version : versions)
        version.writeJson(w);
    w.endArray();
    w.endObject();
}

QByteArray VaultItem::toJson() const {
    return compact(*this);
}

VaultItem VaultItem::fromJson(const QByteArray& json) {
    simdjson::dom::parser parser;
    return RecordDecoding::item(SimdJsonReader::parseObject(parser, json));
}

// The versions are compared in list order, each by its own operator==.
bool VaultItem::operator==(const VaultItem& other) const {
    return sameText(id, other.id) && sameText(originalName, other.originalName) &&
           sameText(typeIdentifier, other.typeIdentifier) && byteSize == other.byteSize &&
           fileSalt == other.fileSalt && createdAt == other.createdAt && modifiedAt == other.modifiedAt &&
           sameTexts(tags, other.tags) && sameText(contentHash, other.contentHash) &&
           hasThumbnail == other.hasThumbnail && versions == other.versions &&
           sameText(folderID, other.folderID) && deletedAt == other.deletedAt;
}

std::optional<QString> VaultFolder::normalizedName(const QString& name) {
    QString trimmed = name.trimmed();
    // Tested after trimming, so " .. " is refused as well. The replacements below swap one
    // character for another and cannot bring back an empty or dotted name: "a/b:c" becomes
    // "a-b-c", and "/" alone becomes "-".
    if (trimmed.isEmpty() || trimmed == u"." || trimmed == u"..")
        return std::nullopt;
    trimmed.replace(QLatin1Char('/'), QLatin1Char('-'));
    trimmed.replace(QLatin1Char(':'), QLatin1Char('-'));
    return trimmed;
}

void VaultFolder::writeJson(JsonWriter& w) const {
    w.beginObject();
    w.key(L("id")).value(id);
    w.key(L("name")).value(name);
    if (parentID)
        w.key(L("parentID")).value(*parentID);
    w.key(L("createdAt")).value(createdAt.referenceSeconds());
    w.key(L("modifiedAt")).value(modifiedAt.referenceSeconds());
    if (deletedAt)
        w.key(L("deletedAt")).value(deletedAt->referenceSeconds());
    w.endObject();
}

QByteArray VaultFolder::toJson() const {
    return compact(*this);
}

VaultFolder VaultFolder::fromJson(const QByteArray& json, const Clock& clock) {
    simdjson::dom::parser parser;
    return RecordDecoding::folder(SimdJsonReader::parseObject(parser, json), clock);
}

bool VaultFolder::operator==(const VaultFolder& other) const {
    return sameText(id, other.id) && sameText(name, other.name) && sameText(parentID, other.parentID) &&
           createdAt == other.createdAt && modifiedAt == other.modifiedAt && deletedAt == other.deletedAt;
}
