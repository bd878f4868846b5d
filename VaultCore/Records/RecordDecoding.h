#pragma once

#include "Records/LibraryRecords.h"
#include "Records/VaultIndex.h"

#include <QByteArrayView>
#include <QHash>

#include <simdjson.h>

#include <string_view>

// Decoding of the library records from a parsed simdjson document: the one reader of their JSON form, used
// for single records and, in bulk, for the index. Each throws JsonDecodeError (see LibraryRecords.h).
namespace RecordDecoding {

// Texts that many records repeat (type identifiers, folder ids, tags) decoded once and shared, so a large
// index holds one copy of each. Lives no longer than the parsed document it reads from.
class TextPool {
public:
    QString text(std::string_view utf8);

private:
    QHash<QByteArrayView, QString> texts_;
};

// `count` records in place of `items`, to be built where they lie: the first of them.
VaultItem* makeItems(QList<VaultItem>& items, qsizetype count);

VaultItemVersion version(simdjson::dom::element element);
// With a pool, the repeated texts of the records are shared through it.
VaultItem item(simdjson::dom::element element, TextPool* pool = nullptr);
VaultFolder folder(simdjson::dom::element element, const VaultFolder::Clock& clock, TextPool* pool = nullptr);
// A whole index; absent lists read as empty. The schema version is not judged here.
VaultIndex index(simdjson::dom::element element, const VaultFolder::Clock& clock);

} // namespace RecordDecoding
