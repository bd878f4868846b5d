#pragma once

#include <QString>

// Folders that only this user can enter (mode 0700), for anything that holds plaintext on disk: decrypted
// previews, duplicate checks, import staging. Never the shared /tmp.
namespace PrivateFolders {
// $XDG_RUNTIME_DIR/org.dovevar.Dovevar when the runtime folder is usable, else
// ~/.cache/org.dovevar.Dovevar/tmp. Created on first use; an existing folder is tightened to 0700.
QString temporary();
// Creates `path` (and missing parents) and makes it 0700; false when it cannot be made private.
bool ensurePrivate(const QString& path);
} // namespace PrivateFolders
