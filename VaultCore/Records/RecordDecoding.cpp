#include "RecordDecoding.h"

#include "Platform/JsonReader.h"
#include "Platform/SimdJsonReader.h"

namespace RecordDecoding {

namespace {

using L = QLatin1StringView;

template <typename T>
T need(std::optional<T> value, L key) {
    return JsonReader::required(std::move(value), key);
}

std::optional<QString> pooled(const SimdJsonReader& reader, L key, TextPool* pool) {
    if (!pool)
        return reader.string(key);
    const auto text = reader.utf8(key);
    if (!text)
        return std::nullopt;
    return pool->text(*text);
}

QStringList readTags(const SimdJsonReader& reader, TextPool* pool) {
    QStringList tags;
    const auto array = reader.array(L("tags"));
    if (!array)
        return tags;
    tags.reserve(static_cast<qsizetype>(array->size()));
    for (const simdjson::dom::element tag : *array) {
        std::string_view text;
        if (tag.get_string().get(text))
            throw JsonReader::wrongType(L("tags"), "a list of strings");
        tags.append(pool ? pool->text(text) : SimdJsonReader::toQString(text));
    }
    return tags;
}

} // namespace

QString TextPool::text(std::string_view utf8) {
    const auto found = texts_.find(utf8);
    if (found != texts_.end())
        return found->second;
    return texts_.emplace(utf8, SimdJsonReader::toQString(utf8)).first->second;
}

VaultItemVersion version(simdjson::dom::element element) {
    const SimdJsonReader reader(element, "an item version");
    VaultItemVersion v;
    v.id = need(reader.string(L("id")), L("id"));
    v.fileSalt = need(reader.bytes(L("fileSalt")), L("fileSalt"));
    v.byteSize = need(reader.integer(L("byteSize")), L("byteSize"));
    v.contentHash = reader.string(L("contentHash"));
    v.supersededAt = need(reader.date(L("supersededAt")), L("supersededAt"));
    return v;
}

VaultItem item(simdjson::dom::element element, TextPool* pool) {
    const SimdJsonReader reader(element, "an item");
    VaultItem item;
    item.id = need(reader.string(L("id")), L("id"));
    item.originalName = need(reader.string(L("originalName")), L("originalName"));
    item.typeIdentifier = need(pooled(reader, L("typeIdentifier"), pool), L("typeIdentifier"));
    item.byteSize = need(reader.integer(L("byteSize")), L("byteSize"));
    item.fileSalt = need(reader.bytes(L("fileSalt")), L("fileSalt"));
    item.createdAt = need(reader.date(L("createdAt")), L("createdAt"));
    item.modifiedAt = need(reader.date(L("modifiedAt")), L("modifiedAt"));
    item.tags = readTags(reader, pool);
    item.contentHash = reader.string(L("contentHash"));
    item.hasThumbnail = reader.boolean(L("hasThumbnail")).value_or(false);
    if (const auto versions = reader.array(L("versions"))) {
        item.versions.reserve(static_cast<qsizetype>(versions->size()));
        for (const simdjson::dom::element v : *versions)
            item.versions.append(version(v));
    }
    item.folderID = pooled(reader, L("folderID"), pool);
    item.deletedAt = reader.date(L("deletedAt"));
    return item;
}

VaultFolder folder(simdjson::dom::element element, const VaultFolder::Clock& clock, TextPool* pool) {
    const SimdJsonReader reader(element, "a folder");
    VaultFolder folder;
    folder.id = need(reader.string(L("id")), L("id"));
    folder.name = need(reader.string(L("name")), L("name"));
    folder.parentID = pooled(reader, L("parentID"), pool);
    const auto created = reader.date(L("createdAt"));
    folder.createdAt = created ? *created : clock();
    const auto modified = reader.date(L("modifiedAt"));
    folder.modifiedAt = modified ? *modified : clock();
    folder.deletedAt = reader.date(L("deletedAt"));
    return folder;
}

} // namespace RecordDecoding
