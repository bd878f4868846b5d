#pragma once

#include <QString>

#include <chrono>

// What a killed process leaves in a vault's folders: the temporary files of atomic writes (".name.tmp-x",
// "name.vef.tmp") and the second names under which a replaced file was kept for an undo (".name.keep-x").
// Nothing ever reads them again, and a blob's temporary file can be as large as the blob.
namespace StaleTemporaries {

// Whether a file name has one of those forms.
bool isTemporaryName(const QString& fileName);

// Removes the files of those names directly in `folder` that were last written more than `minimumAge` ago
// (a younger one may belong to a write still under way); returns how many went. Errors are ignored: a file
// that stays is tried again next time.
int remove(const QString& folder, std::chrono::seconds minimumAge);

} // namespace StaleTemporaries
