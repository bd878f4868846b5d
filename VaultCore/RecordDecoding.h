#pragma once

#include "LibraryRecords.h"

#include <simdjson.h>

// Decoding of the library records from a parsed simdjson document: the one reader of their JSON form, used
// for single records and, in bulk, for the index. Each throws JsonDecodeError (see LibraryRecords.h).
namespace RecordDecoding {
VaultItemVersion version(simdjson::dom::element element);
VaultItem item(simdjson::dom::element element);
VaultFolder folder(simdjson::dom::element element, const VaultFolder::Clock& clock);
} // namespace RecordDecoding
