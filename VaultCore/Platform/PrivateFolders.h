#pragma once

#include <QString>

#include <optional>

// Folders that only this user can enter (mode 0700), for anything that holds plaintext on disk: decrypted
// previews, duplicate checks, import staging. Never the shared /tmp.
namespace PrivateFolders {
// $XDG_RUNTIME_DIR/org.dovevar.Dovevar when the runtime folder is usable, else
// ~/.cache/org.dovevar.Dovevar/tmp. Created on first use; an existing folder is tightened to 0700. None when
// neither can be made private: plaintext then has nowhere to go, rather than going somewhere others can read.
std::optional<QString> temporary();
// Creates `path` (and missing parents) and makes it 0700; false when it cannot be made private (a folder of
// another user, a symbolic link or a file in its place).
bool ensurePrivate(const QString& path);
} // namespace PrivateFolders
