#pragma once

#include "Vault/Vault.h"

#include <QString>

#include <cstdint>

// What a folder import leaves behind in its source. The import takes the files and folders of the tree and
// passes over hidden entries, symbolic links, anything that is neither file nor folder, and the contents of
// a folder that cannot be listed; a source folder holding any of those must outlive the import.
namespace ImportSourceFolder {

struct Survey {
    std::int64_t files = 0;   // plain files an import takes
    std::int64_t folders = 0; // the folder itself and every folder below it
    bool holdsSkippedEntries = false;
};

// Walks the tree at `path` (no link is followed) the way a folder import does.
Survey survey(const QString& path);

// True when deleting the source folder at `path` loses nothing that the vault did not take: the folder is
// no symbolic link, it holds no skipped entry, and the import (`summary`) took, as new items or as duplicates
// of items already held, every file and every folder found there now.
bool mayRemove(const QString& path, const Vault::TransferSummary& summary);

} // namespace ImportSourceFolder
